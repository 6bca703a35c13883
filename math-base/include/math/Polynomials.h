#pragma once
// Roots of real polynomials and the interval around a point on which a polynomial is strictly increasing.

#include <complex>
#include <utility>
#include <vector>

#include <vigra/polynomial.hxx>

namespace kvra::math {

/// All complex roots of c[0] + c[1] x + ... + c[n-1] x^(n-1), as the eigenvalues of the companion matrix, in the
/// order LAPACK's DGEEV returns them (not sorted); `roots` receives n - 1 values.
/// Raises std::out_of_range "Too few coefficients." for n < 2, std::out_of_range "Too many coefficients." when the
/// matrix order exceeds what LAPACK can address, std::runtime_error "Highest-order coefficient must not be zero."
/// and "DGEEV failed.".
void polynomialRoots(unsigned int n, const double* coefficients, std::vector<std::complex<double>>& roots);

namespace detail {

/// polynomialRoots with caller-provided work arrays, d = n - 1: matrix (d * d), wr (d), wi (d), work (6 * d).
/// n must be at least 2 and 6 * d must fit an int. Allocates nothing but the roots.
void polynomialRootsImpl(unsigned int n, const double* coefficients, std::vector<std::complex<double>>& roots,
                         double* matrix, double* wr, double* wi, double* work);

}  // namespace detail

/// The largest interval (lower, upper) around x0 on which p is strictly increasing: its ends are the nearest real
/// roots of p' below and above x0, infinite where there are none. Raises std::runtime_error "Polynomial not strictly
/// monotonously increasing at x0." when p'(x0) <= 0. Logs the polynomial, its derivative and the real roots at TRACE
/// ("kvra.math.monotonicPolyRange").
std::pair<double, double> monotonicPolyRange(const vigra::Polynomial<double>& p, double x0);

}  // namespace kvra::math

#include "math/Polynomials.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

#include "diagnostics/ThrowWithStackTrace.h"
#include "logger/Logger.h"

extern "C" {
// LAPACK (Fortran calling convention; the trailing lengths belong to the two character arguments).
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda, double* wr, double* wi,
            double* vl, const int* ldvl, double* vr, const int* ldvr, double* work, const int* lwork, int* info,
            std::size_t jobvlLength, std::size_t jobvrLength);
}

namespace kvra::math {

namespace {

constexpr std::size_t kWorkPerOrder = 6;

/// The matrix order for n coefficients; raises when LAPACK could not address the work space.
int checkedOrder(unsigned int n)
{
    if (n < 2) {
        KVRA_THROW_WITH_STACKTRACE(std::out_of_range("Too few coefficients."));
    }
    const std::uint64_t d = static_cast<std::uint64_t>(n) - 1;
    if (d * kWorkPerOrder > static_cast<std::uint64_t>(INT_MAX)) {
        KVRA_THROW_WITH_STACKTRACE(std::out_of_range("Too many coefficients."));
    }
    return static_cast<int>(d);
}

/// The coefficients from c0 upwards, separated by single blanks, in the default number format.
template <class Iterator>
std::string coefficientText(Iterator first, Iterator last)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    for (Iterator it = first; it != last; ++it) {
        if (it != first) {
            text << ' ';
        }
        text << *it;
    }
    return text.str();
}

}  // namespace

void polynomialRoots(unsigned int n, const double* coefficients, std::vector<std::complex<double>>& roots)
{
    const auto d = static_cast<std::size_t>(checkedOrder(n));
    std::vector<double> matrix(d * d);
    std::vector<double> wr(d);
    std::vector<double> wi(d);
    std::vector<double> work(kWorkPerOrder * d);
    detail::polynomialRootsImpl(n, coefficients, roots, matrix.data(), wr.data(), wi.data(), work.data());
}

namespace detail {

void polynomialRootsImpl(unsigned int n, const double* coefficients, std::vector<std::complex<double>>& roots,
                         double* matrix, double* wr, double* wi, double* work)
{
    const int order = checkedOrder(n);
    const auto d = static_cast<std::size_t>(order);
    const double lead = coefficients[n - 1];
    if (lead == 0.0) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Highest-order coefficient must not be zero."));
    }
    // Companion matrix, column-major with leading dimension d: ones below the diagonal, -c[i] / lead in the last
    // column; its characteristic polynomial is p / lead.
    std::fill(matrix, matrix + d * d, 0.0);
    for (std::size_t i = 0; i + 1 < d; ++i) {
        matrix[i * d + (i + 1)] = 1.0;
    }
    for (std::size_t i = 0; i < d; ++i) {
        matrix[(d - 1) * d + i] = -coefficients[i] / lead;
    }
    // LAPACK's argument check ends the whole process on a matrix holding a NaN; a polynomial whose coefficients
    // are not all finite (stored calibrations can carry any bytes) fails here as LAPACK would fail.
    if (!std::all_of(matrix + (d - 1) * d, matrix + d * d, [](double value) { return std::isfinite(value); })) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("DGEEV failed."));
    }
    const char noVectors = 'N';
    const int one = 1;
    const int workSize = static_cast<int>(kWorkPerOrder * d);
    int info = 0;
    dgeev_(&noVectors, &noVectors, &order, matrix, &order, wr, wi, nullptr, &one, nullptr, &one, work, &workSize,
           &info, 1, 1);
    if (info != 0) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("DGEEV failed."));
    }
    roots.resize(d);
    for (std::size_t i = 0; i < d; ++i) {
        roots[i] = std::complex<double>(wr[i], wi[i]);
    }
}

}  // namespace detail

std::pair<double, double> monotonicPolyRange(const vigra::Polynomial<double>& p, double x0)
{
    const logging::Logger logger = logging::Logger::getLogger("kvra.math.monotonicPolyRange");
    const bool trace = logger.isEnabled(logging::Level::TRACE);
    if (trace) {
        logger.log(logging::Level::TRACE, "f(x) poly: " + coefficientText(p.begin(), p.end()));
    }
    const vigra::Polynomial<double> q = p.getDerivative();
    if (trace) {
        logger.log(logging::Level::TRACE, "f'(x) poly: " + coefficientText(q.begin(), q.end()));
    }

    unsigned int order = q.order();
    double slope = q[order];
    for (unsigned int i = order; i-- > 0;) {
        slope = slope * x0 + q[i];
    }
    if (slope <= 0.0) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Polynomial not strictly monotonously increasing at x0."));
    }

    while (order > 0 && !(std::abs(q[order]) > 0.0)) {
        --order;
    }
    std::vector<double> realRoots;
    if (order > 0) {
        std::vector<std::complex<double>> roots;
        polynomialRoots(order + 1, q.begin(), roots);
        for (const std::complex<double>& root : roots) {
            // A NaN would break the ordering below; DGEEV gives none for finite coefficients.
            if (root.imag() == 0.0 && !std::isnan(root.real())) {
                realRoots.push_back(root.real());
            }
        }
    }
    if (trace) {
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << "Real roots: ";
        for (double root : realRoots) {
            text << root << ' ';
        }
        logger.log(logging::Level::TRACE, text.str());
    }

    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
    std::sort(realRoots.begin(), realRoots.end());
    for (double root : realRoots) {
        if (root < x0) {
            lower = root;
        } else if (root > x0) {
            upper = root;
            break;
        }
    }
    return {lower, upper};
}

}  // namespace kvra::math

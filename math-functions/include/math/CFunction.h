#pragma once
// A one-dimensional real function built from tabulated data, chosen by a strategy number:
//  1 piecewise constant, 2 piecewise linear, 3 cubic spline, 4 polynomial, 5 polynomial with the identity outside
//  its range, 6 real-power polynomial with tangent continuation, 7 linear bars, 8 Haar decomposition,
//  9 polynomial fading into the identity, 10 Akima, 11 Akima kept at or above its knot values.
//
// Evaluation, derivative and inversion may run from several threads at once; initialisation, copying and
// destruction must not overlap with them.

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "math/CFunctionImp.h"

namespace kvra::math {

/// A failed set-up of a CFunction: the message of the error that stopped it, as a plain standard exception.
class CFunctionException : public std::exception {
public:
    explicit CFunctionException(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

class CFunction {
public:
    /// No implementation: every value is 0.0 and every inversion fails.
    CFunction() = default;
    CFunction(const CFunction& other);
    CFunction& operator=(const CFunction& other);
    /// Builds the strategy's implementation from x and y and sets status to 1. A failure of the standard family
    /// sets status to 2101 and raises CFunctionException with its message (an unknown strategy: "Unsupported
    /// CFunction strategy."); std::bad_alloc passes as it is.
    CFunction(int strategy, const std::vector<double>& x, const std::vector<double>& y, int& status);
    virtual ~CFunction();

    /// Replaces the implementation; returns 1. A failure leaves no implementation, status 2100, and raises
    /// CFunctionException with the message of the error.
    int Init(int strategy, const std::vector<double>& x, const std::vector<double>& y);
    int Init(int strategy, const std::vector<double>& x, const std::vector<double>& y,
             const std::vector<int>& parameters);

    double operator()(double x, int k) const;
    /// The implementation's derivative; 0.0 without one.
    double Derivative(double x, int k) const;
    /// x in [lo, hi] with F(x) = y, starting from the middle of the bracket. Never throws.
    double Inverse(double y, double lo, double hi, bool& ok, double& residual) const;
    /// x in [lo, hi] with F(x) = y, starting from x0. Never throws; without an implementation ok is false,
    /// residual 0.0 and the result 0.0.
    double Inverse(double y, double x0, double lo, double hi, bool& ok, double& residual) const;

    int GetStatus() const { return m_status; }
    int GetStrategyNumber() const { return m_strategy; }
    /// The implementation; null before a successful initialisation.
    const CFunctionImp* GetImplementation() const { return m_imp.get(); }

private:
    /// A new implementation of the stored strategy.
    std::unique_ptr<CFunctionImp> GetStrategy() const;
    template <class Setup>
    void Build(int strategy, Setup&& setup);

    int m_status = 1;
    std::unique_ptr<CFunctionImp> m_imp;
    int m_strategy = 0;
};

}  // namespace kvra::math

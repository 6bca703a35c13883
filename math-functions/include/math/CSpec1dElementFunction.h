#pragma once
// A function made of one element spanning the whole data.

#include <memory>
#include <vector>

#include "math/CFunctionImp.h"

namespace kvra::math {

/// Element types: 4 piecewise linear, 5 piecewise constant, 6 cubic spline, 7 polynomial, 8 polynomial with the
/// identity outside its range, 9 real-power polynomial with tangent continuation, 10 polynomial fading into the
/// identity, 11 Akima, 12 Akima kept at or above its knot values. Any other type is piecewise linear.
class CSpec1dElementFunction : public CFunctionImp {
public:
    explicit CSpec1dElementFunction(int elementType) : m_elementType(elementType) {}

    using CFunctionImp::Init;
    using CFunctionImp::Inverse;
    using CFunctionImp::operator();
    std::unique_ptr<CFunctionImp> Clone() const override;
    /// Builds the element; does not write status. Raises std::invalid_argument "not initialized correctly,
    /// MakeEmptyContainer" for an empty x, and the element's own errors.
    void Init(const std::vector<double>& x, const std::vector<double>& y, int& status) override;
    // The element's operations; each raises std::invalid_argument "not initialized correctly, m_vFuncElems
    // empty" before an initialisation.
    double operator()(double x, int k) const override;
    /// y takes the size of x.
    void operator()(const std::vector<double>& x, std::vector<double>& y) const override;
    double Derivative(double x, int k) const override;
    double Inverse(double y, double x0, double lo, double hi, int& ok, double& residual) const override;
    void Inverse(const std::vector<double>& y, std::vector<double>& x, double x0, double lo, double hi,
                 std::vector<int>& ok, std::vector<double>& residual) const override;
    void GetXValues(std::vector<double>& out) const override;
    int GetType() const override { return 1; }

    int GetElementType() const { return m_elementType; }

private:
    CSpec1dElementFunction(const CSpec1dElementFunction&) = default;
    void InitSpec1dElem(const std::vector<double>& x, const std::vector<double>& y);
    const CFuncBaseElem& Element() const;

    int m_elementType;
};

}  // namespace kvra::math

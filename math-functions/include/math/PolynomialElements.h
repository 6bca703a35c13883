#pragma once
// Function elements that evaluate a polynomial c0 + c1 x + ... + cN x^N and differ outside their validity range
// [lo, hi] (taken with a tolerance of 1e-10 on both sides).

#include <memory>
#include <vector>

#include "math/FunctionElements.h"

namespace kvra::math {

/// Coefficients (an empty list counts as the single coefficient 0.0) and their Horner evaluation.
class CSpec1dPolynomElem : public CFuncBaseElem {
public:
    CSpec1dPolynomElem(unsigned int geomIndex, const std::vector<double>& coefficients);
    CSpec1dPolynomElem(const CSpec1dPolynomElem&) = default;

    const std::vector<double>& GetCoefficients() const { return m_coefficients; }
    int GetOrder() const { return m_order; }

protected:
    friend class CFuncBaseElem;
    void AssignOwnData(const CSpec1dPolynomElem& other);
    double P(double x) const;
    double PDerivative(double x) const;

    std::vector<double> m_coefficients;
    int m_order;
};

/// The polynomial for every x (type 7).
class CSpec1dIntPolynomElemXAll : public CSpec1dPolynomElem {
public:
    CSpec1dIntPolynomElemXAll(unsigned int geomIndex, const std::vector<double>& y) : CSpec1dPolynomElem(geomIndex, y) {}
    using CFuncBaseElem::Value;
    CFuncBaseElem& operator=(const CFuncBaseElem& other) override;
    std::unique_ptr<CFuncBaseElem> Clone() const override;
    double Value(const CFunctionImp& function, double x, int k) const override { return P(x); }
    double Derivative(const CFunctionImp& function, double x, int k) const override { return PDerivative(x); }
    int GetType() const override { return 7; }
};

/// Validity range from x: (x[0], x[1]), or (-2^1023, 2^1023) for fewer than two entries.
class CSpec1dPolynomRangeElem : public CSpec1dPolynomElem {
public:
    CSpec1dPolynomRangeElem(unsigned int geomIndex, const std::vector<double>& x, const std::vector<double>& y);
    CSpec1dPolynomRangeElem(const CSpec1dPolynomRangeElem&) = default;

    const std::vector<double>& GetRange() const { return m_range; }

protected:
    friend class CFuncBaseElem;
    void AssignOwnData(const CSpec1dPolynomRangeElem& other);
    bool InRange(double x) const { return m_range[0] - 1e-10 <= x && x <= m_range[1] + 1e-10; }

    std::vector<double> m_range;
};

/// The polynomial inside the range, the identity outside (type 8).
class CSpec1dIntPolynomElemXCopyExt : public CSpec1dPolynomRangeElem {
public:
    using CSpec1dPolynomRangeElem::CSpec1dPolynomRangeElem;
    using CFuncBaseElem::Value;
    CFuncBaseElem& operator=(const CFuncBaseElem& other) override;
    std::unique_ptr<CFuncBaseElem> Clone() const override;
    double Value(const CFunctionImp& function, double x, int k) const override { return InRange(x) ? P(x) : x; }
    double Derivative(const CFunctionImp& function, double x, int k) const override
    {
        return InRange(x) ? PDerivative(x) : 1.0;
    }
    int GetType() const override { return 8; }
};

/// The polynomial inside the range; outside, the difference p(e) - e at the nearer end e fades out with a
/// Gaussian of factor f (x[2], default 1.0): x + (p(e) - e) exp(-f (x - e)^2) (type 10).
class CSpec1dIntPolynomElemQPXExt : public CSpec1dPolynomRangeElem {
public:
    CSpec1dIntPolynomElemQPXExt(unsigned int geomIndex, const std::vector<double>& x, const std::vector<double>& y);
    CSpec1dIntPolynomElemQPXExt(const CSpec1dIntPolynomElemQPXExt&) = default;
    using CFuncBaseElem::Value;
    CFuncBaseElem& operator=(const CFuncBaseElem& other) override;
    std::unique_ptr<CFuncBaseElem> Clone() const override;
    double Value(const CFunctionImp& function, double x, int k) const override { return ValueAt(x); }
    double Derivative(const CFunctionImp& function, double x, int k) const override { return DerivativeAt(x); }
    int GetType() const override { return 10; }

    virtual double ValueAt(double x) const;
    virtual double DerivativeAt(double x) const;
};

/// x^r1 Q(x^r2) inside the range (c0 for x <= 0), continued outside as the tangent at the nearer end (type 9).
/// The range is x when it has exactly two entries (a negative end counts as 0.0; a descending pair is put in
/// ascending order), else (1e-10, 1.0).
class CSpec1dRealPolynomElemXDerivExt : public CSpec1dPolynomElem {
public:
    CSpec1dRealPolynomElemXDerivExt(unsigned int geomIndex, const std::vector<double>& x, const std::vector<double>& y,
                                    double r1, double r2);
    CSpec1dRealPolynomElemXDerivExt(const CSpec1dRealPolynomElemXDerivExt&) = default;
    using CFuncBaseElem::Value;
    CFuncBaseElem& operator=(const CFuncBaseElem& other) override;
    std::unique_ptr<CFuncBaseElem> Clone() const override;
    double Value(const CFunctionImp& function, double x, int k) const override;
    double Derivative(const CFunctionImp& function, double x, int k) const override;
    int GetType() const override { return 9; }

    const std::vector<double>& GetRange() const { return m_range; }
    double GetR1() const { return m_r1; }
    double GetR2() const { return m_r2; }

private:
    friend class CFuncBaseElem;
    void AssignOwnData(const CSpec1dRealPolynomElemXDerivExt& other);
    bool InRange(double x) const { return m_range[0] - 1e-10 <= x && x <= m_range[1] + 1e-10; }
    double InnerValue(double x) const;
    double InnerDerivative(double x) const;

    std::vector<double> m_range;
    double m_r1;
    double m_r2;
};

}  // namespace kvra::math

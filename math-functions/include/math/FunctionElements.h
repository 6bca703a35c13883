#pragma once
// Function elements: what a function object computes over one of its geometric elements. Every operation receives
// the owning function and reads its points, geometric elements and values from it by index.

#include <cstddef>
#include <memory>
#include <vector>

#include "math/ThreadPositions.h"

namespace kvra::math {

class CFunctionImp;

/// Base of every function element. Types: 1 CConst1dElem, 2 CHaar1dElem, 3 CLinear1dElem, 4 CSpec1dLinearElem,
/// 5 CSpec1dConstElem, 6 CSpec1dCubicSplineElem, 7 CSpec1dIntPolynomElemXAll, 8 CSpec1dIntPolynomElemXCopyExt,
/// 9 CSpec1dRealPolynomElemXDerivExt, 10 CSpec1dIntPolynomElemQPXExt, 11 CSpec1dAkimaElem,
/// 12 CSpec1dAkimaPosConstrainedElem.
class CFuncBaseElem {
public:
    explicit CFuncBaseElem(unsigned int geomIndex) : m_geomIndex(geomIndex) {}
    CFuncBaseElem(const CFuncBaseElem&) = default;
    virtual ~CFuncBaseElem() = default;

    /// Copies the geometric index and the value indices (and, in derived classes, their own data when both
    /// elements are of the same type).
    virtual CFuncBaseElem& operator=(const CFuncBaseElem& other);
    virtual std::unique_ptr<CFuncBaseElem> Clone() const = 0;
    /// y[i] = Value(x[i]); y takes the size of x.
    virtual void Value(const CFunctionImp& function, const std::vector<double>& x, std::vector<double>& y,
                       int k) const;
    virtual double Value(const CFunctionImp& function, double x, int k) const = 0;
    /// Central difference with step 1e-6.
    virtual double Derivative(const CFunctionImp& function, double x, int k) const;
    /// x in [lo, hi] with Value(x) = y, by Newton-Raphson from x0. Never throws: a bracket without a sign change,
    /// an empty or reversed bracket, a solver failure, a residual above 1e-6 or an exhausted iteration limit give
    /// ok = 0 (with x0 and its residual where the solver gave no result).
    virtual double Inverse(const CFunctionImp& function, double y, double x0, double lo, double hi, int& ok,
                           double& residual, int k) const;
    /// The scalar inversion for every y, each starting from the previous result; x, ok and residual take the
    /// size of y.
    virtual void Inverse(const CFunctionImp& function, const std::vector<double>& y, std::vector<double>& x,
                         double x0, double lo, double hi, std::vector<int>& ok, std::vector<double>& residual,
                         int k) const;
    /// The x of the geometric element's points.
    virtual void GetXValues(const CFunctionImp& function, std::vector<double>& out) const;
    virtual int GetType() const = 0;

    /// Whether the element's geometric element contains x.
    bool Covers(const CFunctionImp& function, double x) const;
    unsigned int GetGeomIndex() const { return m_geomIndex; }
    const std::vector<unsigned int>& GetValueIndices() const { return m_valueIndices; }

protected:
    /// Copies the base members, and the derived data when other is a Derived as well.
    template <class Derived>
    static CFuncBaseElem& AssignSameType(Derived& self, const CFuncBaseElem& other)
    {
        if (&other != &self) {
            self.CFuncBaseElem::operator=(other);
            if (other.GetType() == self.GetType()) {
                if (const auto* same = dynamic_cast<const Derived*>(&other)) {
                    self.AssignOwnData(*same);
                }
            }
        }
        return self;
    }

    unsigned int m_geomIndex;
    std::vector<unsigned int> m_valueIndices;
};

/// Common part of the two table elements: knots and one value per knot, the interval search with a per-thread
/// position, and the values outside the knots. A derived element gives the value and slope inside an interval.
class CSpec1dTableElem : public CFuncBaseElem {
public:
    /// Raises std::invalid_argument for fewer than two knots or fewer values than knots.
    CSpec1dTableElem(unsigned int geomIndex, const std::vector<double>& x, const std::vector<double>& y);
    CSpec1dTableElem(const CSpec1dTableElem&) = default;

    using CFuncBaseElem::Value;
    CFuncBaseElem& operator=(const CFuncBaseElem& other) override;
    /// y[0] at or before the first knot, y.back() at or after the last, 0.0 where the search gives up.
    double Value(const CFunctionImp& function, double x, int k) const override;
    /// For ascending x, with a position local to the call: at or after the last knot the value is ValueAfterLast.
    void Value(const CFunctionImp& function, const std::vector<double>& x, std::vector<double>& y,
               int k) const override;
    /// The interval's slope; 0.0 outside the knots.
    double Derivative(const CFunctionImp& function, double x, int k) const override;
    void GetXValues(const CFunctionImp& function, std::vector<double>& out) const override;

protected:
    friend class CFuncBaseElem;
    void AssignOwnData(const CSpec1dTableElem& other);

    enum class Place { Interval, AtOrAfterLast, AtOrBeforeFirst, NotFound };
    /// The scalar search, from where this thread's last search on this element ended; gives up (NotFound) after
    /// two passes. `interval` is set for Place::Interval.
    Place Locate(double v, std::size_t& interval) const;

    virtual double ValueInInterval(std::size_t i, double v) const = 0;
    virtual double SlopeInInterval(std::size_t i) const = 0;
    /// What the vector form gives at or after the last knot.
    virtual double ValueAfterLast() const = 0;

    std::vector<double> m_x;
    std::vector<double> m_y;
    detail::ObjectId m_id;
};

/// Piecewise constant (type 5): y[i] on [x[i], x[i+1]); the vector form gives y[n-2] at or after the last knot.
class CSpec1dConstElem : public CSpec1dTableElem {
public:
    using CSpec1dTableElem::CSpec1dTableElem;
    std::unique_ptr<CFuncBaseElem> Clone() const override;
    int GetType() const override { return 5; }

private:
    double ValueInInterval(std::size_t i, double v) const override { return m_y[i]; }
    double SlopeInInterval(std::size_t i) const override { return 0.0; }
    double ValueAfterLast() const override { return m_y[m_x.size() - 2]; }
};

/// Piecewise linear (type 4), constant outside the knots.
class CSpec1dLinearElem : public CSpec1dTableElem {
public:
    using CSpec1dTableElem::CSpec1dTableElem;
    std::unique_ptr<CFuncBaseElem> Clone() const override;
    int GetType() const override { return 4; }

private:
    double ValueInInterval(std::size_t i, double v) const override;
    double SlopeInInterval(std::size_t i) const override;
    double ValueAfterLast() const override { return m_y[m_x.size() - 1]; }
};

}  // namespace kvra::math

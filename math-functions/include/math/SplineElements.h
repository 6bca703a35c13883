#pragma once
// Function elements over tabulated data with derivative information: the cubic spline (values and second
// derivatives) and the Akima elements (values and slopes, kept above a floor).

#include <memory>
#include <vector>

#include "math/FunctionElements.h"
#include "math/Splines.h"

namespace kvra::math {

/// Cubic spline (type 6): y holds the n knot values, then the n second derivatives.
class CSpec1dCubicSplineElem : public CFuncBaseElem {
public:
    /// Raises std::invalid_argument "not initialized correctly, 2*xValues.size() != yValues.size()".
    CSpec1dCubicSplineElem(unsigned int geomIndex, const std::vector<double>& x, const std::vector<double>& y);
    CSpec1dCubicSplineElem(const CSpec1dCubicSplineElem&) = default;
    CFuncBaseElem& operator=(const CFuncBaseElem& other) override;
    std::unique_ptr<CFuncBaseElem> Clone() const override;
    void Value(const CFunctionImp& function, const std::vector<double>& x, std::vector<double>& y,
               int k) const override;
    double Value(const CFunctionImp& function, double x, int k) const override;
    void GetXValues(const CFunctionImp& function, std::vector<double>& out) const override { out = m_x; }
    int GetType() const override { return 6; }

private:
    friend class CFuncBaseElem;
    void AssignOwnData(const CSpec1dCubicSplineElem& other);

    std::vector<double> m_x;
    std::vector<double> m_ya;
    std::vector<double> m_y2;
};

/// Common part of the Akima elements: y holds the n knot values, the n slopes and optionally a floor (default the
/// smallest positive normalised double) below which no value falls.
class CSpec1dAkimaBaseElem : public CFuncBaseElem {
public:
    /// Raises std::invalid_argument "2*xValues.size() <n> != yValues.size() <size>" unless y has 2n or 2n + 1
    /// entries.
    CSpec1dAkimaBaseElem(unsigned int geomIndex, const std::vector<double>& x, const std::vector<double>& y);
    CSpec1dAkimaBaseElem(const CSpec1dAkimaBaseElem&) = default;
    CFuncBaseElem& operator=(const CFuncBaseElem& other) override;
    void Value(const CFunctionImp& function, const std::vector<double>& x, std::vector<double>& y,
               int k) const override;
    double Value(const CFunctionImp& function, double x, int k) const override;
    void GetXValues(const CFunctionImp& function, std::vector<double>& out) const override { out = m_x; }

    double GetFloor() const { return m_floor; }

protected:
    friend class CFuncBaseElem;
    void AssignOwnData(const CSpec1dAkimaBaseElem& other);
    /// The clamp mode handed to CAkima.
    virtual int Mode() const = 0;

    double m_floor;
    std::vector<double> m_x;
    std::vector<double> m_values;
    std::vector<double> m_t;
    CAkima m_akima;
};

/// Akima interpolation with a floor (type 11).
class CSpec1dAkimaElem : public CSpec1dAkimaBaseElem {
public:
    using CSpec1dAkimaBaseElem::CSpec1dAkimaBaseElem;
    std::unique_ptr<CFuncBaseElem> Clone() const override;
    int GetType() const override { return 11; }

private:
    int Mode() const override { return 0; }
};

/// Akima interpolation that also stays at or above the smaller knot value of each interval (type 12).
class CSpec1dAkimaPosConstrainedElem : public CSpec1dAkimaBaseElem {
public:
    using CSpec1dAkimaBaseElem::CSpec1dAkimaBaseElem;
    std::unique_ptr<CFuncBaseElem> Clone() const override;
    int GetType() const override { return 12; }

private:
    int Mode() const override { return 1; }
};

}  // namespace kvra::math

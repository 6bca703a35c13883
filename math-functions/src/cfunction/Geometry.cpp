/*
 * Geometric points and one-dimensional elements, which function elements use to decide whether
 * they cover x. Points store their coordinate and are copied through Clone. Elements read point
 * coordinates from the owning CFunctionImp: CBar1dElem through its two stored point indices,
 * CSpec1dElem always from points 0 and 1.
 */
#include "math/Geometry.h"

#include <cmath>

#include "math/CFunctionImp.h"

namespace kvra::math {

CGeomBasePoint& CGeomBasePoint::operator=(const CGeomBasePoint& other)
{
    m_dimension = other.m_dimension;
    return *this;
}

CGeomBasePoint& CGeomPoint1d::operator=(const CGeomBasePoint& other)
{
    CGeomBasePoint::operator=(other);
    // Takes the coordinate through the virtual X, so any point type can be assigned from.
    m_x = other.X();
    return *this;
}

std::unique_ptr<CGeomBasePoint> CGeomPoint1d::Clone() const
{
    return std::make_unique<CGeomPoint1d>(*this);
}

std::unique_ptr<CGeomBaseElem> CSpec1dElem::Clone() const
{
    return std::make_unique<CSpec1dElem>(*this);
}

bool CSpec1dElem::Contains(const CFunctionImp& function, double x) const
{
    // Always the function's first two points, not indices of its own; the interval is closed and
    // may run either way.
    const double a = function.GetPoint(0).X();
    const double b = function.GetPoint(1).X();
    return (a <= x && x <= b) || (b <= x && x <= a);
}

double CSpec1dElem::Length(const CFunctionImp& function) const
{
    return std::abs(function.GetPoint(1).X() - function.GetPoint(0).X());
}

std::unique_ptr<CGeomBaseElem> CBar1dElem::Clone() const
{
    return std::make_unique<CBar1dElem>(*this);
}

bool CBar1dElem::Contains(const CFunctionImp& function, double x) const
{
    const double a = function.GetPoint(m_indices[0]).X();
    const double b = function.GetPoint(m_indices[1]).X();
    // A forward bar gets a 1e-8 tolerance at both ends; a reversed bar is tested exactly.
    return (x >= a - 1e-8 && x <= b + 1e-8) || (b <= x && x <= a);
}

double CBar1dElem::Length(const CFunctionImp& function) const
{
    return std::abs(function.GetPoint(m_indices[1]).X() - function.GetPoint(m_indices[0]).X());
}

double CBar1dElem::IndexSpan(const CFunctionImp& function) const
{
    // The difference of the stored indices, negative for a reversed pair.
    return static_cast<double>(m_indices[1]) - static_cast<double>(m_indices[0]);
}

CGeomBaseElem& CBar1dElem::operator=(const CGeomBaseElem& other)
{
    // Assigning from another type, or a failed cast, leaves this bar unchanged.
    if (&other != this && other.GetType() == GetType()) {
        if (const auto* bar = dynamic_cast<const CBar1dElem*>(&other)) {
            m_indices = bar->m_indices;
        }
    }
    return *this;
}

}  // namespace kvra::math

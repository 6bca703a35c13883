/*
 * Builds and evaluates a function over a fixed partition of its knots. The partition is either one
 * bar per knot interval carrying a constant (CConst1dElem) or linear (CLinear1dElem) element, or a
 * Haar decomposition whose levels of bars halve in width down to single intervals, followed by one
 * scaling bar over everything. Init fills the inherited points, geometric elements, function
 * elements and values, and records in m_levelStarts the first element index of each level.
 * Evaluation finds the covering element on each level, starting from a per-thread position, and
 * adds their values; the elements read their coefficient through the function by value index.
 */
#include "math/CFixedElementFunction.h"

#include <cmath>
#include <stdexcept>

#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::math {

namespace {

/// The x in the middle of a Haar bar: its middle point when it has one, else halfway between its ends.
double barMiddle(const CFunctionImp& function, const CGeomBaseElem& geometry)
{
    // A bar built with a middle point stores it at point index 2; single-interval Haar bars and
    // other geometry fall back to the midpoint of the two ends.
    const auto* bar = dynamic_cast<const CBar1dElem*>(&geometry);
    if (bar != nullptr && bar->HasMiddle()) {
        return function.GetPoint(bar->GetPointIndex(2)).X();
    }
    return (function.GetPoint(geometry.GetPointIndex(0)).X() + function.GetPoint(geometry.GetPointIndex(1)).X()) /
           2.0;
}

}  // namespace

// Elements of the fixed partition.

CConst1dElem::CConst1dElem(unsigned int geomIndex, unsigned int valueIndex) : CFuncBaseElem(geomIndex)
{
    m_valueIndices = {valueIndex};
}

std::unique_ptr<CFuncBaseElem> CConst1dElem::Clone() const
{
    return std::make_unique<CConst1dElem>(*this);
}

double CConst1dElem::Value(const CFunctionImp& function, double x, int k) const
{
    // The stored value is scaled by 1/sqrt of the geometry's index span, so a value of 6 over a
    // span of 4 evaluates to 3.
    return function.GetValue(m_valueIndices.at(0)) / std::sqrt(function.GetGeomElem(m_geomIndex).IndexSpan(function));
}

double CConst1dElem::Basis(const CFunctionImp& function, double x, int k) const
{
    return 1.0 / std::sqrt(function.GetGeomElem(m_geomIndex).IndexSpan(function));
}

CHaar1dElem::CHaar1dElem(unsigned int geomIndex, unsigned int valueIndex) : CFuncBaseElem(geomIndex)
{
    m_valueIndices = {valueIndex};
}

std::unique_ptr<CFuncBaseElem> CHaar1dElem::Clone() const
{
    return std::make_unique<CHaar1dElem>(*this);
}

double CHaar1dElem::Value(const CFunctionImp& function, double x, int k) const
{
    const double c = function.GetValue(m_valueIndices.at(0));
    // k == 2 returns the bare coefficient without sign or scaling; any other k gives the signed,
    // scaled Haar wave.
    if (k == 2) {
        return c;
    }
    const CGeomBaseElem& geometry = function.GetGeomElem(m_geomIndex);
    const double scaled = c / std::sqrt(geometry.IndexSpan(function));
    // x exactly at the middle counts as the left, positive half.
    return x <= barMiddle(function, geometry) ? scaled : -scaled;
}

double CHaar1dElem::Basis(const CFunctionImp& function, double x, int k) const
{
    if (k == 2) {
        return 1.0;
    }
    const CGeomBaseElem& geometry = function.GetGeomElem(m_geomIndex);
    const double scaled = 1.0 / std::sqrt(geometry.IndexSpan(function));
    return x <= barMiddle(function, geometry) ? scaled : -scaled;
}

CLinear1dElem::CLinear1dElem(unsigned int geomIndex, unsigned int valueIndex0, unsigned int valueIndex1)
    : CFuncBaseElem(geomIndex)
{
    m_valueIndices = {valueIndex0, valueIndex1};
}

std::unique_ptr<CFuncBaseElem> CLinear1dElem::Clone() const
{
    return std::make_unique<CLinear1dElem>(*this);
}

double CLinear1dElem::Value(const CFunctionImp& function, double x, int k) const
{
    const CGeomBaseElem& geometry = function.GetGeomElem(m_geomIndex);
    // t is 0 at the bar's start point and 1 at its end; outside the bar the same line is
    // extrapolated.
    const double t = (x - function.GetPoint(geometry.GetPointIndex(0)).X()) / geometry.Length(function);
    return (1.0 - t) * function.GetValue(m_valueIndices.at(0)) + t * function.GetValue(m_valueIndices.at(1));
}

// The function.

std::unique_ptr<CFunctionImp> CFixedElementFunction::Clone() const
{
    return std::unique_ptr<CFunctionImp>(new CFixedElementFunction(*this));
}

void CFixedElementFunction::Init(const std::vector<double>& x, const std::vector<double>& y, int& status)
{
    // The check comes before Clear, so a rejected input leaves the object's previous contents
    // untouched.
    if (x.size() < 2 || y.size() < x.size()) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "not initialized correctly, a fixed partition needs two knots and a value per knot"));
    }
    Clear();
    m_levelStarts.clear();
    if (m_kind == 2) {
        InitHaar(x, y);
    } else {
        InitBars(x, y);
    }
    // Bars give one level; Haar gives one level per bar width plus one for the scaling element,
    // e.g. 4 levels for count 5.
    m_levelCount = static_cast<unsigned int>(m_levelStarts.size());
}

void CFixedElementFunction::InitBars(const std::vector<double>& x, const std::vector<double>& y)
{
    m_levelStarts.push_back(0);
    for (double knot : x) {
        m_points.push_back(std::make_unique<CGeomPoint1d>(knot));
    }
    // One value is pushed per knot, so value index i belongs to knot i; a constant bar reads its
    // left knot's value and a linear bar reads both of its ends.
    m_values.push_back(y[0]);
    for (unsigned int i = 1; i < x.size(); ++i) {
        m_geomElems.push_back(std::make_unique<CBar1dElem>(i - 1, i));
        const auto bar = static_cast<unsigned int>(m_geomElems.size() - 1);
        if (m_kind == 1) {
            m_vFuncElems.push_back(std::make_unique<CConst1dElem>(bar, i - 1));
        } else {
            m_vFuncElems.push_back(std::make_unique<CLinear1dElem>(bar, i - 1, i));
        }
        m_values.push_back(y[i]);
    }
}

void CFixedElementFunction::InitHaar(const std::vector<double>& x, const std::vector<double>& y)
{
    const std::size_t n = x.size();
    // N = 2^L + 1, the smallest such number not below n; the missing knots mirror the last ones.
    const auto levels = static_cast<unsigned int>(std::log(static_cast<double>(n) - 1.5) / std::log(2.0) + 1.0);
    // Worked example: n = 6 gives log2(4.5) + 1 ≈ 3.17, so levels 3 and count 9; n = 5 gives
    // levels 2 and count 5 with nothing added; n = 2 gives levels 0 and count 2.
    const auto count = static_cast<unsigned int>(std::pow(2.0, levels) + 1.5);
    std::vector<double> xs(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<double> ys(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
    // Each added knot reflects an earlier one about the last knot: for n = 6 and count 9, x[4],
    // x[3] and x[2] become 2·x[5] − x[4] and so on, with their y copied unchanged.
    for (std::size_t s = 0; n + s < count; ++s) {
        xs.push_back(2.0 * x[n - 1] - x[n - 2 - s]);
        ys.push_back(y[n - 2 - s]);
    }
    for (double knot : xs) {
        m_points.push_back(std::make_unique<CGeomPoint1d>(knot));
    }

    unsigned int e = 0;
    // Levels run from one bar over all count − 1 intervals down to bars of one interval; e is the
    // value index shared by each element and its pushed coefficient.
    for (unsigned int step = count - 1; step != 0; step /= 2) {
        m_levelStarts.push_back(static_cast<unsigned int>(m_vFuncElems.size()));
        for (unsigned int pos = 0; pos < count - step; pos += step) {
            if (step < 2) {
                m_geomElems.push_back(std::make_unique<CBar1dElem>(pos, pos + step));
            } else {
                m_geomElems.push_back(std::make_unique<CBar1dElem>(pos, pos + step, pos + step / 2));
            }
            // The bar is already pushed, so Basis can look it up through *this before the element
            // itself is stored.
            auto haar = std::make_unique<CHaar1dElem>(static_cast<unsigned int>(m_geomElems.size() - 1), e);
            ++e;
            double c = 0.0;
            // Over each point interval of the bar, the linearly interpolated y at the quarter
            // points is multiplied by the basis there and weighted 0.5; the weights are per
            // interval, not per x distance.
            for (unsigned int s = 0; s < step; ++s) {
                const std::size_t i = pos + s;
                const double dx = xs[i + 1] - xs[i];
                const double dy = ys[i + 1] - ys[i];
                const double xq1 = xs[i] + 0.25 * dx;
                const double xq3 = xs[i] + 0.75 * dx;
                const double yq1 = ys[i] + 0.25 * dy;
                const double yq3 = ys[i] + 0.75 * dy;
                c += 0.5 * yq1 * haar->Basis(*this, xq1, 1) + 0.5 * yq3 * haar->Basis(*this, xq3, 1);
            }
            m_vFuncElems.push_back(std::move(haar));
            m_values.push_back(c);
        }
    }

    // The scaling element comes last and forms its own one-element level over the whole bar from
    // point 0 to point count − 1.
    m_levelStarts.push_back(static_cast<unsigned int>(m_vFuncElems.size()));
    m_geomElems.push_back(std::make_unique<CBar1dElem>(0, count - 1));
    auto scaling = std::make_unique<CConst1dElem>(static_cast<unsigned int>(m_geomElems.size() - 1), e);
    // A CConst1dElem basis is the same anywhere on its bar, so evaluating it at xs[0] gives it
    // everywhere; c0 is that value times the sum of the trapezoid averages of adjacent ys.
    const double phi = scaling->Basis(*this, xs[0], 1);
    double c0 = 0.0;
    for (unsigned int s = 0; s + 1 < count; ++s) {
        c0 += phi * (ys[s] + ys[s + 1]) / 2.0;
    }
    m_vFuncElems.push_back(std::move(scaling));
    m_values.push_back(c0);
}

double CFixedElementFunction::operator()(double x, int k) const
{
    // Hints are kept per thread and per object id; a new or evicted entry, or one sized for a
    // different level count, is reset to each level's first element.
    ThreadLocalData& data = detail::ThreadPositions<CFixedElementFunction, ThreadLocalData>::entry(m_id);
    const std::size_t levels = m_levelStarts.size();
    if (data.initialised == 0 || data.levelIndex.size() != levels) {
        data.levelIndex = m_levelStarts;
        data.initialised = 1;
    }
    // A bar partition has a single level and searches every element from its one hint; an x
    // covered by no bar gives 0.0.
    if (levels <= 1) {
        std::size_t position = data.current;
        const std::size_t found = FindElement(x, 0, m_vFuncElems.size(), position);
        data.current = static_cast<unsigned int>(position);
        return found == kNotFound ? 0.0 : m_vFuncElems[found]->Value(*this, x, k);
    }
    double sum = 0.0;
    // Levels are summed from the scaling level at the end down to the coarsest wave. Each level's
    // element count is the gap to the next start, and the last level has one element. A level
    // whose search fails adds nothing and keeps its old hint.
    for (std::size_t level = levels; level-- > 0;) {
        const std::size_t first = m_levelStarts[level];
        const std::size_t size = level + 1 < levels ? m_levelStarts[level + 1] - first : 1;
        std::size_t position = data.levelIndex[level];
        const std::size_t found = FindElement(x, first, size, position);
        if (found != kNotFound) {
            sum += m_vFuncElems[found]->Value(*this, x, k);
            data.levelIndex[level] = static_cast<unsigned int>(found);
        }
    }
    return sum;
}

}  // namespace kvra::math

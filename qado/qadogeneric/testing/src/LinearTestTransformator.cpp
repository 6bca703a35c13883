/*
 * Implements a linear calibration for tests, mass = a + b * (index + offset), where raw = index +
 * offset. Each scalar conversion is built from DIndexToRaw and RawToMass or their inverses, so all
 * paths agree, and the integer-index forms round through ToIntegerIndex. The vector overloads
 * apply the scalar conversion to each element, either in place or into a destination resized to
 * the source. The constructor rejects a zero slope because MassToRaw divides by b.
 */
#include "qadotesting/LinearTestTransformator.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "calibration/ICalibrationConstantsFunctional.h"

namespace KVRA::QADO::TESTING {

namespace {

// Rewrites each element in place, so the vector keeps its size and storage.
template <class Fn>
void Map(std::vector<double>& values, Fn fn)
{
    for (double& value : values) {
        value = fn(value);
    }
}

template <class In, class Out, class Fn>
void Map(const std::vector<In>& source, std::vector<Out>& destination, Fn fn)
{
    // The destination is resized to the source size, so earlier contents are overwritten or
    // dropped and a reused vector keeps its capacity. An empty source gives an empty destination.
    destination.resize(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        destination[i] = fn(source[i]);
    }
}

}  // namespace

// Throws for b == 0 because MassToRaw and MassWidthToIndexWidth divide by b. A negative slope is
// accepted.
LinearTestTransformator::LinearTestTransformator(double a, double b, int strategy)
    : m_a(a), m_b(b), m_strategy(strategy)
{
    if (b == 0.0) {
        throw std::invalid_argument("LinearTestTransformator: slope 0");
    }
}

// Leaves the strategy at the constructor's default.
kvra::calibration::ICalibrationTransformatorPtr LinearTestTransformator::Create(double a, double b)
{
    return std::make_shared<LinearTestTransformator>(a, b);
}

kvra::calibration::ICalibrationTransformatorPtr LinearTestTransformator::Create(double a, double b, int strategy)
{
    return std::make_shared<LinearTestTransformator>(a, b, strategy);
}

// A copy of this object, including the current index offset.
kvra::calibration::ICloneablePtr LinearTestTransformator::Clone() const
{
    return std::make_shared<LinearTestTransformator>(*this);
}

int LinearTestTransformator::GetCalibrationStrategy() const
{
    return m_strategy;
}

// Compares exactly, including strategy and index offset. Another type or an empty pointer gives
// false.
bool LinearTestTransformator::IsEqual(kvra::calibration::ICalibrationTransformatorPtr other) const
{
    const auto* that = dynamic_cast<const LinearTestTransformator*>(other.get());
    return that != nullptr && that->m_a == m_a && that->m_b == m_b && that->m_strategy == m_strategy &&
           that->m_indexOffset == m_indexOffset;
}

// Folds the offset into a so that every index keeps its mass. Example: a = 100, b = 2, offset 3
// maps index 1 to 100 + 2 * 4 = 108. Afterwards a = 106, offset 0, and index 1 maps to 106 + 2 * 1
// = 108.
void LinearTestTransformator::AssimilateIndexOffset()
{
    m_a += m_b * m_indexOffset;
    m_indexOffset = 0.0;
}

// Inverse pair: MassToRaw(RawToMass(r)) returns r up to rounding, which needs b != 0.
double LinearTestTransformator::RawToMass(double raw) const { return m_a + m_b * raw; }
double LinearTestTransformator::MassToRaw(double mass) const { return (mass - m_a) / m_b; }
double LinearTestTransformator::DIndexToRaw(double index) const { return index + m_indexOffset; }
double LinearTestTransformator::RawToDIndex(double raw) const { return raw - m_indexOffset; }
double LinearTestTransformator::DIndexToMass(double index) const { return RawToMass(DIndexToRaw(index)); }
double LinearTestTransformator::MassToDIndex(double mass) const { return RawToDIndex(MassToRaw(mass)); }
double LinearTestTransformator::IndexToMass(int index) const { return DIndexToMass(index); }
int LinearTestTransformator::MassToIndex(double mass) const { return kvra::calibration::ToIntegerIndex(MassToDIndex(mass)); }
double LinearTestTransformator::IndexToRaw(int index) const { return DIndexToRaw(index); }
int LinearTestTransformator::RawToIndex(double raw) const { return kvra::calibration::ToIntegerIndex(RawToDIndex(raw)); }

// The slope is the same at every mass, so the mass argument is ignored. The absolute value keeps
// widths positive when b is negative.
double LinearTestTransformator::IndexWidthToMassWidth(double /*mass*/, double indexWidth) const
{
    return std::abs(m_b) * indexWidth;
}

double LinearTestTransformator::MassWidthToIndexWidth(double /*mass*/, double massWidth) const
{
    return massWidth / std::abs(m_b);
}

void LinearTestTransformator::MassToRaw(std::vector<double>& values) const { Map(values, [this](double v) { return MassToRaw(v); }); }
void LinearTestTransformator::MassToRaw(const std::vector<double>& s, std::vector<double>& d) const { Map(s, d, [this](double v) { return MassToRaw(v); }); }
void LinearTestTransformator::RawToMass(std::vector<double>& values) const { Map(values, [this](double v) { return RawToMass(v); }); }
void LinearTestTransformator::RawToMass(const std::vector<double>& s, std::vector<double>& d) const { Map(s, d, [this](double v) { return RawToMass(v); }); }
void LinearTestTransformator::MassToIndex(const std::vector<double>& s, std::vector<int>& d) const { Map(s, d, [this](double v) { return MassToIndex(v); }); }
void LinearTestTransformator::MassToDIndex(std::vector<double>& values) const { Map(values, [this](double v) { return MassToDIndex(v); }); }
void LinearTestTransformator::MassToDIndex(const std::vector<double>& s, std::vector<double>& d) const { Map(s, d, [this](double v) { return MassToDIndex(v); }); }
void LinearTestTransformator::DIndexToMass(std::vector<double>& values) const { Map(values, [this](double v) { return DIndexToMass(v); }); }
// Same result as the element-wise form, for example a = 100, b = 0.5, offset 0 maps position 4 to
// 102.
void LinearTestTransformator::DIndexToMass(const std::vector<double>& s, std::vector<double>& d) const
{
    // The coefficients in locals: the loop stores doubles, which could otherwise alias the members, and would
    // reload them for every point. Same arithmetic as DIndexToMass(double).
    const double a = m_a;
    const double b = m_b;
    const double offset = m_indexOffset;
    Map(s, d, [a, b, offset](double v) { return a + b * (v + offset); });
}
void LinearTestTransformator::IndexToMass(const std::vector<int>& s, std::vector<double>& d) const { Map(s, d, [this](int v) { return IndexToMass(v); }); }
void LinearTestTransformator::IndexToRaw(const std::vector<int>& s, std::vector<double>& d) const { Map(s, d, [this](int v) { return IndexToRaw(v); }); }
void LinearTestTransformator::DIndexToRaw(std::vector<double>& values) const { Map(values, [this](double v) { return DIndexToRaw(v); }); }
void LinearTestTransformator::DIndexToRaw(const std::vector<double>& s, std::vector<double>& d) const { Map(s, d, [this](double v) { return DIndexToRaw(v); }); }
void LinearTestTransformator::RawToIndex(const std::vector<double>& s, std::vector<int>& d) const { Map(s, d, [this](double v) { return RawToIndex(v); }); }
void LinearTestTransformator::RawToDIndex(std::vector<double>& values) const { Map(values, [this](double v) { return RawToDIndex(v); }); }
void LinearTestTransformator::RawToDIndex(const std::vector<double>& s, std::vector<double>& d) const { Map(s, d, [this](double v) { return RawToDIndex(v); }); }

// Fills one mass for each index from first to last inclusive. Example: first 3, last 5 gives three
// entries, for indices 3, 4 and 5. first == last gives one entry.
void LinearTestTransformator::IndexToMass(int first, int last, std::vector<double>& destination) const
{
    if (last < first) {
        throw std::invalid_argument("LinearTestTransformator::IndexToMass: last < first");
    }
    destination.resize(static_cast<std::size_t>(last - first) + 1);
    for (int i = first; i <= last; ++i) {
        destination[static_cast<std::size_t>(i - first)] = IndexToMass(i);
    }
}

// A linear map is monotonic everywhere, so the range is unbounded on both sides for any mass.
std::pair<double, double> LinearTestTransformator::monotonicMassRange(double /*mass*/) const
{
    return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
}

std::string LinearTestTransformator::ToString() const
{
    std::ostringstream text;
    text << "linear test transformator: mass = " << m_a << " + " << m_b << " * (index + " << m_indexOffset << ")";
    // The strategy is printed only when it differs from the linear one.
    if (m_strategy != kvra::calibration::CalibrationStrategyLinear) {
        text << " strategy " << m_strategy;
    }
    return text.str();
}

}  // namespace KVRA::QADO::TESTING

/*
 * Shared base of the HEVA transformators: it holds a base transformator for the raw-to-index side
 * and leaves the scalar mass-to-raw conversions to the derived class. The vector mass/raw forms
 * apply those scalar conversions element by element. Every mass/index form chains mass to raw with
 * a raw/index step, or runs the reverse. Equality needs a HEVA peer with equal physical constants
 * and an equal polynomial.
 */
#include "calibration/transformation/heva/HevaTransformatorCommon.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "calibration/transformation/WidthConversions.h"
#include "calibration/utilities/transformationfunctors/TransformationFunctors.h"

namespace kvra::calibration::Transformation {

HevaTransformatorCommon::HevaTransformatorCommon(const ICalibrationTransformatorPtr& base, const char* owner)
{
    // A null base is refused at construction, so m_base can be dereferenced without checks
    // everywhere else.
    if (!base) {
        throw std::invalid_argument(std::string(owner) + ": no base transformator");
    }
    m_base = CloneCast<ICalibrationTransformator>(base);
}

HevaTransformatorCommon::HevaTransformatorCommon(const HevaTransformatorCommon& other)
    : ICloneable(other), ICalibrationTransformator(other), ICalibrationTransformatorHEVA(other),
      m_base(CloneCast<ICalibrationTransformator>(other.m_base))
{
}

HevaTransformatorCommon::~HevaTransformatorCommon() = default;

bool HevaTransformatorCommon::IsEqual(ICalibrationTransformatorPtr other) const
{
    // A peer that is not HEVA is never equal, whatever its conversions.
    const auto heva = std::dynamic_pointer_cast<ICalibrationTransformatorHEVA>(other);
    if (!heva) {
        return false;
    }
    const auto mine = m_base->GetPhysicalConstants();
    const auto theirs = heva->GetPhysicalConstants();
    // A missing constants object on either side counts as unequal, not as a match.
    if (!mine || !theirs || !mine->IsEqual(theirs)) {
        return false;
    }
    const auto polynomial = GetPolynomial();
    // A missing own polynomial also counts as unequal.
    return polynomial && polynomial->IsEqual(heva->GetPolynomial());
}

// --- vector forms of the family's own conversions ---

void HevaTransformatorCommon::MassToRaw(std::vector<double>& values) const
{
    // The lambda selects the scalar overload, which the derived class supplies;
    // BatchTransformation rewrites values in place.
    Functors::BatchTransformation([this](double m) { return MassToRaw(m); }, values);
}

void HevaTransformatorCommon::MassToRaw(const std::vector<double>& source, std::vector<double>& destination) const
{
    Functors::BatchTransformation([this](double m) { return MassToRaw(m); }, source, destination);
}

void HevaTransformatorCommon::RawToMass(std::vector<double>& values) const
{
    Functors::BatchTransformation([this](double t) { return RawToMass(t); }, values);
}

void HevaTransformatorCommon::RawToMass(const std::vector<double>& source, std::vector<double>& destination) const
{
    Functors::BatchTransformation([this](double t) { return RawToMass(t); }, source, destination);
}

// --- compositions with the base's index conversions ---

void HevaTransformatorCommon::MassToIndex(const std::vector<double>& source, std::vector<int>& destination) const
{
    // Mass goes to raw first, and the raw-to-index step then finishes the chain.
    std::vector<double> raw;
    MassToRaw(source, raw);
    RawToIndex(raw, destination);
}

int HevaTransformatorCommon::MassToIndex(double mass) const
{
    // Rounding happens only once, after the fractional index is found.
    return ToIntegerIndex(MassToDIndex(mass));
}

void HevaTransformatorCommon::MassToDIndex(std::vector<double>& values) const
{
    // In place: values hold raw numbers between the two calls, so the two calls cannot be swapped.
    MassToRaw(values);
    RawToDIndex(values);
}

void HevaTransformatorCommon::MassToDIndex(const std::vector<double>& source, std::vector<double>& destination) const
{
    std::vector<double> raw;
    MassToRaw(source, raw);
    RawToDIndex(raw, destination);
}

double HevaTransformatorCommon::MassToDIndex(double mass) const
{
    // The scalar form calls m_base directly.
    return m_base->RawToDIndex(MassToRaw(mass));
}

void HevaTransformatorCommon::DIndexToMass(std::vector<double>& values) const
{
    DIndexToRaw(values);
    RawToMass(values);
}

void HevaTransformatorCommon::DIndexToMass(const std::vector<double>& source, std::vector<double>& destination) const
{
    std::vector<double> raw;
    DIndexToRaw(source, raw);
    RawToMass(raw, destination);
}

double HevaTransformatorCommon::DIndexToMass(double index) const
{
    return RawToMass(m_base->DIndexToRaw(index));
}

void HevaTransformatorCommon::IndexToMass(int first, int last, std::vector<double>& destination) const
{
    // Each index from first to last runs through the scalar IndexToMass below.
    Functors::RangeTransformation([this](std::int32_t i) { return IndexToMass(i); }, first, last, destination);
}

void HevaTransformatorCommon::IndexToMass(const std::vector<int>& source, std::vector<double>& destination) const
{
    std::vector<double> raw;
    IndexToRaw(source, raw);
    RawToMass(raw, destination);
}

double HevaTransformatorCommon::IndexToMass(int index) const
{
    // The integer index passes through ToIntegerIndex before it is treated as a fractional index.
    return DIndexToMass(static_cast<double>(ToIntegerIndex(static_cast<double>(index))));
}

double HevaTransformatorCommon::IndexWidthToMassWidth(double mass, double indexWidth) const
{
    // The width conversions work on this transformator as a whole, so they see the HEVA mass
    // mapping.
    return IndexWindowToMassWidth<ICalibrationTransformator>(*this, mass, indexWidth);
}

double HevaTransformatorCommon::MassWidthToIndexWidth(double mass, double massWidth) const
{
    return MassWindowToIndexWidth<ICalibrationTransformator>(*this, mass, massWidth);
}

}  // namespace kvra::calibration::Transformation

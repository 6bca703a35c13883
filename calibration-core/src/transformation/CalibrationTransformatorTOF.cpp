/*
 * Implements the blob, type-id, text and mass-range members of the templated TOF transformator
 * base for five policy combinations, plus the TOF1 linear and quadratic classes. The Tof2 flag
 * picks the block writer and the type-id table. The RawMassPolicy decides whether the mass range
 * comes from a quadratic polynomial that is then narrowed to masses the transformator converts.
 * monotonicMassRange reads the stored coefficients through the TOF1 or TOF2 face, builds a
 * polynomial in the square root of the shifted mass and hands it to the MonotonicRange helpers.
 */
#include "calibration/transformation/CalibrationTransformatorTOF.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "calibration/transformation/MonotonicRange.h"
#include "calibration/transformation/tof2/CalibrationTransformatorTOF2.h"
#include "calibration/transformation/conversion/PXVConversionUtil.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Transformation {

namespace {

/// The stored C0, C1, C2 and the shift of the family face; std::invalid_argument without it.
template <class Face>
std::array<double, 4> StoredTofCoefficients(const ICalibrationConstantsFunctionalPtr& functional)
{
    const auto face = std::dynamic_pointer_cast<Face>(functional);
    if (!face) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            std::string("kvra::calibration::Transformation::CalibrationTransformatorTOF::monotonicMassRange: "
                        "functional constants are not of type ") +
            (std::is_same_v<Face, ICalibrationConstantsFunctionalTOF2> ? "ICalibrationConstantsFunctionalTOF2"
                                                                       : "ICalibrationConstantsFunctionalTOF1")));
    }
    double shift = 0.0;
    // if constexpr drops this branch from the TOF1 instantiation, so the TOF1 face is never asked
    // for a computation shift and its shift stays 0.
    if constexpr (std::is_same_v<Face, ICalibrationConstantsFunctionalTOF2>) {
        shift = face->GetComputationShift();
    }
    return {face->GetC0(), face->GetC1(), face->GetC2(), shift};
}

// True only for the two RMQuadratic policies, with or without RMShift; the linear and cubic
// policies give false.
template <class Policy>
constexpr bool IsQuadraticLaw()
{
    return std::is_same_v<Policy, RMQuadratic<SquareRoot>> || std::is_same_v<Policy, RMShift<RMQuadratic<SquareRoot>>>;
}

}  // namespace

template <class Derived, class RawMassPolicy, bool Tof2>
void CalibrationTransformatorTOFBase<Derived, RawMassPolicy, Tof2>::SerializeToBlob(std::vector<unsigned char>& blob) const
{
    // Tof2 is a template argument, so each instantiation uses one writer; each writer then picks
    // among four block kinds by mode info and temperature compensation.
    if (Tof2) {
        WriteTOF2CalibrationBlob(this->shared_from_this(), blob);
    } else {
        WriteTOFCalibrationBlob(this->shared_from_this(), blob);
    }
}

template <class Derived, class RawMassPolicy, bool Tof2>
unsigned short CalibrationTransformatorTOFBase<Derived, RawMassPolicy, Tof2>::GetSerializationTypeId() const
{
    // Uses the same compensation and mode tests as the blob writers, so the id and the kind of
    // block written agree.
    return TofSerializationTypeId(*this, Tof2);
}

template <class Derived, class RawMassPolicy, bool Tof2>
void CalibrationTransformatorTOFBase<Derived, RawMassPolicy, Tof2>::SerializeDataToString(std::string& text) const
{
    // Two records followed by one closing space, the same layout as the linear transformator's
    // text.
    this->AppendRecord(text, true);
    this->AppendRecord(text, true);
    text += ' ';
}

template <class Derived, class RawMassPolicy, bool Tof2>
std::pair<double, double> CalibrationTransformatorTOFBase<Derived, RawMassPolicy, Tof2>::monotonicMassRange(
    double m0) const
{
    using Face = std::conditional_t<Tof2, ICalibrationConstantsFunctionalTOF2, ICalibrationConstantsFunctionalTOF1>;
    const auto [c0, c1, c2, shift] = StoredTofCoefficients<Face>(this->HeldFunctional());
    constexpr bool quadratic = IsQuadraticLaw<RawMassPolicy>();
    // The second coefficient is derived from c1: for c1 = 4e6, sqrt(1e12 / 4e6) = 500; a c1 of
    // zero makes it infinite and a negative c1 makes it NaN.
    std::vector<double> coefficients = {c0, std::sqrt(1e12 / c1)};
    if (quadratic) {
        coefficients.push_back(c2);
    }
    // The degree is the coefficient count minus one: 1 for the two-coefficient law, 2 once c2 was
    // added.
    const vigra::Polynomial<double> polynomial(coefficients.begin(),
                                               static_cast<unsigned int>(coefficients.size() - 1));
    const auto range = monotonicPolyShiftedSqrtRange(polynomial, m0, shift);
    // Only the quadratic laws are narrowed by walking the ends to convertible masses, which can
    // throw runtime_error; the others return the monotonic range as computed.
    return quadratic ? findValidSubRange(*this, range.first, range.second) : range;
}

template <class Derived, class RawMassPolicy, bool Tof2>
std::pair<double, double> CalibrationTransformatorTOFBase<Derived, RawMassPolicy, Tof2>::usableMassRange(
    double massInside, double /*acceptableError*/) const
{
    // acceptableError is ignored; the usable range is simply the monotonic range around
    // massInside.
    return this->monotonicMassRange(massInside);
}

// These five explicit instantiations are the combinations built from this file; the two TOF1 forms
// leave the Tof2 flag at its default.
template class CalibrationTransformatorTOFBase<CalibrationTransformatorTOFLinear, RMLinear<SquareRoot>>;
template class CalibrationTransformatorTOFBase<CalibrationTransformatorTOFQuadratic, RMQuadratic<SquareRoot>>;
template class CalibrationTransformatorTOFBase<CalibrationTransformatorTOF2Linear, RMShift<RMLinear<SquareRoot>>, true>;
template class CalibrationTransformatorTOFBase<CalibrationTransformatorTOF2Quadratic,
                                               RMShift<RMQuadratic<SquareRoot>>, true>;
template class CalibrationTransformatorTOFBase<CalibrationTransformatorTOF2Cubic, RMShift<RMCubic<SquareRoot>>, true>;

// Functional degree 1 here; the quadratic class below passes 2.
CalibrationTransformatorTOFLinear::CalibrationTransformatorTOFLinear(ICalibrationConstantsFunctionalPtr functional,
                                                                     ICalibrationConstantsPhysicalPtr physical)
    : CalibrationTransformatorTOFBase(std::move(functional), std::move(physical)), TransformatorFunctionalDegree(1)
{
}

std::string CalibrationTransformatorTOFLinear::ToString() const
{
    // Dumps through the TOF1 functional and TOF physical faces; the quadratic class uses the same
    // faces under its own name.
    return DumpFrame<ICalibrationConstantsFunctionalTOF1, ICalibrationConstantsPhysicalTOF>(
        "CalibrationTransformatorTOFLinear", "\n\t]\n");
}

CalibrationTransformatorTOFQuadratic::CalibrationTransformatorTOFQuadratic(
    ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical)
    : CalibrationTransformatorTOFBase(std::move(functional), std::move(physical)), TransformatorFunctionalDegree(2)
{
}

std::string CalibrationTransformatorTOFQuadratic::ToString() const
{
    return DumpFrame<ICalibrationConstantsFunctionalTOF1, ICalibrationConstantsPhysicalTOF>(
        "CalibrationTransformatorTOFQuadratic", "\n\t]\n");
}

}  // namespace kvra::calibration::Transformation

#include "calibration/transformation/CalibrationTransformatorTOF.h"

#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "calibration/transformation/MonotonicRange.h"
#include "calibration/transformation/conversion/PXVConversionUtil.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Transformation {

template <class Derived, class RawMassPolicy>
void CalibrationTransformatorTOFBase<Derived, RawMassPolicy>::SerializeToBlob(std::vector<unsigned char>& blob) const
{
    WriteTOFCalibrationBlob(this->shared_from_this(), blob);
}

template <class Derived, class RawMassPolicy>
unsigned short CalibrationTransformatorTOFBase<Derived, RawMassPolicy>::GetSerializationTypeId() const
{
    return TofSerializationTypeId(*this, false);
}

template <class Derived, class RawMassPolicy>
void CalibrationTransformatorTOFBase<Derived, RawMassPolicy>::SerializeDataToString(std::string& text) const
{
    this->AppendRecord(text, true);
    this->AppendRecord(text, true);
    text += ' ';
}

template <class Derived, class RawMassPolicy>
std::pair<double, double> CalibrationTransformatorTOFBase<Derived, RawMassPolicy>::monotonicMassRange(double m0) const
{
    const auto tof1 = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTOF1>(this->HeldFunctional());
    if (!tof1) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "kvra::calibration::Transformation::CalibrationTransformatorTOF::monotonicMassRange: functional "
            "constants are not of type ICalibrationConstantsFunctionalTOF1"));
    }
    constexpr bool quadratic = std::is_same_v<RawMassPolicy, RMQuadratic<SquareRoot>>;
    std::vector<double> coefficients = {tof1->GetC0(), std::sqrt(1e12 / tof1->GetC1())};
    if (quadratic) {
        coefficients.push_back(tof1->GetC2());
    }
    const vigra::Polynomial<double> polynomial(coefficients.begin(),
                                               static_cast<unsigned int>(coefficients.size() - 1));
    const auto range = monotonicPolyShiftedSqrtRange(polynomial, m0, 0.0);
    return quadratic ? findValidSubRange(*this, range.first, range.second) : range;
}

template <class Derived, class RawMassPolicy>
std::pair<double, double> CalibrationTransformatorTOFBase<Derived, RawMassPolicy>::usableMassRange(
    double massInside, double /*acceptableError*/) const
{
    return monotonicMassRange(massInside);
}

template class CalibrationTransformatorTOFBase<CalibrationTransformatorTOFLinear, RMLinear<SquareRoot>>;
template class CalibrationTransformatorTOFBase<CalibrationTransformatorTOFQuadratic, RMQuadratic<SquareRoot>>;

CalibrationTransformatorTOFLinear::CalibrationTransformatorTOFLinear(ICalibrationConstantsFunctionalPtr functional,
                                                                     ICalibrationConstantsPhysicalPtr physical)
    : CalibrationTransformatorTOFBase(std::move(functional), std::move(physical)), TransformatorFunctionalDegree(1)
{
}

std::string CalibrationTransformatorTOFLinear::ToString() const
{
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

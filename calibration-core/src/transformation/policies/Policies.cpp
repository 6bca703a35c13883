/*
 * Raisers for policies whose UpdateFunctionalConstants or UpdatePhysicalConstants received
 * constants of the wrong type, each naming the expected type, plus one for a complex-valued
 * solution. All of them except ThrowComplexSolution throw std::invalid_argument with a stack
 * trace, and none returns.
 */
#include <stdexcept>
#include <string>

#include "calibration/transformation/policies/RawIndexPolicies.h"
#include "calibration/transformation/policies/RawMassPolicies.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Transformation::detail {

namespace {
// Indents the second line of every message below the method signature on the first line.
const std::string kThirteenTabs(13, '\t');
}  // namespace

void ThrowNotLinearComputation()
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
        "kvra::calibration::Transformation::RMLinear::UpdateFunctionalConstants(const ICalibrationConstantsFunctionalPtr "
        "funConsts):\n" +
        kThirteenTabs + "funConsts is not of type ICalibrationConstantsFunctionalComputationLinear."));
}

void ThrowNotQuadraticComputation()
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
        "kvra::calibration::Transformation::RMQuadratic::UpdateFunctionalConstants(const "
        "ICalibrationConstantsFunctionalPtr funConsts):\n" +
        kThirteenTabs + "funConsts is not of type ICalibrationConstantsFunctionalComputationQuadratic."));
}

void ThrowComplexSolution()
{
    // Thrown as a plain std::logic_error, without the stack-trace macro.
    throw std::logic_error("complex valued solution in computation due to invalid calibration constants/value range");
}

void ThrowNotCubicComputation()
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
        "kvra::calibration::Transformation::RMCubic::UpdateFunctionalConstants(const ICalibrationConstantsFunctionalPtr "
        "funConsts):\n" +
        kThirteenTabs + "funConsts is not of type ICalibrationConstantsFunctionalComputationCubic."));
}

void ThrowNotShift()
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
        "kvra::calibration::Transformation::RMShift::UpdateFunctionalConstants(const ICalibrationConstantsFunctionalPtr "
        "funConsts):\n" +
        kThirteenTabs + "funConsts is not of type ICalibrationConstantsFunctionalComputationShift."));
}

void ThrowNotPhysicalLinear()
{
    // For RILinear, the check is on the physical constants rather than the functional ones.
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
        "kvra::calibration::Transformation::RILinear::UpdatePhysicalConstants(const ICalibrationConstantsPhysicalPtr "
        "funConsts):\n" +
        kThirteenTabs + "funConsts is not of type ICalibrationConstantsPhysicalLinearPtr."));
}

}  // namespace kvra::calibration::Transformation::detail

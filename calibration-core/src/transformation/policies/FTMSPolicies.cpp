/*
 * Error raisers for the FTMS and raw-to-mass policies, plus the constant update of the
 * quadratic-tilt policy. Each raiser throws with a stack trace and never returns; callers pass the
 * operation name where the message needs one.
 */
#include "calibration/transformation/policies/FTMSPolicies.h"

#include <stdexcept>
#include <string>

#include "calibration/transformation/policies/RawMassPolicies.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::detail {

// Raised when a linear case b*x + c has a negative slope.
void ThrowNegativeSlope()
{
    KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Case b*x + c with negative slope."));
}

void ThrowConstantPolynomial()
{
    KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Polynomial is constant."));
}

}  // namespace kvra::calibration::detail

namespace kvra::calibration::Transformation {

namespace detail {

// The message names FTMSIndexChecker::UpdatePhysicalConstants. It is thrown as std::logic_error,
// unlike the two std::invalid_argument raisers below.
void ThrowNotPhysicalFTMS()
{
    KVRA_THROW_WITH_STACKTRACE(std::logic_error(
        "kvra::calibration::Transformation::FTMSIndexChecker::UpdatePhysicalConstants(ICalibrationConstantsPhysicalPtr "
        "physConsts): This function can only be used with ICalibrationConstantsPhysicalFTMSPtr objects."));
}

void ThrowNotFunctionalFTMS(const char* operation)
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(std::string("kvra::calibration::Transformation::") + operation +
                                                     ": expected functional constants of type "
                                                     "ICalibrationConstantsFunctionalFTMS."));
}

void ThrowNotPhysicalFTMSFace(const char* operation)
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(std::string("kvra::calibration::Transformation::") + operation +
                                                     ": expected physical constants of type "
                                                     "ICalibrationConstantsPhysicalFTMS."));
}

}  // namespace detail

void RMQuadraticTilt::UpdateFunctionalConstants(const ICalibrationConstantsFunctionalPtr& constants)
{
    // Only quadratic computation constants carry the three coefficients. Anything else throws
    // before any member is touched, so a failed update leaves m_c0 to m_c2 as they were.
    const auto quadratic = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalComputationQuadratic>(constants);
    if (!quadratic) {
        detail::ThrowNotQuadraticComputation();
    }
    m_c0 = quadratic->GetComputationC0();
    m_c1 = quadratic->GetComputationC1();
    m_c2 = quadratic->GetComputationC2();
}

}  // namespace kvra::calibration::Transformation

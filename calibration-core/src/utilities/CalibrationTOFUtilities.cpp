/*
 * Reads and writes the main calibration constants of TOF1 and TOF2 transformators, and converts C1
 * between its stored and computation forms. Each getter or setter fetches the functional constants
 * under the expected family face and throws invalid_argument with a fixed message when the
 * transformer is null or of another family. Setters change the fetched constants and write them
 * back with SetFunctionalConstants. The TOF2 overloads also carry dm, which maps to the constants'
 * computation shift.
 */
#include "calibration/utilities/CalibrationTOFUtilities.h"

#include <stdexcept>

#include "calibration/utilities/TofCoefficient.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {

namespace {

constexpr const char* kTof1GetError =
    "kvra::calibration::CalibrationTOFUtilities::GetMainCalibConstants( \t\t\t\t\tICalibrationTransformatorPtr transformer, double & c0, double & c1, double & c2)\n: calibration transformer is not of type ICalibrationConstantsFunctionalTOF1Ptr";
constexpr const char* kTof2GetError =
    "kvra::calibration::CalibrationTOFUtilities::GetMainCalibConstants(\t\t\t\t\t\t\t\t\t\t\t\tICalibrationTransformatorPtr transformer, double & c0, double & c1, double & c2, double & c3, double & dm)\n: \t\t\t\t\t\t\t\t\t\t\t\tcalibration transformer is not of type ICalibrationConstantsFunctionalTOF2Ptr.";
constexpr const char* kTof1SetError =
    "kvra::calibration::CalibrationTOFUtilities::SetMainCalibConstants(ICalibrationTransformatorPtr transformer, double c0, double c1, double c2)\n: calibration transformer not of type ICalibrationConstantsFunctionalTOF1Ptr.";
constexpr const char* kTof2SetError =
    "kvra::calibration::CalibrationTOFUtilities::SetMainCalibConstants(ICalibrationTransformatorPtr transformer, double c0, double c1, double c2, double c3, double dm)\n: calibration transformer not of type ICalibrationConstantsFunctionalTOF2Ptr.";

/// The transformator's functional constants (a clone) under the family face F; empty when they are missing or of
/// another family.
template <class F>
std::shared_ptr<F> FamilyConstants(const ICalibrationTransformatorPtr& transformer)
{
    // A null transformer gives an empty pointer, so callers report it the same way as a wrong
    // family.
    return transformer ? std::dynamic_pointer_cast<F>(transformer->GetFunctionalConstants()) : std::shared_ptr<F>();
}

}  // namespace

namespace Utilities {

double CalibrationTOFUtilities::ComputationToStoredC1(double value) const
{
    // Both directions call the same ConvertTofC1, so the conversion has to be its own inverse for
    // the pair to round-trip.
    return ConvertTofC1(value);
}

double CalibrationTOFUtilities::StoredToComputationC1(double value) const
{
    return ConvertTofC1(value);
}

void CalibrationTOFUtilities::GetMainCalibConstants(ICalibrationTransformatorPtr transformer, double& c0,
                                                    double& c1, double& c2, double& c3, double& dm) const
{
    // Only the TOF2 face provides C3 and the computation shift, so a TOF1 transformer fails here.
    const auto constants = FamilyConstants<ICalibrationConstantsFunctionalTOF2>(transformer);
    if (!constants) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(kTof2GetError));
    }
    c0 = constants->GetC0();
    c1 = constants->GetC1();
    c2 = constants->GetC2();
    c3 = constants->GetC3();
    // dm is read from the computation shift.
    dm = constants->GetComputationShift();
}

void CalibrationTOFUtilities::GetMainCalibConstants(ICalibrationTransformatorPtr transformer, double& c0,
                                                    double& c1, double& c2) const
{
    const auto constants = FamilyConstants<ICalibrationConstantsFunctionalTOF1>(transformer);
    if (!constants) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(kTof1GetError));
    }
    c0 = constants->GetC0();
    c1 = constants->GetC1();
    c2 = constants->GetC2();
}

void CalibrationTOFUtilities::SetMainCalibConstants(ICalibrationTransformatorPtr transformer, double c0, double c1,
                                                    double c2, double c3, double dm) const
{
    const auto constants = FamilyConstants<ICalibrationConstantsFunctionalTOF2>(transformer);
    if (!constants) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(kTof2SetError));
    }
    constants->SetC0(c0);
    constants->SetC1(c1);
    constants->SetC2(c2);
    constants->SetC3(c3);
    constants->SetComputationShift(dm);
    // The edits land on the object GetFunctionalConstants returned, so writing it back is what
    // makes them reach the transformer.
    transformer->SetFunctionalConstants(constants);
}

void CalibrationTOFUtilities::SetMainCalibConstants(ICalibrationTransformatorPtr transformer, double c0, double c1,
                                                    double c2) const
{
    // TOF1 constants have no C3 or shift, so only three values are written.
    const auto constants = FamilyConstants<ICalibrationConstantsFunctionalTOF1>(transformer);
    if (!constants) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(kTof1SetError));
    }
    constants->SetC0(c0);
    constants->SetC1(c1);
    constants->SetC2(c2);
    transformer->SetFunctionalConstants(constants);
}

}  // namespace Utilities

ICalibrationTOFUtilitiesPtr CreateCalibrationTOFUtilities()
{
    // Each call creates a new instance.
    return std::make_shared<Utilities::CalibrationTOFUtilities>();
}

}  // namespace kvra::calibration

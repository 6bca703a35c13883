/*
 * Implements the two FTMS calibration transformators on a shared template base, which is
 * explicitly instantiated here for the 04 and 15 variants. For binary output, the current object
 * is mapped into an FTMSCalibrationBlock, which is then appended to the blob. The base gets its
 * FTMS view of the held functional constants through a checked cast, which throws when the
 * constants are of another kind. The serialization type id depends on the alternate-type flag of
 * those constants. The 04 variant checks its constant type before writing the blob, and the 15
 * variant writes its constants as space-separated text.
 */
#include "calibration/transformation/ftms/CalibrationTransformatorFTMS.h"

#include <stdexcept>
#include <string>

#include "calibration/CalibrationIdentity.h"
#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"
#include "calibration/transformation/conversion/PXVConversionUtil.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {

namespace Transformation {

namespace {

// Needs the object to be reachable through shared_from_this, because the mapping takes a shared
// pointer to the FTMS interface and not a reference.
void AppendFTMSBlock(const ICalibrationTransformator& self, std::vector<unsigned char>& blob)
{
    using namespace vlqlegacy::CALIBRATION;
    FTMSCalibrationBlock block;
    PXVConversionUtil::MapPXV2TQF(
        block, std::dynamic_pointer_cast<const ICalibrationTransformatorFTMS>(self.shared_from_this()));
    AppendCalibrationBlock(blob, block);
}

}  // namespace

template <class Derived, class RawMassPolicy, class Face>
ICalibrationConstantsFunctionalFTMS& CalibrationTransformatorFTMSBase<Derived, RawMassPolicy, Face>::FunctionalFTMS(
    const char* operation) const
{
    // The raw dynamic_cast gives nullptr both for a null held functional and for one of another
    // kind, so both cases throw, naming the operation that asked.
    auto* ftms = dynamic_cast<ICalibrationConstantsFunctionalFTMS*>(this->HeldFunctional().get());
    if (ftms == nullptr) {
        detail::ThrowNotFunctionalFTMS(operation);
    }
    return *ftms;
}

template <class Derived, class RawMassPolicy, class Face>
unsigned short CalibrationTransformatorFTMSBase<Derived, RawMassPolicy, Face>::GetSerializationTypeId() const
{
    // The alternate flag on the constants chooses between the two FTMS type ids, so the id can
    // differ between objects of the same class.
    return FunctionalFTMS("GetSerializationTypeId").GetAlternateTypeFlag() ? CalibrationTypeIdFTMSAlternate
                                                                           : CalibrationTypeIdFTMS;
}

template <class Derived, class RawMassPolicy, class Face>
void CalibrationTransformatorFTMSBase<Derived, RawMassPolicy, Face>::SerializeToBlob(
    std::vector<unsigned char>& blob) const
{
    AppendFTMSBlock(*this, blob);
}

// Explicit instantiation makes the member definitions in this file available to other translation
// units; each line pairs a derived class with its raw-mass policy and interface face.
template class CalibrationTransformatorFTMSBase<CalibrationTransformatorFTMS04, RMReciprocal<RMLinear<NoSquareRoot>>,
                                                ICalibrationTransformatorFTMS>;
template class CalibrationTransformatorFTMSBase<CalibrationTransformatorFTMS15, RMReciprocal<RMQuadraticTilt>,
                                                ICalibrationTransformatorFTMSQuadratic>;

CalibrationTransformatorFTMS04::CalibrationTransformatorFTMS04(ICalibrationConstantsFunctionalFTMS04Ptr functional,
                                                               ICalibrationConstantsPhysicalFTMSPtr physical)
    : CalibrationTransformatorFTMSBase(std::move(functional), std::move(physical))
{
}

void CalibrationTransformatorFTMS04::SerializeToBlob(std::vector<unsigned char>& blob) const
{
    // Checks that the functional constants are of the 04 type before anything is appended, so a
    // wrong type throws with a stack trace and leaves the blob untouched.
    if (!std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS04>(HeldFunctional())) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
            "CalibrationTransformatorFTMS04::SerializeToBlob: expected functional constants to be of type "
            "ICalibrationConstantsFunctionalFTMS04. Dynamic cast failed."));
    }
    AppendFTMSBlock(*this, blob);
}

void CalibrationTransformatorFTMS04::SerializeDataToString(std::string& text) const
{
    // Two records, each written with the flag false, then a trailing space.
    AppendRecord(text, false);
    AppendRecord(text, false);
    text += ' ';
}

std::string CalibrationTransformatorFTMS04::ToString() const
{
    return DumpFrame<ICalibrationConstantsFunctionalFTMS04, ICalibrationConstantsPhysicalFTMS>(
        "CalibrationTransformatorFTMS04", "\n] \n");
}

CalibrationTransformatorFTMS15::CalibrationTransformatorFTMS15(ICalibrationConstantsFunctionalPtr functional,
                                                               ICalibrationConstantsPhysicalPtr physical)
    : CalibrationTransformatorFTMSBase(std::move(functional), std::move(physical))
{
}

void CalibrationTransformatorFTMS15::SerializeDataToString(std::string& text) const
{
    // Both casts are checked before anything is written, so a failure throws and leaves text
    // unchanged.
    const auto functional = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS1356>(HeldFunctional());
    if (!functional) {
        detail::ThrowNotFunctionalFTMS("CalibrationTransformatorFTMS15::SerializeDataToString");
    }
    const auto physical = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalFTMS>(HeldPhysical());
    if (!physical) {
        detail::ThrowNotPhysicalFTMSFace("CalibrationTransformatorFTMS15::SerializeDataToString");
    }
    auto out = SectionStream();
    // The field order is fixed, and the quadratic flag is printed as 1 or 0. The line ends with
    // two spaces, because a separator comes before the final empty space.
    out << GetStringPrefix() << ' ' << functional->GetAlpha() << ' ' << functional->GetBeta() << ' '
        << functional->GetFreqHigh() << ' ' << (functional->GetQuadraticFlag() ? 1 : 0) << ' ' << physical->GetSize()
        << ' ' << functional->GetCalibMode() << ' ' << functional->GetFTMSRawMode() << ' ' << physical->GetFreqLow()
        << ' ' << physical->GetFreqWidth() << ' ' << ' ';
    // Appends to text rather than replacing it, so the caller may already have written earlier
    // sections.
    text += out.str();
}

std::string CalibrationTransformatorFTMS15::ToString() const
{
    // The concrete 1356 functional type and the physical type are passed to the dump, which closes
    // with the given terminator string.
    return DumpFrame<ICalibrationConstantsFunctionalFTMS1356, ICalibrationConstantsPhysicalFTMS>(
        "CalibrationTransformatorFTMS15", "\n] \n");
}

}  // namespace Transformation

}  // namespace kvra::calibration

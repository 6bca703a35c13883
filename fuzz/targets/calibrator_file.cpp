// The record stream of a "Calibrator.cbx": the whole input is read as the organizer record with everything nested
// in it. Transformators in blob form are refused by a serialization factory that knows none (as a damaged blob
// would be), texts with std::runtime_error. The reader's documented errors are standard exceptions.

#include "fuzz/FuzzTarget.h"
#include "calibration/cbx/CDataFileCalibrationOrganizer.h"
#include "testsupport/CbxBuilder.h"

#include <exception>
#include <stdexcept>

namespace {

using kvra::calibration::ICalibrationTransformatorPtr;

// Serialization factory that never builds a calibration: every blob reads as an empty
// transformator, every text throws, and writing produces nothing. Only the organizer's own record
// parsing is exercised.
class RefusingSerialization : public kvra::calibration::ICalibrationTransformatorFactorySerialization {
public:
    // The class has no state, so a fresh instance is a full clone.
    kvra::calibration::ICloneablePtr Clone() const override { return std::make_shared<RefusingSerialization>(); }
    void SerializeToBlob(ICalibrationTransformatorPtr, std::vector<unsigned char>&) const override {}
    void SerializeReferenceToBlob(ICalibrationTransformatorPtr, std::vector<unsigned char>&, unsigned char,
                                  unsigned char, unsigned char, unsigned char) const override
    {
    }
    void DeserializeReferenceFromBlob(const std::vector<unsigned char>&, ICalibrationTransformatorPtr,
                                      kvra::calibration::IMeasurementModeInfoPtr) const override
    {
    }
    ICalibrationTransformatorPtr DeserializeFromBlob(const std::vector<unsigned char>&) const override { return {}; }
    void SerializeToString(ICalibrationTransformatorPtr, std::string&) const override {}
    ICalibrationTransformatorPtr DeserializeFromString(const std::string&) const override
    {
        throw std::runtime_error("unknown calibration text");
    }
    int GetStringVersionNumberOfStringPrefix(const std::string&) const override { return 0; }
};

}  // namespace

MAROVEX_FUZZ_TARGET(calibrator_file)(const std::uint8_t* data, std::size_t size)
{
    // A new organizer for each input, so nothing read from one input carries into the next.
    kvra::io::CDataFileCalibrationOrganizer organizer(std::make_shared<RefusingSerialization>(), nullptr);
    kvra::binaryio::IHeapBinary stream(data, static_cast<std::uint32_t>(size));
    try {
        organizer.ExtractFromBlob(stream);
        ICalibrationTransformatorPtr calibrator;
        // Runs only after a successful extract, so the lookup works over whatever the stream
        // produced. Errors from either call fall into the single catch below.
        organizer.GetCalibrator(0, 0, 0, calibrator);
    } catch (const std::exception&) {
    }
    return 0;
}

// Unlike the other targets' seeds, these are built without the MAROVEX_FUZZ_REPLAY guard. They are
// bare record streams from RecordBytes, not wrapped by FileBytes as in calibrator_cbx.
MAROVEX_FUZZ_SEEDS(calibrator_file)()
{
    namespace B = testsupport::cbx;
    // The contents do not matter here, because DeserializeFromBlob returns an empty pointer for
    // any bytes.
    const std::vector<unsigned char> blob{'B', 0};
    // One reference entry holds a blob and the other holds the text "V3.0CCalibrator". That text
    // reaches DeserializeFromString and its runtime_error, so both refusal paths appear in the
    // seeds.
    const B::Content references = B::ReferenceCalibrators(
        {0, 2},
        {B::ReferenceEntry({0, 3}, 0, 0, B::TransformatorRecord({1, 0}, blob)),
         B::ReferenceEntry({0, 3}, 1, 0, B::TransformatorRecord({0, 2}, {}, "V3.0CCalibrator"))},
        B::StatusContainer({B::Status({1, 1}, blob), B::Status({1, 2}, blob), B::Status({1, 3}, blob)}));
    // The lock-mass entries cover a blob with its own status, an entry with no blob (nullptr), and
    // a plain blob.
    const B::Content lockMass = B::LockMassManager(
        {1, 1},
        {B::LockMassEntry({1, 1}, &blob, B::Status({1, 3}, blob)), B::LockMassEntry({1, 2}, nullptr),
         B::LockMassEntry({1, 3}, &blob)},
        B::LockMassParameters({0, 3}, B::ReferenceMassList({0, 1})));
    // Organizer versions 1.2, 1.1 and 1.0. Only 1.2 carries the lock-mass content with the final
    // flag set. The other two go through WithManager, with 1 and 0.
    return {
        {"organizer-1.2-everything", B::RecordBytes(B::Organizer(B::Spec({1, 2}, references, lockMass, true)))},
        {"organizer-1.1-multi-manager",
         B::RecordBytes(B::Organizer(B::WithManager(B::Spec({1, 1}, references, lockMass, false), 1)))},
        {"organizer-1.0-single-manager", B::RecordBytes(B::Organizer(B::WithManager(B::Spec({1, 0}), 0)))},
    };
}

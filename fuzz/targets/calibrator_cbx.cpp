// "Calibrator.cbx", the recalibration file beside an analysis, as the program reads it: one input is the file,
// opened by `CalibratorCbxReader` (header words, version, the length of the record stream, the organizer record
// and every record inside it, with the calibration blobs and texts read by the program's own serialization
// factory), then asked for the calibrator of a few spectra in each polarity, as a conversion asks. The record
// stream alone, with a factory that refuses every calibration, is the target calibrator_file.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "calibration/CalibratorCbxReader.h"
#include "calibration/TransformatorFactories.h"
#include "fuzz/FuzzTarget.h"

#if defined(MAROVEX_FUZZ_REPLAY)
#include <vector>

#include "testsupport/CbxBuilder.h"
#endif

namespace {

using kvra::io::CalibratorCbxReader;

const kvra::calibration::ICalibrationTransformatorPtr& OwnCalibration()
{
    static const auto own =
        kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(250.0, 0.5, 1.25, 350000.0, 0.0);
    return own;
}

}  // namespace

MAROVEX_FUZZ_TARGET(calibrator_cbx)(const std::uint8_t* data, std::size_t size)
{
    const std::string path = marovex::fuzz::WriteScratchFile(
        "Calibrator.cbx", std::string_view(reinterpret_cast<const char*>(data), size));
    CalibratorCbxReader reader;
    try {
        if (!reader.open(std::filesystem::path(path))) {
            return 0;
        }
    } catch (const std::runtime_error&) {
        return 0;  // a damaged file: the record layer's errors (BinaryFailure, CACException, ...)
    } catch (const std::logic_error&) {
        return 0;  // and a stored count the stream cannot hold (std::length_error)
    }
    for (const std::uint32_t spectrum : {0u, 1u, 2u, 1000u}) {
        for (const auto polarity : {CalibratorCbxReader::ePositive, CalibratorCbxReader::eNegative,
                                    CalibratorCbxReader::eEither}) {
            auto calibrator = OwnCalibration();
            try {
                (void)reader.getCalibrator(spectrum, polarity, calibrator);
            } catch (const std::runtime_error&) {
            } catch (const std::out_of_range&) {
                // a spectrum beyond the lock-mass calibrations
            }
        }
    }
    return 0;
}

#if defined(MAROVEX_FUZZ_REPLAY)
MAROVEX_FUZZ_SEEDS(calibrator_cbx)()
{
    namespace B = testsupport::cbx;
    const auto serialization = kvra::calibration::createCalibrationTransformatorFactorySerialization();
    const std::vector<unsigned char> tof = B::Blob(serialization, OwnCalibration());
    const std::vector<unsigned char> other = B::Blob(
        serialization,
        kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(250.0, 0.5, 1.5, 351000.0, 0.0));
    const B::Content references = B::ReferenceCalibrators(
        {0, 3},
        {B::ReferenceEntry({0, 3}, 0, 0, B::TransformatorRecord({1, 0}, tof)),
         B::ReferenceEntry({0, 3}, 1, 0, B::TransformatorRecord({1, 0}, other))},
        B::StatusContainer({B::Status({1, 3}, tof)}));
    const B::Content lockMass =
        B::LockMassManager({1, 1}, {B::LockMassEntry({1, 3}, &tof), B::LockMassEntry({1, 3}, &other)},
                           B::LockMassParameters({0, 3}, B::ReferenceMassList({0, 1})));
    return {
        {"reference-calibrators", B::FileBytes(B::RecordBytes(B::Organizer(B::Spec({1, 2}, references))))},
        {"lock-mass-calibrations",
         B::FileBytes(B::RecordBytes(B::Organizer(B::Spec({1, 2}, references, lockMass, true))))},
        {"version-1-header", B::FileBytes({}, 1)},
    };
}
#endif

// A TQF analysis whose spectra carry TOF calibrations of their own, converted by the program with a
// "Calibrator.cbx" beside it: with recalibrated spectra switched on, the m/z values come from the file (the
// reference calibrator's coefficients on each spectrum's own physical constants, or each spectrum's lock-mass
// calibration when the file uses those); switched off, or without the file, from the spectra's own calibrations.

#include "calibration/TransformatorFactories.h"
#include "calibration/cbx/CDataFileCalibrationOrganizer.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "ConverterTestSupport.h"
#include "XmlWriterTestSupport.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "testsupport/CbxBuilder.h"
#include "tqftesting/TqfAnalysisBuilder.h"

namespace KVRA::MRV {
namespace recalibration_conversion_test {

namespace C = kvra::calibration::Constants;
namespace B = testsupport::cbx;
using kvra::calibration::ICalibrationTransformatorPtr;

constexpr std::size_t kSpectra = 3;

// Builds a TOF calibration from functional constants c0 and c1, with the third functional
// coefficient fixed at 0, and physical constants carrying the given time delay.
ICalibrationTransformatorPtr Tof1(double c0, double c1, double timeDelay)
{
    return kvra::calibration::createCalibrationTransformatorFactory()->createTransformator(
        std::make_shared<C::CalibrationConstantsFunctionalTOF1>(c0, c1, 0.0),
        std::make_shared<C::CalibrationConstantsPhysicalTOF>(timeDelay, 1.0));
}

// Reads the whole file as bytes; if the file cannot be opened the stream yields nothing, so the
// result is an empty string and ScanMasses then returns no spectra.
std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The m/z values of every scan of an mzXML document written with 64-bit precision.
std::vector<std::vector<double>> ScanMasses(const std::string& text)
{
    std::vector<std::vector<double>> spectra;
    // `Between` moves `at` past each `<peaks` element it extracts and sets it to npos when none is
    // left, so `at` is checked after the call rather than in the loop condition.
    for (std::size_t at = 0;;) {
        const std::string peaks = TEST::Between(text, "<peaks ", "</peaks>", at);
        if (at == std::string::npos) {
            return spectra;
        }
        // The text after the opening tag's `>` holds interleaved m/z and intensity values, decoded
        // as 64-bit big-endian; only the even indexes are kept, and an unpaired trailing value is
        // dropped by `k + 1 < pairs.size()`.
        const std::vector<double> pairs = TEST::DecodeBigEndianValues(peaks.substr(peaks.find('>') + 1), true);
        std::vector<double> masses;
        for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) {
            masses.push_back(pairs[k]);
        }
        spectra.push_back(masses);
    }
}

class RecalibrationConversionTest : public TEST::SettingsStoreTest {
protected:
    // The serialization factory is registered before the analysis is built, and the same object
    // turns the reference and lock-mass calibrations into the byte blobs that WriteCalibrator
    // embeds.
    void SetUp() override
    {
        // The program stores and reads calibrations with the calibration framework's serialization factory.
        const auto serialization = kvra::calibration::createCalibrationTransformatorFactorySerialization();
        QADO::InternalTransformatorRegistry::SetFactory(serialization);
        // Spectrum i is written with `own[i]` as its calibration, so `own` needs at least kSpectra
        // entries.
        spec = testsupport::SampleTqfRun(kSpectra, 64, [this](std::uint32_t i) { return own[i]; });
        testsupport::TqfAnalysisBuilder(true).Build(analysis.string(), spec);
        referenceBlob = B::Blob(serialization, reference);
        for (const auto& t : lockMass) {
            lockMassBlobs.push_back(B::Blob(serialization, t));
        }
        // 64-bit export is required because ScanMasses decodes the peaks as 64-bit values.
        Store("ExportPrecision64Bit", 1);
    }

    // Writes one reference calibrator wrapping `referenceBlob`, plus one lock-mass entry per blob
    // in `lockMassBlobs` order; `useLockMass` selects which of the two the file tells the program
    // to use.
    void WriteCalibrator(bool useLockMass)
    {
        const B::Content references = B::ReferenceCalibrators(
            {0, 3}, {B::ReferenceEntry({0, 3}, 0, 0, B::TransformatorRecord({1, 0}, referenceBlob))});
        std::vector<B::Content> entries;
        // Entries follow the blob order, which the last test relies on to match lock-mass
        // calibrations to spectrum numbers.
        for (const auto& blob : lockMassBlobs) {
            entries.push_back(B::LockMassEntry({1, 3}, &blob));
        }
        B::WriteFile(analysis / "Calibrator.cbx",
                     B::FileBytes(B::RecordBytes(B::Organizer(
                         B::Spec({1, 2}, references, B::LockMassManager({1, 1}, entries), useLockMass)))));
    }

    // The registry variables point the program at the ini files in the test directory, where
    // `Store` puts its settings; the run must exit with 0 and produce schema-valid mzXML before
    // the masses are read back.
    std::vector<std::vector<double>> Convert(const std::string& name)
    {
        const std::filesystem::path output = dir.Path() / (name + ".mzXML");
        const std::string environment = "MAROVEX_REGISTRY_USER='" + (dir.Path() / "user.ini").string() +
                                        "' MAROVEX_REGISTRY_MACHINE='" + (dir.Path() / "machine.ini").string() + "'";
        const TEST::ProgramRun run =
            TEST::RunExecutable(environment, "-a '" + analysis.string() + "' -mode 0 -o '" + output.string() + "'");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        bool skipped = false;
        EXPECT_EQ(TEST::ValidateWithSchema(output, "mzXML_2_1.xsd", skipped), "") << name;
        return ScanMasses(ReadText(output));
    }

    /// Each spectrum's line positions through `calibrators[i]`.
    std::vector<std::vector<double>> Expected(const std::vector<ICalibrationTransformatorPtr>& calibrators) const
    {
        std::vector<std::vector<double>> masses;
        for (std::size_t i = 0; i < calibrators.size(); ++i) {
            std::vector<double> m;
            calibrators[i]->DIndexToMass(spec.spectra[i].peakPositions, m);
            masses.push_back(m);
        }
        return masses;
    }

    // The tolerance is relative, 1e-9 of the expected value; the finiteness check matters because
    // an infinite expected value would make the tolerance infinite and accept any result.
    static void ExpectMasses(const std::vector<std::vector<double>>& found,
                             const std::vector<std::vector<double>>& expected)
    {
        // A failed ASSERT only leaves this helper, so the size checks stop the index loops from
        // reading past either vector.
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            ASSERT_EQ(found[i].size(), expected[i].size()) << "spectrum " << i;
            for (std::size_t k = 0; k < found[i].size(); ++k) {
                EXPECT_TRUE(std::isfinite(expected[i][k]));
                EXPECT_NEAR(found[i][k], expected[i][k], 1e-9 * std::abs(expected[i][k])) << "spectrum " << i;
            }
        }
    }

    std::filesystem::path analysis = dir.Path() / "sample.tqf.d";
    // The three calibrations differ only in time delay (10, 20, 30), so applying the reference's
    // functional constants to each spectrum's physical constants still yields a different mass
    // list per spectrum.
    const std::vector<ICalibrationTransformatorPtr> own{Tof1(0.0, 1000.0, 10.0), Tof1(0.0, 1000.0, 20.0),
                                                        Tof1(0.0, 1000.0, 30.0)};
    // The reference's own time delay of 0 is never used by the tests, because only its functional
    // constants are combined with each spectrum's physical constants.
    const ICalibrationTransformatorPtr reference = Tof1(0.25, 1010.0, 0.0);
    const std::vector<ICalibrationTransformatorPtr> lockMass{Tof1(0.5, 990.0, 10.0), Tof1(0.75, 995.0, 20.0),
                                                             Tof1(1.0, 1005.0, 30.0)};
    testsupport::TqfAnalysisSpec spec;
    std::vector<unsigned char> referenceBlob;
    std::vector<std::vector<unsigned char>> lockMassBlobs;
};

TEST_F(RecalibrationConversionTest, ReferenceCalibratorOnEachSpectrumsPhysicalConstants)
{
    // With no calibrator file and no stored setting, the output must match the spectra's own
    // calibrations.
    const auto ownMasses = Expected(own);
    ExpectMasses(Convert("without-file"), ownMasses);

    WriteCalibrator(false);
    std::vector<ICalibrationTransformatorPtr> adapted;
    for (const auto& spectrum : own) {
        // Combines the reference's functional constants with this spectrum's physical constants,
        // mirroring what the program is expected to do.
        adapted.push_back(kvra::io::CreateTransformatorFromConstants(reference->GetFunctionalConstants(),
                                                                     spectrum->GetPhysicalConstants()));
    }
    Store("UseRecalibratedSpectra", 1);
    const auto recalibrated = Convert("reference");
    ExpectMasses(recalibrated, Expected(adapted));
    ASSERT_FALSE(recalibrated.empty());
    // Guards against the recalibrated and own masses coinciding, which would let the test pass
    // without any recalibration taking place.
    EXPECT_NE(recalibrated[0][0], ownMasses[0][0]);

    // With the file still present, turning the setting off must bring back the spectra's own
    // calibrations.
    Store("UseRecalibratedSpectra", 0);
    ExpectMasses(Convert("switched-off"), ownMasses);
}

TEST_F(RecalibrationConversionTest, LockMassCalibrationPerSpectrum)
{
    WriteCalibrator(true);
    Store("UseRecalibratedSpectra", 1);
    // Lock-mass entry i applies to spectrum i.
    ExpectMasses(Convert("lock-mass"), Expected(lockMass));
}

// The writer refused the second spectrum (it had no calibration) and used up its number: the file holds a
// lock-mass calibration per number, and each spectrum gets the one of its own number, not of its place in the list.
TEST_F(RecalibrationConversionTest, LockMassCalibrationsFollowTheSpectrumNumbersPastARefusedOne)
{
    // Switches to a fresh analysis directory, so the one SetUp built plays no part in this test.
    analysis = dir.Path() / "refused.tqf.d";
    std::filesystem::create_directories(analysis);
    {
        testsupport::TqfAnalysisSpec first = spec;
        first.spectra.resize(1);
        // The writer is started with only the first spectrum; the remaining spectra are then added
        // one at a time.
        const auto writer = testsupport::TqfAnalysisBuilder(true).Start(analysis.string(), first);
        testsupport::TqfSpectrumSpec refused = spec.spectra[1];
        refused.transformator = nullptr;
        refused.calibrated = false;
        // A spectrum with no transformator and not marked calibrated must be rejected.
        EXPECT_ANY_THROW(testsupport::TqfAnalysisBuilder::AddSpectrum(*writer, refused));
        testsupport::TqfAnalysisBuilder::AddSpectrum(*writer, spec.spectra[1]);  // number 3
        testsupport::TqfAnalysisBuilder::AddSpectrum(*writer, spec.spectra[2]);  // number 4
    }
    // Gives number 2 constants of its own, so a lookup by list position instead of by number would
    // produce detectably different masses.
    const ICalibrationTransformatorPtr ofTheRefused = Tof1(0.6, 980.0, 15.0);
    const std::vector<ICalibrationTransformatorPtr> byNumber{lockMass[0], ofTheRefused, lockMass[1], lockMass[2]};
    // Drops SetUp's three blobs, so that the file holds four lock-mass calibrations, one per
    // number from 1 to 4, and `byNumber[n - 1]` belongs to number n.
    lockMassBlobs.clear();
    for (const auto& t : byNumber) {
        lockMassBlobs.push_back(B::Blob(kvra::calibration::createCalibrationTransformatorFactorySerialization(), t));
    }
    WriteCalibrator(true);
    Store("UseRecalibratedSpectra", 1);
    // The spectra listed are numbers 1, 3 and 4, written from the spectra 0, 1 and 2 of `spec`.
    ExpectMasses(Convert("refused"), Expected({byNumber[0], byNumber[2], byNumber[3]}));
}

}  // namespace recalibration_conversion_test
}  // namespace KVRA::MRV

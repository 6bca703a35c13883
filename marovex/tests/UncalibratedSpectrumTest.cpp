// A spectrum whose calibration does not convert its values to m/z (one bit of a stored constant flipped, a
// recalibration that has no real masses) costs that spectrum alone, converted by the program itself: every other
// spectrum converts in every format with the values of the healthy analysis, the documents count what they hold,
// and one warning line names the spectrum and why; where no spectrum is left, the one error line says why.

#include "calibration/TransformatorFactories.h"
#include "marovex/ConversionDriver.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/CbxBuilder.h"
#include "testsupport/KorinFileSet.h"
#include "tqflib/TqfRecord.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ConvertedDocuments.h"
#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"
#include "SpectrumPieces.h"

#ifdef MAROVEX_EXE

namespace KVRA::MRV {
namespace uncalibrated_spectrum_test {

using namespace testsupport::program_runs;
namespace T = QADO::TQF;
/// The spectra of the sample run: 1 and 4 are MS1 spectra, the others MS2 spectra of the MS1 spectrum before them.
constexpr std::uint32_t kSpectra = 6;
/// The constant c1 of the calibration law t = c0 + sqrt(c1 m) + c2 m of every spectrum; with its sign bit flipped
/// no flight time has a real mass.
constexpr double kC1 = 1.25e6;
const std::string kComplex = "complex valued solution in computation due to invalid calibration constants/value range";

/// A quadratic time-of-flight calibration (c2 is not 0): flight times of `delay` ns + index, constants c1 and c2.
kvra::calibration::ICalibrationTransformatorPtr QuadraticTof(double c1 = kC1, double c2 = 2.0e-3,
                                                             double delay = 10000.0)
{
    return kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(delay, 1.0, 0.0, c1, c2);
}

/// Flips the bits `mask` of byte `byte` of the value `value` stored in the condition record of spectrum `number` in
/// "analysis.tqf", which holds the value once (the copy in the quick-info table stays as it was).
template <class Value>
void FlipInCondition(const std::string& directory, std::uint32_t number, Value value, std::size_t byte, char mask)
{
    const std::string path = directory + "/analysis.tqf";
    std::string bytes = testsupport::ReadTqfFileBytes(path);
    const std::uint64_t record = TEST::RecordOffset(directory, T::kTypeSpectrumCondition, number);
    const auto size = testsupport::TqfValueAt<std::uint32_t>(bytes, record);
    char stored[sizeof value];
    std::memcpy(stored, &value, sizeof value);
    const std::string text(stored, sizeof stored);
    const std::size_t at = bytes.find(text, record);
    ASSERT_LE(at + text.size(), record + size) << "the value is not in the record";
    ASSERT_GE(bytes.find(text, at + 1), record + size) << "the record holds the value twice";
    bytes[at + byte] ^= mask;
    TEST::MakeFile(path, bytes);
}

/// Flips the sign bit of the constant c1 of the calibration of spectrum `number`.
void FlipCalibrationConstant(const std::string& directory, std::uint32_t number)
{
    FlipInCondition(directory, number, kC1, 7, static_cast<char>(0x80));
}

/// Unclosed: no closing tables, side files keep their file end; Abandoned: they lack it too.
enum class State { Closed, Unclosed, Abandoned };

using TEST::Export;
using TEST::kExports;

class UncalibratedSpectrumTest : public ::testing::Test {
protected:
    void SetUp() override { dir.Write("machine.ini", TEST::kMachineStore); }

    ProgramRun Run(const std::string& analysis, const std::string& arguments) const
    {
        return runs.Run(analysis, arguments);
    }

    /// A closed TQF analysis of the sample run, each spectrum calibrated by `calibration(i)`, written by the container
    /// library's writer through the calibration framework's serialization.
    std::string TqfAnalysis(
        const std::string& name,
        const std::function<kvra::calibration::ICalibrationTransformatorPtr(std::uint32_t)>& calibration =
            [](std::uint32_t) { return QuadraticTof(); }) const
    {
        const std::string analysis = dir.MakeDir(name);
        QADO::InternalTransformatorRegistry::SetFactory(
            kvra::calibration::createCalibrationTransformatorFactorySerialization());
        testsupport::TqfAnalysisBuilder(true).Build(analysis, testsupport::SampleTqfRun(kSpectra, 20, calibration));
        QADO::TESTING::InstallTestSerializationFactory();
        return analysis;
    }

    std::map<std::string, TEST::Pieces> Convert(const std::string& input, const std::string& arguments,
                                                const Export* only, ProgramRun& run,
                                                std::map<std::string, std::string>* texts = nullptr) const
    {
        return runs.Convert(input, arguments, only, run, texts);
    }

    void ExpectOnlyItsSpectrumLeftOut(const std::string& healthy, const std::string& damaged,
                                      const std::string& arguments, const Export* e, std::uint32_t number,
                                      const std::vector<std::string>& named) const
    {
        runs.ExpectOnlyItsSpectrumLeftOut(healthy, damaged, arguments, e, number, named);
    }

    TEST::TempDir dir;
    TEST::SpectrumPieceRuns runs{dir};
};

// One bit of one spectrum's calibration constant, in a closed analysis and in unfinished ones, the m/z values
// computed by the converter (the default, which asks for recalibrated spectra and finds no recalibration file) or by
// the module: every format, line and profile spectra and the three documents of -mode 100, writes every other
// spectrum as the healthy analysis's documents hold it, counts what it holds (and the mzXML index and checksum hold),
// and one line names the spectrum.
TEST_F(UncalibratedSpectrumTest, OneDamagedCalibrationConstantCostsOnlyItsSpectrum)
{
    constexpr std::uint32_t kDamaged = 3;
    const std::string healthy = TqfAnalysis("healthy") + "/analysis.tqf";
    const struct {
        const char* name;
        State state;
        bool byModule;  ///< the module computes the m/z values (no recalibrated spectra asked for)
    } states[] = {{"closed", State::Closed, false},
                  {"unclosed", State::Unclosed, false},
                  {"abandoned", State::Abandoned, false},
                  {"closed, m/z values by the module", State::Closed, true}};
    for (const auto& s : states) {
        SCOPED_TRACE(s.name);
        fs::remove(dir.File("user.ini"));
        if (s.byModule) {
            dir.Write("user.ini", "[SOFTWARE\\Tarvel Fennorak\\Marovex]\nUseRecalibratedSpectra=dword:0\n");
        }
        const std::string analysis = TqfAnalysis("damaged" + std::to_string(&s - states));
        if (s.state == State::Abandoned) {
            testsupport::AbandonTqfAcquisition(analysis);
        } else if (s.state == State::Unclosed) {
            testsupport::ForgetTqfClosingTables(analysis);
        }
        FlipCalibrationConstant(analysis, kDamaged);
        const std::string data = analysis + "/analysis.tqf";
        const std::vector<std::string> named = {"WARNING: " + data + ": spectrum 3 whose calibration does not convert "
                                                "the points to m/z (" + kComplex + "): not converted"};
        for (const char* raw : {"0", "1"}) {
            SCOPED_TRACE(std::string("-raw ") + raw);
            for (const Export& e : kExports) {
                SCOPED_TRACE(e.format);
                ExpectOnlyItsSpectrumLeftOut(healthy, data, std::string("-mode ") + e.mode + " -raw " + raw, &e,
                                             kDamaged, named);
            }
        }
        // The three documents of one run: the spectrum is named once.
        ExpectOnlyItsSpectrumLeftOut(healthy, data, "-mode 100", nullptr, kDamaged, named);
    }
}

// A spectrum whose calibration does not convert its values counts as left out for the MS(n) spectra after it: the
// MS1 spectrum 4 lost, its MS2 spectra 5 and 6 name no other spectrum as their parent (spectrum 1, the MS1 spectrum
// written last, is not theirs) and take no other spectrum's intensity, in the XML formats that look for a parent
// among the spectra before (mzData looks for the spectrum whose base peak is the precursor's m/z, none here).
TEST_F(UncalibratedSpectrumTest, TheMSnSpectraAfterALostSpectrumNameNoOtherParent)
{
    const std::string healthy = TqfAnalysis("healthy") + "/analysis.tqf";
    const std::string analysis = TqfAnalysis("ms1-damaged");
    FlipCalibrationConstant(analysis, 4);
    const std::string data = analysis + "/analysis.tqf";
    const std::vector<std::string> named = {
        "WARNING: " + data + ": spectrum 4 whose calibration does not convert the points to m/z (" + kComplex +
            "): not converted",
        "WARNING: spectra 5, 6 of analysis.tqf follow a spectrum that is not converted, which may have been their "
        "parent: they are written without a parent spectrum"};
    for (const Export& e : {kExports[0], kExports[2]}) {
        SCOPED_TRACE(e.format);
        const std::string arguments = std::string("-mode ") + e.mode;
        std::map<std::string, std::string> healthyTexts;
        std::map<std::string, std::string> texts;
        ProgramRun expected;
        Convert(healthy, arguments, &e, expected, &healthyTexts);
        ASSERT_EQ(expected.exitCode, 0) << expected.output;
        ProgramRun run;
        Convert(data, arguments, &e, run, &texts);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(TEST::ConversionWarnings(run.output), named) << run.output;
        const std::string& text = texts[e.format];
        // The points of every spectrum but 4 as the healthy document holds them.
        const auto points = [&](const std::string& document) {
            const std::vector<TEST::Points> all =
                e.format == std::string("mzXML") ? TEST::MzXmlPoints(document) : TEST::MzMLPoints(document);
            std::vector<std::pair<std::vector<double>, std::vector<double>>> values;
            for (const TEST::Points& p : all) {
                values.emplace_back(p.masses, p.intensities);
            }
            return values;
        };
        auto whole = points(healthyTexts[e.format]);
        ASSERT_EQ(whole.size(), kSpectra);
        whole.erase(whole.begin() + 3);
        EXPECT_EQ(points(text), whole);
        // No precursor names a parent or takes its intensity.
        if (e.format == std::string("mzXML")) {
            EXPECT_EQ(TEST::CountOf(text, "precursorIntensity=\"-1.0\""), 2u) << text;
        } else {
            EXPECT_EQ(TEST::CountOf(text, "spectrumRef="), 2u) << text;
            EXPECT_EQ(TEST::CountOf(text, "MS:1001141"), 2u) << text;
        }
    }
}

// The recalibration in "Calibrator.cbx" of one spectrum has no real masses, or has none for its precursor m/z: that
// spectrum is left out of every format and named by the file, the other spectra convert recalibrated; where the
// file's recalibration converts no spectrum, every format fails with error 9, whose one line names the file and the
// spectra, and leaves no document.
TEST_F(UncalibratedSpectrumTest, ARecalibrationThatDoesNotConvertCostsItsSpectra)
{
    namespace B = testsupport::cbx;
    const auto serialization = kvra::calibration::createCalibrationTransformatorFactorySerialization();
    const std::vector<unsigned char> good = B::Blob(serialization, QuadraticTof(1.26e6));
    const std::vector<unsigned char> none = B::Blob(serialization, QuadraticTof(-kC1));
    const std::vector<unsigned char> shortRange = B::Blob(serialization, QuadraticTof(kC1, -19.8));
    // Lock-mass calibrations for the six spectra, in order; `bad` those without real masses, `shortOnes` those whose
    // m/z values end some 100 points after the first point (c2 far below 0).
    const auto recalibration = [&](const std::string& analysis, const std::vector<std::uint32_t>& bad,
                                   const std::vector<std::uint32_t>& shortOnes = {}) {
        const auto among = [](const std::vector<std::uint32_t>& numbers, std::uint32_t number) {
            return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
        };
        std::vector<B::Content> entries;
        for (std::uint32_t number = 1; number <= kSpectra; ++number) {
            entries.push_back(B::LockMassEntry(
                {1, 3}, among(bad, number) ? &none : among(shortOnes, number) ? &shortRange : &good));
        }
        B::WriteFile(analysis + "/Calibrator.cbx",
                     B::FileBytes(B::RecordBytes(B::Organizer(B::Spec({1, 2}, {}, B::LockMassManager({1, 1}, entries),
                                                                       true)))));
        return analysis + "/Calibrator.cbx";
    };
    const std::string healthy = TqfAnalysis("recalibrated");
    recalibration(healthy, {});
    constexpr std::uint32_t kDamaged = 3;
    const std::string analysis = TqfAnalysis("recalibrated-one");
    const std::string file = recalibration(analysis, {kDamaged});
    const std::vector<std::string> named = {"WARNING: " + file +
                                            ": spectrum 3 whose recalibration in this file does not convert the points "
                                            "to m/z (" + kComplex + "): not converted"};
    for (const Export& e : kExports) {
        SCOPED_TRACE(e.format);
        ExpectOnlyItsSpectrumLeftOut(healthy, analysis, std::string("-mode ") + e.mode, &e, kDamaged, named);
    }

    // Spectrum 3 is calibrated with a delay 100 ns shorter than the others: its precursor, a peak of spectrum 1, lies
    // at its point 114. A recalibration whose m/z values end some 100 points after the first converts the points of
    // spectrum 3 but not its precursor. Only mzXML writes recalibrated precursors.
    const auto shorterDelay = [](std::uint32_t i) { return QuadraticTof(kC1, 2.0e-3, i == 2 ? 9900.0 : 10000.0); };
    const std::string wholePrecursor = TqfAnalysis("precursor", shorterDelay);
    recalibration(wholePrecursor, {}, {});
    const std::string precursor = TqfAnalysis("precursor-not-recalibrated", shorterDelay);
    recalibration(precursor, {}, {kDamaged});
    ExpectOnlyItsSpectrumLeftOut(wholePrecursor + "/analysis.tqf", precursor + "/analysis.tqf", "-mode 0",
                                 &kExports[0], kDamaged,
                                 {"WARNING: " + precursor + "/Calibrator.cbx: spectrum 3 whose recalibration in this "
                                  "file does not convert the precursor m/z (" + kComplex + "): not converted"});

    const std::string nothing = TqfAnalysis("recalibrated-none");
    const std::string all = recalibration(nothing, {1, 2, 3, 4, 5, 6});
    for (const char* mode : {"0", "1", "2", "3", "4", "100"}) {
        SCOPED_TRACE(std::string("-mode ") + mode);
        runs.ExpectNothingWritten(nothing, std::string("-mode ") + mode,
                                  all + ": spectra 1, 2, 3, 4, 5, 6 whose recalibration in this file does not convert "
                                        "the points to m/z (" + kComplex + "): not converted");
    }
}

// A KORIN set of two spectra whose first spectrum's calibration constants give no real masses: the second converts,
// the first is named, in every format.
TEST_F(UncalibratedSpectrumTest, AKorinSpectrumWhoseCalibrationDoesNotConvertIsLeftOut)
{
    const auto set = [&](const std::string& name, const std::string& ml3) {
        const fs::path first = dir.Path() / name / "run" / "1";
        const fs::path second = first / "2";
        TEST::BuildProgramKorinSpectrum(second);
        std::vector<std::pair<std::string, std::string>> parameters = TEST::KorinTofParameters();
        for (auto& [key, value] : parameters) {
            if (key == "ML3") {
                value = ml3;
            }
        }
        testsupport::KorinSpectrumDirectory(first)
            .Marker("TOF")
            .Mpars(parameters)
            .Zpars({{"SI", "4"}, {"BYTORDP", "0"}, {"NC_proc", "0"}})
            .Trn(TEST::kFourPoints)
            .K1(TEST::kFourPoints);
        return (dir.Path() / name).string();
    };
    const std::string healthy = set("korin", "7");
    const std::string damaged = set("korin-damaged", "-7e12");
    const std::vector<std::string> named = {"WARNING: " + damaged +
                                            ": spectrum 1 whose calibration does not convert the points to m/z (" +
                                            kComplex + "): not converted"};
    for (const Export& e : kExports) {
        SCOPED_TRACE(e.format);
        ExpectOnlyItsSpectrumLeftOut(healthy, damaged, std::string("-mode ") + e.mode + " -raw 1", &e, 1, named);
    }
}

// A KORIN set of three spectra whose third, a DRIM segment spectrum, has a calibration its files cannot make: the
// calibration file its "DRIMCal" names is not there (a path of the acquisition computer, or a name beside its
// "mpars"), the file holds a classic PSD calibration, or its "mpars" lacks the constant DW. In every format the first
// two spectra convert as the healthy set's, and one line names the third with its folder and why.
TEST_F(UncalibratedSpectrumTest, AKorinSpectrumWhoseCalibrationCannotBeMadeIsLeftOutNamingWhy)
{
    // `named`: what "DRIMCal" holds; `drop`: a parameter the third spectrum's "mpars" lacks; `file`, `text`: a file
    // written beside it.
    const auto set = [&](const std::string& name, const std::string& named, const std::string& drop = {},
                         const std::string& file = "drim.xml",
                         const std::string& text = testsupport::DrimCalibrationDocument()) {
        const fs::path first = dir.Path() / name / "run" / "1";
        TEST::BuildProgramKorinSpectrum(first);
        TEST::BuildProgramKorinSpectrum(first / "2");
        TEST::BuildProgramKorinSpectrum(first / "3");
        std::vector<std::pair<std::string, std::string>> parameters;
        for (const auto& parameter : TEST::KorinTofParameters()) {
            if (parameter.first != drop) {
                parameters.push_back(parameter.first == "SPType" ? std::make_pair(parameter.first, std::string("3"))
                                                                 : parameter);
            }
        }
        parameters.insert(parameters.end(),
                          {{"RefFull", "20000"}, {"Urefl", "15000"}, {"Parent", "1500"}, {"DRIMCal", named}});
        testsupport::KorinSpectrumDirectory(first / "3").Mpars(parameters);
        if (!file.empty()) {
            TEST::MakeFile(first / "3" / file, text);
        }
        return (dir.Path() / name).string();
    };
    const std::string healthy = set("korin", "<drim.xml>");
    const auto third = [](const std::string& tree) { return tree + "/run/1/3"; };
    const struct {
        const char* name;
        std::string analysis;
        std::string why;
    } cases[] = {
        {"absolute", set("korin-absolute", "</instrument/calibrations/drim.xml>", {}, {}),
         " whose calibration file /instrument/calibrations/drim.xml, which " + third(dir.Path() / "korin-absolute") +
             "/mpars names (DRIMCal), is not there: not converted"},
        {"relative", set("korin-relative", "<drim.xml>", {}, {}),
         " whose calibration file " + third(dir.Path() / "korin-relative") + "/drim.xml, which " +
             third(dir.Path() / "korin-relative") + "/mpars names (DRIMCal), is not there: not converted"},
        {"classic", set("korin-classic", "<drim.psd>", {}, "drim.psd", "PSD 20000 2 1.5 2.5 0 0 15000\n"),
         " whose calibration file " + third(dir.Path() / "korin-classic") + "/drim.psd, which " +
             third(dir.Path() / "korin-classic") +
             "/mpars names (DRIMCal), holds a classic PSD calibration, which is not supported: not converted"},
        {"without DW", set("korin-dw", "<drim.xml>", "DW"),
         " without the calibration constant DW (TOF drim) in " + third(dir.Path() / "korin-dw") +
             "/mpars: not converted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> named = {"WARNING: " + third(c.analysis) + ": spectrum 3" + c.why};
        for (const Export& e : kExports) {
            SCOPED_TRACE(e.format);
            ExpectOnlyItsSpectrumLeftOut(healthy, c.analysis, std::string("-mode ") + e.mode + " -raw 1", &e, 3, named);
        }
    }

    // Where no spectrum is left, the one error line names them all.
    const std::string none = dir.MakeDir("korin-none");
    for (const char* spectrum : {"1", "1/2"}) {
        testsupport::KorinSpectrumDirectory(fs::path(none) / "run" / spectrum)
            .Marker("TOF")
            .Mpars({{"SPType", "0"}, {"TD", "4"}, {"BYTORDA", "0"}, {"NC", "0"}, {"DELAY", "10"}, {"ML1", "5"},
                    {"ML2", "6"}, {"ML3", "7"}})
            .Zpars({{"SI", "4"}, {"BYTORDP", "0"}, {"NC_proc", "0"}})
            .Trn(TEST::kFourPoints)
            .K1(TEST::kFourPoints);
    }
    runs.ExpectNothingWritten(none, "-mode 0 -raw 1",
                              none + "/run/1: spectrum 1 without the calibration constant DW (TOF linear/reflector) in " +
                                  none + "/run/1/mpars: not converted; " + none +
                                  "/run/1/2: spectrum 2 without the calibration constant DW (TOF linear/reflector) "
                                  "in " + none + "/run/1/2/mpars: not converted");
}

}  // namespace uncalibrated_spectrum_test
}  // namespace KVRA::MRV

#endif

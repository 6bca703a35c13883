// A spectrum whose calibration does not convert its values to m/z (one bit of a stored constant flipped, a
// recalibration that has no real masses) costs that spectrum alone, converted by the program itself: every other
// spectrum converts in every format with the values of the healthy analysis, the documents count what they hold,
// and one warning line names the spectrum and why; where no spectrum is left, the one error line says why.

#include "calibration/TransformatorFactories.h"
#include "marovex/ConversionDriver.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "plaxtesting/ZekAnalysisBuilder.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/CbxBuilder.h"
#include "testsupport/KorinFileSet.h"
#include "testsupport/Unprivileged.h"
#include "tqflib/TqfRecord.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ConvertedDocuments.h"
#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"
#include "SpectrumExtracts.h"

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

/// An ion-trap calibration: raw masses (`begin` + index) / `perRawMass`, which are the m/z values.
kvra::calibration::ICalibrationTransformatorPtr IonTrap(double begin, double perRawMass)
{
    return kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTrap(begin, perRawMass);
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

    std::map<std::string, TEST::Extracts> Convert(const std::string& input, const std::string& arguments,
                                                const Export* only, ProgramRun& run,
                                                std::map<std::string, std::string>* texts = nullptr) const
    {
        return runs.Convert(input, arguments, only, run, texts);
    }

    /// A damaged analysis and the warnings its conversion must say.
    struct Damaged {
        std::string analysis;
        std::vector<std::string> named;
    };

    /// Converts `healthy` and each of `damaged` alike by `arguments` (the export `e`, or every document of -mode 100
    /// without one): the program succeeds and says exactly the warnings named, and the documents of the damaged
    /// analysis hold the extracts of those of `healthy` but that of spectrum `number` (SpectrumExtractRuns::ExpectLeftOut).
    void ExpectOnlyItsSpectrumLeftOut(const std::string& healthy, const std::vector<Damaged>& damaged,
                                      const std::string& arguments, const Export* e, std::uint32_t number) const
    {
        ProgramRun expected;
        const auto whole = Convert(healthy, arguments, e, expected);
        ASSERT_EQ(expected.exitCode, 0) << expected.output;
        for (const Damaged& d : damaged) {
            SCOPED_TRACE(d.analysis);
            runs.ExpectLeftOut(whole, d.analysis, arguments, e, {number},
                               [&](const std::vector<std::string>& warnings, const std::string& output) {
                                   EXPECT_EQ(warnings, d.named) << output;
                               });
        }
    }

    /// A KORIN set of three spectra in `base`/`name` whose third, a DRIM segment spectrum, names `named` in its
    /// "DRIMCal" (as the file holds it); without its parameter `drop`; with `text` written beside its "mpars" as `file`
    /// (none when that is empty). Its path.
    static std::string DrimSet(const fs::path& base, const std::string& name, const std::string& named,
                               const std::string& drop = {}, const std::string& file = "drim.xml",
                               const std::string& text = testsupport::DrimCalibrationDocument())
    {
        const fs::path first = base / name / "run" / "1";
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
        return (base / name).string();
    }

    void ExpectOnlyItsSpectrumLeftOut(const std::string& healthy, const std::string& damaged,
                                      const std::string& arguments, const Export* e, std::uint32_t number,
                                      const std::vector<std::string>& named) const
    {
        runs.ExpectOnlyItsSpectrumLeftOut(healthy, damaged, arguments, e, number, named);
    }

    TEST::TempDir dir;
    TEST::SpectrumExtractRuns runs{dir};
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

// A ZEK analysis whose second spectrum's scan block stores the calibration constant 0 (its raw masses divided by 0: no
// number, then infinite m/z) or -16 (negative m/z), the store's digests those of its bytes: in every format and the
// three documents of -mode 100 its profile is left out and named, the other profiles written as the healthy
// analysis's. Its line spectrum, whose positions the calibration keeps whatever its constant, converts as the
// healthy one, also where the line block stores the same constant.
TEST_F(UncalibratedSpectrumTest, AZekSpectrumWhoseStoredConstantGivesNoMzIsLeftOut)
{
    const auto zek = [&](const std::string& name, std::int32_t constant) {
        testsupport::dorvel::ZekAnalysis analysis = testsupport::dorvel::SampleZekAnalysis();
        if (constant != 2) {
            const float lineConstant = static_cast<float>(constant);
            std::memcpy(analysis.scanBlocks.at(1).second.data() + 72, &constant, sizeof constant);
            std::memcpy(analysis.lineBlocks.at(1).second.data() + 68, &lineConstant, sizeof lineConstant);
        }
        return analysis.WriteTo(dir.MakeDir(name));
    };
    const std::string healthy = zek("zek", 2);
    std::vector<Damaged> damaged;
    for (const auto& [constant, why] : {std::pair<std::int32_t, const char*>{0, "is not a number"},
                                        std::pair<std::int32_t, const char*>{-16, "is -6.25, below 0, and none is above 0"}}) {
        const std::string analysis = zek("zek" + std::to_string(constant), constant);
        damaged.push_back({analysis,
                           {"WARNING: " + analysis +
                            ": spectrum 2 whose calibration does not convert the points to m/z (the m/z of point 1 of "
                            "10 " + why + "): not converted"}});
    }
    for (const Export& e : kExports) {
        SCOPED_TRACE(e.format);
        ExpectOnlyItsSpectrumLeftOut(healthy, damaged, std::string("-mode ") + e.mode + " -raw 1", &e, 2);
    }
    ExpectOnlyItsSpectrumLeftOut(healthy, damaged, "-mode 100 -raw 1", nullptr, 2);

    // The line spectra, in the three documents of one run.
    ProgramRun expected;
    const auto lines = Convert(healthy, "-mode 100", nullptr, expected);
    ASSERT_EQ(expected.exitCode, 0) << expected.output;
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& [format, extracts] : lines) {
        EXPECT_EQ(extracts.size(), 3u) << format;
    }
    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.analysis);
        ProgramRun run;
        EXPECT_EQ(Convert(d.analysis, "-mode 100", nullptr, run), lines);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(TEST::ConversionWarnings(run.output), std::vector<std::string>()) << run.output;
    }
}

// Values that are no m/z cost their spectrum whichever calibration gives them, named by its file: a TQF spectrum whose
// own ion-trap calibration divides by 0, converted by the converter (the default) and by the module, and the
// recalibration of one spectrum in "Calibrator.cbx" that does so; a recalibration that gives the points m/z values
// but the precursor of spectrum 3, which lies before them, a negative one.
TEST_F(UncalibratedSpectrumTest, NoRealMzCostsTheSpectrumWhicheverCalibrationGivesIt)
{
    constexpr std::uint32_t kDamaged = 3;
    const std::string healthy = TqfAnalysis("healthy") + "/analysis.tqf";
    const std::string own = TqfAnalysis("own", [](std::uint32_t i) {
        return i == kDamaged - 1 ? IonTrap(100.0, 0.0) : QuadraticTof();
    }) + "/analysis.tqf";
    const std::vector<std::string> named = {"WARNING: " + own +
                                            ": spectrum 3 whose calibration does not convert the points to m/z (the "
                                            "m/z of point 1 of 20 is not a number): not converted"};
    for (const bool byModule : {false, true}) {
        SCOPED_TRACE(byModule ? "m/z values by the module" : "m/z values by the converter");
        fs::remove(dir.File("user.ini"));
        if (byModule) {
            dir.Write("user.ini", "[SOFTWARE\\Tarvel Fennorak\\Marovex]\nUseRecalibratedSpectra=dword:0\n");
        }
        for (const Export& e : {kExports[0], kExports[4]}) {
            SCOPED_TRACE(e.format);
            ExpectOnlyItsSpectrumLeftOut(healthy, own, std::string("-mode ") + e.mode + " -raw 1", &e, kDamaged,
                                         named);
        }
    }
    fs::remove(dir.File("user.ini"));

    namespace B = testsupport::cbx;
    const auto serialization = kvra::calibration::createCalibrationTransformatorFactorySerialization();
    const std::vector<unsigned char> good = B::Blob(serialization, QuadraticTof(1.26e6));
    // Recalibrations of the six spectra of `analysis`, in order, `third` that of spectrum 3.
    const auto recalibration = [&](const std::string& analysis, const std::vector<unsigned char>& third) {
        std::vector<B::Content> entries;
        for (std::uint32_t number = 1; number <= kSpectra; ++number) {
            entries.push_back(B::LockMassEntry({1, 3}, number == kDamaged ? &third : &good));
        }
        B::WriteFile(analysis + "/Calibrator.cbx",
                     B::FileBytes(B::RecordBytes(B::Organizer(B::Spec({1, 2}, {}, B::LockMassManager({1, 1}, entries),
                                                                       true)))));
    };
    const std::string whole = TqfAnalysis("recalibrated");
    recalibration(whole, good);
    const std::string divided = TqfAnalysis("recalibrated-by-0");
    recalibration(divided, B::Blob(serialization, IonTrap(100.0, 0.0)));
    // Its three line peaks, at index positions above 0.
    ExpectOnlyItsSpectrumLeftOut(whole, divided, "-mode 2", &kExports[2], kDamaged,
                                 {"WARNING: " + divided +
                                  "/Calibrator.cbx: spectrum 3 whose recalibration in this file does not convert the "
                                  "points to m/z (the m/z of point 1 of 3 is infinite): not converted"});
    // Spectrum 3 calibrated with a delay 100 ns shorter than the others, its precursor at its point 114 (as above): the
    // recalibration's raw masses 50 - index give its 20 points 50 down to 31, its precursor a negative m/z. Only mzXML
    // writes recalibrated precursors.
    const auto shorterDelay = [](std::uint32_t i) { return QuadraticTof(kC1, 2.0e-3, i == 2 ? 9900.0 : 10000.0); };
    const std::string wholePrecursor = TqfAnalysis("precursor", shorterDelay);
    recalibration(wholePrecursor, good);
    const std::string negative = TqfAnalysis("precursor-negative", shorterDelay);
    recalibration(negative, B::Blob(serialization, IonTrap(-50.0, -1.0)));
    ExpectOnlyItsSpectrumLeftOut(wholePrecursor + "/analysis.tqf", negative + "/analysis.tqf", "-mode 0",
                                 &kExports[0], kDamaged,
                                 {"WARNING: " + negative + "/Calibrator.cbx: spectrum 3 whose recalibration in this "
                                  "file does not convert the precursor m/z (the m/z is -64.3999, below 0): not "
                                  "converted"});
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
    const auto set = [&](const std::string& name, const std::string& named, const std::string& drop = {},
                         const std::string& file = "drim.xml",
                         const std::string& text = testsupport::DrimCalibrationDocument()) {
        return DrimSet(dir.Path(), name, named, drop, file, text);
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

// A KORIN set of three spectra whose third, a DRIM segment spectrum, names in its "DRIMCal" a calibration file that
// does not read: it is named with what the one open of the file, its descriptor or its read found (the file is never
// asked for by its name again), and the first two spectra convert as the healthy set's: a FIFO, a folder or a device
// in its place, a file larger than the bound of 16 MiB (sparse), a file that holds no DRIM calibration, a relative
// name that leads out of the analysis folder, and a file the converting account may not read. Both kinds of file
// (a DRIM document, a classic ".psd" table) are read from what that one open read.
TEST_F(UncalibratedSpectrumTest, AKorinSpectrumWhoseCalibrationFileDoesNotReadIsNamedWithWhatItsOpenFound)
{
    const std::string healthy = DrimSet(dir.Path(), "korin", "<drim.xml>");
    const auto third = [](const std::string& tree) { return tree + "/run/1/3"; };
    const auto fileOf = [&](const std::string& tree) { return third(tree) + "/drim.xml"; };
    const auto naming = [&](const std::string& tree, const std::string& file) {
        return " whose calibration file " + file + ", which " + third(tree) + "/mpars names (DRIMCal), ";
    };
    const std::string fifo = DrimSet(dir.Path(), "korin-fifo", "<drim.xml>", {}, {});
    ASSERT_EQ(::mkfifo(fileOf(fifo).c_str(), 0600), 0);
    const std::string folder = DrimSet(dir.Path(), "korin-folder", "<drim.xml>", {}, {});
    fs::create_directories(fileOf(folder));
    const std::string device = DrimSet(dir.Path(), "korin-device", "</dev/zero>", {}, {});
    const std::string large = DrimSet(dir.Path(), "korin-large", "<drim.xml>");
    fs::resize_file(fileOf(large), 16 * 1024 * 1024 + 1);
    const std::string huge = DrimSet(dir.Path(), "korin-huge", "<drim.psd>", {}, "drim.psd", "PSD 20000\n");
    fs::resize_file(third(huge) + "/drim.psd", 2ULL * 1024 * 1024 * 1024);
    const std::string other = DrimSet(dir.Path(), "korin-other", "<drim.xml>", {}, "drim.xml", "<DRIMCalib/>");
    // The set is named by its folder, two above the spectrum's: a calibration file beside that folder.
    const std::string out = DrimSet(dir.Path(), "korin-out", "<../../../../drim.xml>", {}, {});
    TEST::MakeFile(dir.Path() / "drim.xml", testsupport::DrimCalibrationDocument());
    const struct {
        const char* name;
        std::string analysis;
        std::string why;
    } cases[] = {
        {"FIFO", fifo, naming(fifo, fileOf(fifo)) + "is a FIFO, not a regular file"},
        {"folder", folder, naming(folder, fileOf(folder)) + "is a folder, not a file"},
        {"device", device, naming(device, "/dev/zero") + "is a device, not a regular file"},
        {"too large", large, naming(large, fileOf(large)) + "is larger than 16777216 bytes"},
        {"2 GB", huge, naming(huge, third(huge) + "/drim.psd") + "is larger than 16777216 bytes"},
        {"no DRIM calibration", other,
         naming(other, fileOf(other)) + "holds no DRIM calibration for its RefFull= 20000"},
        {"out of the folder", out,
         naming(out, third(out) + "/../../../../drim.xml") + "leads out of the analysis folder"},
    };
    const Export csv = kExports[4];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectOnlyItsSpectrumLeftOut(healthy, c.analysis, "-mode 4 -raw 1", &csv, 3,
                                     {"WARNING: " + third(c.analysis) + ": spectrum 3" + c.why + ": not converted"});
    }

    // A file the converting account may not read (mode 0, which binds any account but root's): run as an account
    // without privileges, in folders of its own.
    testsupport::RunUnprivileged([&] {
        const TEST::TempDir own;
        own.Write("machine.ini", TEST::kMachineStore);
        const std::string whole = DrimSet(own.Path(), "korin", "<drim.xml>");
        const std::string unreadable = DrimSet(own.Path(), "korin-unreadable", "<drim.xml>");
        ASSERT_EQ(::chmod(fileOf(unreadable).c_str(), 0), 0);
        const auto convert = [&](const std::string& analysis, ProgramRun& run) {
            const std::string to = own.MakeDir(fs::path(analysis).filename().string() + "-out");
            run = TEST::RunExecutable("MAROVEX_REGISTRY_USER='" + own.File("user.ini") +
                                          "' MAROVEX_REGISTRY_MACHINE='" + own.File("machine.ini") + "'",
                                      "-a '" + analysis + "' -mode 4 -raw 1 -o '" + to + "/run'", kTimeLimitSeconds);
            return TEST::DirectoryListing(to);
        };
        ProgramRun run;
        auto expected = convert(whole, run);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_EQ(expected.size(), 3u) << run.output;
        expected.erase(std::prev(expected.end()));
        const auto written = convert(unreadable, run);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(written == expected) << run.output;
        EXPECT_EQ(TEST::ConversionWarnings(run.output),
                  std::vector<std::string>{"WARNING: " + third(unreadable) + ": spectrum 3" +
                                           naming(unreadable, fileOf(unreadable)) +
                                           "cannot be opened: Permission denied: not converted"})
            << run.output;
    });
}

}  // namespace uncalibrated_spectrum_test
}  // namespace KVRA::MRV

#endif

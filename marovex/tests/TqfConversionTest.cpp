// TQF analyses written by the container library's writer (MS1 and MS2 spectra, each with its own calibration),
// converted end to end in every export mode, with and without "-raw 1": by the program body with calibrations
// stored through the test serialization factory, and by the program itself with time-of-flight calibrations
// stored through the calibration framework's serialization factory that it registers at start-up. Every spectrum
// arrives, the XML files pass their schemas, profile m/z are the transformators' IndexToMass of the point indices
// and line m/z their DIndexToMass of the peak positions, and the retention times are kept. The program also
// converts every spectrum of an analysis whose writer refused one spectrum (or its first hundred), of a closed
// analysis whose side files, "calib.bin" or "Calibrator.cbx" were damaged, and of an acquisition that stopped
// without closing its analysis, with a damaged index entry or side files it cannot repair; what it leaves out it
// names in a warning on the console.

#include "calibration/TransformatorFactories.h"
#include "marovex/MzMLWriter.h"
#include "marovex/OutputNaming.h"
#include "marovex/WriterCommon.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ConvertedDocuments.h"
#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "XmlWriterTestSupport.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadohelper/FormatDetection.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/TestOpeners.h"
#include "qadotesting/TestSerializationFactory.h"
#include "qadotqf/TqfModule.h"
#include "testsupport/QADOLogCapture.h"
#include "tqflib/TqfAnalysisIndex.h"
#include "tqflib/TqfFileHelper.h"
#include "tqftesting/TqfAnalysisBuilder.h"

namespace KVRA::MRV {
namespace tqf_conversion_test {

using QADO::TESTING::LinearTestTransformator;
using TEST::Points;
using testsupport::TqfAnalysisSpec;
using testsupport::TqfSpectrumSpec;
using CalibrationOf = std::function<kvra::calibration::ICalibrationTransformatorPtr(const TqfSpectrumSpec&)>;
/// Runs a conversion of the analysis with further arguments; the exit code.
using Runner = std::function<int(const std::string& arguments)>;

/// Six spectra, MS2 every second one, 1.5 s apart, each with its own linear calibration.
TqfAnalysisSpec LinearSample()
{
    TqfAnalysisSpec spec;
    spec.spectra.clear();
    for (int i = 0; i < 6; ++i) {
        TqfSpectrumSpec spectrum;
        spectrum.ticks = static_cast<std::uint64_t>(i + 1) * 1500000;
        spectrum.calibrationA = 100.0 + 10.0 * i;
        spectrum.calibrationB = 0.25 + 0.125 * i;
        spectrum.intensities = {1.0F + i, 5.0F, 2.5F, 8.0F + i, 3.0F};
        spectrum.peakPositions = {1.25 + 0.5 * i, 3.75};
        spectrum.peakIntensities = {5.0 + i, 8.0};
        if (i % 2 == 1) {
            spectrum.parentMasses = {static_cast<float>(400.5 + i)};
        }
        spec.spectra.push_back(spectrum);
    }
    return spec;
}

/// The points of the spectra of `spec` at float precision: profile m/z from IndexToMass of the point indices, line
/// m/z from DIndexToMass of the peak positions, each through the spectrum's calibration.
std::vector<Points> ExpectedPoints(const TqfAnalysisSpec& spec, bool profile, const CalibrationOf& calibrationOf)
{
    std::vector<Points> spectra;
    for (const auto& spectrum : spec.spectra) {
        const auto transformator = calibrationOf(spectrum);
        Points points;
        if (profile) {
            for (std::size_t p = 0; p < spectrum.intensities.size(); ++p) {
                points.masses.push_back(transformator->IndexToMass(static_cast<int>(p)));
                points.intensities.push_back(spectrum.intensities[p]);
            }
        } else {
            for (std::size_t p = 0; p < spectrum.peakPositions.size(); ++p) {
                points.masses.push_back(transformator->DIndexToMass(spectrum.peakPositions[p]));
                points.intensities.push_back(spectrum.peakIntensities[p]);
            }
        }
        points.masses = TEST::AtPrecision(points.masses, false);
        points.intensities = TEST::AtPrecision(points.intensities, false);
        spectra.push_back(points);
    }
    return spectra;
}

struct XmlFormat {
    const char* mode;
    const char* extension;
    const char* schema;
    std::vector<Points> (*points)(const std::string&);
};
const XmlFormat kXmlFormats[] = {
    {"0", ".mzXML", "mzXML_2_1.xsd", &TEST::MzXmlPoints},
    {"1", ".mzData", "mzData_1_05.xsd", &TEST::MzDataPoints},
    {"2", ".mzML", "mzML_1_10.xsd", &TEST::MzMLPoints},
};

void ExpectValid(const std::filesystem::path& file, const std::string& schema)
{
    bool skipped = false;
    EXPECT_EQ(TEST::ValidateWithSchema(file, schema, skipped), "") << file;
}

/// One conversion into `output` in `format`: the program succeeds, the file passes its schema and holds the
/// expected points.
void ExpectFormatPoints(const Runner& run, const std::filesystem::path& output, const XmlFormat& format,
                        const std::string& raw, const std::vector<Points>& expected)
{
    ASSERT_EQ(run("-o '" + output.string() + "' -mode " + format.mode + raw), 0) << output;
    ExpectValid(output, format.schema);
    const std::vector<Points> found = format.points(TEST::ReadText(output));
    ASSERT_EQ(expected.size(), found.size()) << output;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].masses, found[i].masses) << output << " spectrum " << i;
        EXPECT_EQ(expected[i].intensities, found[i].intensities) << output << " spectrum " << i;
    }
}

/// Every export mode with and without "-raw 1": the XML formats hold the expected points, JCAMP-DX one page and
/// CSV one file per spectrum, and mode 100 writes the three formats beside the analysis file.
void ExpectEveryMode(const Runner& run, const std::filesystem::path& outputs, const std::string& analysisDirectory,
                     const TqfAnalysisSpec& spec, const CalibrationOf& calibrationOf)
{
    for (const bool profile : {false, true}) {
        SCOPED_TRACE(profile ? "profile" : "line");
        const std::string raw = profile ? " -raw 1" : "";
        const std::filesystem::path folder = outputs / (profile ? "profiles" : "lines");
        std::filesystem::create_directories(folder / "csv");
        const std::vector<Points> expected = ExpectedPoints(spec, profile, calibrationOf);
        for (const XmlFormat& format : kXmlFormats) {
            ExpectFormatPoints(run, folder / (std::string("run") + format.extension), format, raw, expected);
        }
        ASSERT_EQ(run("-o '" + (folder / "run.dx").string() + "' -mode 3" + raw), 0);
        EXPECT_EQ(TEST::CountOf(TEST::ReadText(folder / "run.dx"), "##PAGE="), spec.spectra.size());
        ASSERT_EQ(run("-o '" + (folder / "csv" / "run.csv").string() + "' -mode 4" + raw), 0);
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "csv")) {
            files += entry.path().extension() == ".csv" ? 1 : 0;
        }
        EXPECT_EQ(files, spec.spectra.size());
        ASSERT_EQ(run("-mode 100" + raw), 0);
        for (const XmlFormat& format : kXmlFormats) {
            // The default name beside the analysis file.
            const std::filesystem::path all =
                std::filesystem::path(analysisDirectory) / (std::string("Analysis") + format.extension);
            ExpectValid(all, format.schema);
            EXPECT_EQ(format.points(TEST::ReadText(all)).size(), spec.spectra.size());
            std::filesystem::remove(all);
        }
    }
}

class TqfConversionTest : public TEST::SettingsStoreTest {
protected:
    void SetUp() override
    {
        ResetWriterState();
        ResetWrittenOutputs();
        std::ofstream(dir.Path() / "machine.ini") << TEST::kMachineStore;
        // Through the test module's forwarder (the suites of this program share the registry).
        ASSERT_TRUE(QADO::TESTING::SetTestOpener(QADO::kFormatTQF, &QADO::TQF::OpenReadAcqData));
    }
    void TearDown() override
    {
        QADO::TESTING::ClearTestOpeners();
        ResetWriterState();
        ResetWrittenOutputs();
    }

    /// The program body on the analysis file in `directory`, its output dropped.
    Runner InProcess(const std::string& directory)
    {
        return [directory](const std::string& arguments) {
            ResetWrittenOutputs();
            std::vector<std::string> argv = {"-a", directory + "/analysis.tqf", "-log", "error"};
            // The words as the shell splits them: blanks part them, but not inside single quotes (a path in a
            // temporary folder whose name holds a blank).
            std::string word;
            bool inWord = false;
            bool quoted = false;
            for (const char c : arguments + " ") {
                if (c == '\'') {
                    quoted = !quoted;
                    inWord = true;
                } else if (c == ' ' && !quoted) {
                    if (inWord) {
                        argv.push_back(word);
                    }
                    word.clear();
                    inWord = false;
                } else {
                    word += c;
                    inWord = true;
                }
            }
            std::string printed;
            return TEST::RunProgram(argv, printed);
        };
    }
};

TEST_F(TqfConversionTest, EveryModeHoldsEverySpectrumAtItsOwnCalibration)
{
    const std::string analysis = dir.MakeDir("sample");
    const TqfAnalysisSpec spec = LinearSample();
    testsupport::TqfAnalysisBuilder().Build(analysis, spec);
    ExpectEveryMode(InProcess(analysis), dir.Path() / "out", analysis, spec, [](const TqfSpectrumSpec& spectrum) {
        return LinearTestTransformator::Create(spectrum.calibrationA, spectrum.calibrationB);
    });
}

TEST_F(TqfConversionTest, RetentionTimesAndPrecursorsReachTheDocument)
{
    const std::string analysis = dir.MakeDir("sample");
    const TqfAnalysisSpec spec = LinearSample();
    testsupport::TqfAnalysisBuilder().Build(analysis, spec);
    const std::filesystem::path output = dir.Path() / "times.mzXML";
    ASSERT_EQ(InProcess(analysis)("-o '" + output.string() + "' -mode 0"), 0);
    const std::string text = TEST::ReadText(output);
    EXPECT_NE(text.find("scanCount=\"6\""), std::string::npos);
    for (std::size_t i = 0; i < spec.spectra.size(); ++i) {
        char time[40];
        std::snprintf(time, sizeof time, "retentionTime=\"PT%.8fS\"", 1.5 * static_cast<double>(i + 1));
        EXPECT_NE(text.find(time), std::string::npos) << time;
    }
    EXPECT_EQ(TEST::CountOf(text, "msLevel=\"2\""), 3u);
    EXPECT_EQ(TEST::CountOf(text, "<precursorMz"), 3u);
}

// A closed analysis whose side files are healthy is read from them, each entry of the tables inside "analysis.tqf"
// standing in only where its side-file copy does not verify: one bit flipped in any byte of the index table, or
// in every fourth byte of the quick-info table, costs no spectrum and changes no value. (One conversion per
// flipped bit: by the program body, which takes a few milliseconds where the program takes a hundred.)
TEST_F(TqfConversionTest, ABitFlippedInATableOfAClosedAnalysisWithHealthySideFilesChangesNothing)
{
    const std::string analysis = dir.MakeDir("flips");
    testsupport::TqfAnalysisBuilder().Build(analysis, LinearSample());
    const std::string data = analysis + "/analysis.tqf";
    const Runner run = InProcess(analysis);
    const std::filesystem::path output = dir.Path() / "flips.mzXML";
    // The scans of the document (its head names the digest of "analysis.tqf", which each flip changes).
    const auto scans = [&] {
        std::filesystem::remove(output);
        const int code = run("-o '" + output.string() + "' -mode 0");
        const std::string text = code == 0 ? TEST::ReadText(output) : std::string();
        const std::size_t from = text.find("<scan ");
        return std::to_string(code) + (from == std::string::npos ? std::string()
                                                                 : text.substr(from, text.find("</msRun>") - from));
    };
    const std::string healthy = scans();
    ASSERT_EQ(6u, TEST::CountOf(healthy, "<scan ")) << healthy;
    const std::string bytes = testsupport::ReadTqfFileBytes(data);
    const auto flip = [&data](std::uint64_t at) {
        std::fstream file(data, std::ios::binary | std::ios::in | std::ios::out);
        file.seekg(static_cast<std::streamoff>(at));
        const char byte = static_cast<char>(file.get() ^ 0x10);
        file.seekp(static_cast<std::streamoff>(at));
        file.put(byte);
    };
    // The quick-info table (its offset in the signature at 20) every fourth byte, the index table (at 28) every byte.
    for (const auto& [at, step] : {std::pair<std::size_t, std::uint64_t>{28, 1}, {20, 4}}) {
        const auto table = testsupport::TqfValueAt<std::uint64_t>(bytes, at);
        const auto size = testsupport::TqfValueAt<std::uint32_t>(bytes, table);
        ASSERT_LE(table + size, bytes.size());
        for (std::uint64_t byte = table; byte < table + size; byte += step) {
            flip(byte);
            EXPECT_EQ(healthy, scans()) << "one bit flipped at " << byte;
            flip(byte);
        }
    }
}

#ifdef MAROVEX_EXE
/// While it lives, calibrations are stored and read through the calibration framework's serialization factory,
/// which the program registers; the test factory comes back afterwards.
class ProgramSerialization {
public:
    ProgramSerialization()
    {
        QADO::InternalTransformatorRegistry::SetFactory(
            kvra::calibration::createCalibrationTransformatorFactorySerialization());
    }
    ~ProgramSerialization() { QADO::TESTING::InstallTestSerializationFactory(); }
    ProgramSerialization(const ProgramSerialization&) = delete;
    ProgramSerialization& operator=(const ProgramSerialization&) = delete;
};

class TqfProgramTest : public TqfConversionTest {
protected:
    /// The settings stores of the program's runs.
    std::string Environment() const
    {
        return "MAROVEX_REGISTRY_USER='" + (dir.Path() / "user.ini").string() + "' MAROVEX_REGISTRY_MACHINE='" +
               (dir.Path() / "machine.ini").string() + "'";
    }

    /// The program itself on the analysis file in `analysis`, its output dropped: its exit code.
    Runner Program(const std::string& analysis)
    {
        return [this, analysis](const std::string& arguments) {
            return TEST::RunExecutable(Environment(), "-a '" + analysis + "/analysis.tqf' " + arguments).exitCode;
        };
    }

    /// The program converts the analysis to mzXML, line and profile spectra, with the points of `spec`.
    void ExpectEverySpectrum(const std::string& analysis, const std::string& outputName, const TqfAnalysisSpec& spec)
    {
        for (const bool profile : {false, true}) {
            SCOPED_TRACE(profile ? "profile" : "line");
            const std::filesystem::path output = dir.Path() / (outputName + (profile ? "-profile" : "-line") + ".mzXML");
            ExpectFormatPoints(Program(analysis), output, kXmlFormats[0], profile ? " -raw 1" : "",
                               ExpectedPoints(spec, profile, TofOf));
        }
    }

    /// The program itself on the analysis file in `analysis` with the log of "-log all" (unless the arguments
    /// say otherwise): what it printed and its exit code.
    TEST::ProgramRun Logged(const std::string& analysis, const std::string& arguments)
    {
        return TEST::RunExecutable(Environment(), "-a '" + analysis + "/analysis.tqf' " + arguments);
    }

    static kvra::calibration::ICalibrationTransformatorPtr TofOf(const TqfSpectrumSpec&) { return Tof(); }
    static kvra::calibration::ICalibrationTransformatorPtr Tof()
    {
        static const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
            10000.0, 1.0, 0.0, 1.25e6, 0.0);
        return tof;
    }
    static TqfAnalysisSpec TofRun(std::uint32_t spectra)
    {
        return testsupport::SampleTqfRun(spectra, 40, [](std::uint32_t) { return Tof(); });
    }
};

// The program registers the TQF module and the calibration framework's factories itself.
TEST_F(TqfProgramTest, TheProgramConvertsAnAnalysisCalibratedThroughItsOwnFactory)
{
    const TqfAnalysisSpec run = TofRun(9);
    const std::string analysis = dir.MakeDir("tof");
    {
        const ProgramSerialization serialization;
        testsupport::TqfAnalysisBuilder(true).Build(analysis, run);
    }
    ExpectEveryMode(Program(analysis), dir.Path() / "out", analysis, run, TofOf);
}

// The writer refused the second spectrum (it had no calibration) and used up its number: the index shows a
// gap, and every other spectrum converts with its own retention time.
TEST_F(TqfProgramTest, ASpectrumRefusedByTheWriterLeavesTheOthersToConvert)
{
    const TqfAnalysisSpec run = TofRun(4);
    TqfAnalysisSpec written = run;
    written.spectra.erase(written.spectra.begin() + 1);
    const std::string analysis = dir.MakeDir("refused");
    {
        const ProgramSerialization serialization;
        TqfAnalysisSpec first = run;
        first.spectra.resize(1);
        const auto writer = testsupport::TqfAnalysisBuilder(true).Start(analysis, first);
        TqfSpectrumSpec refused = run.spectra[1];
        refused.transformator = nullptr;
        refused.calibrated = false;
        EXPECT_ANY_THROW(testsupport::TqfAnalysisBuilder::AddSpectrum(*writer, refused));
        for (std::size_t i = 2; i < run.spectra.size(); ++i) {
            testsupport::TqfAnalysisBuilder::AddSpectrum(*writer, run.spectra[i]);
        }
    }
    ExpectEverySpectrum(analysis, "refused", written);
    const std::string text = TEST::ReadText(dir.Path() / "refused-line.mzXML");
    EXPECT_NE(text.find("scanCount=\"3\""), std::string::npos);
    for (const auto& spectrum : written.spectra) {
        char time[40];
        std::snprintf(time, sizeof time, "retentionTime=\"PT%.8fS\"", static_cast<double>(spectrum.ticks) / 1e6);
        EXPECT_NE(text.find(time), std::string::npos) << time;
    }
}

// The arrays the program writes into mzML documents, in 32 and in 64 bits: each is the stream of the encoder for
// its length (libdeflate's from 1 KiB on, zlib's below, where zlib's are the smaller ones) and inflates to the
// packed points.
TEST_F(TqfProgramTest, MzMLArraysAreDeflatedByTheEncoderOfTheirLength)
{
    const std::string analysis = dir.MakeDir("arrays");
    {
        const ProgramSerialization serialization;
        testsupport::TqfAnalysisBuilder(true).Build(analysis, testsupport::SampleTqfRun(6, 400, [](std::uint32_t) { return Tof(); }));
    }
    for (const bool precision64 : {false, true}) {
        std::ofstream(dir.Path() / "user.ini") << "[SOFTWARE\\Tarvel Fennorak\\Marovex]\nExportPrecision64Bit=dword:"
                                                << (precision64 ? 1 : 0) << "\n";
        for (const bool profile : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "64-bit " << precision64 << " profile " << profile);
            const std::filesystem::path output =
                dir.Path() / ("arrays-" + std::to_string(precision64) + std::to_string(profile) + ".mzML");
            ASSERT_EQ(Program(analysis)("-o '" + output.string() + "' -mode 2" + (profile ? " -raw 1" : "")), 0);
            const std::string text = TEST::ReadText(output);
            EXPECT_NE(text.find(precision64 ? "64-bit float" : "32-bit float"), std::string::npos);
            const std::vector<std::string> arrays = TEST::AllBetween(text, "<binary>", "</binary>");
            ASSERT_EQ(arrays.size(), 12u);
            for (const std::string& array : arrays) {
                std::string stream;
                CryptoPP::StringSource source(array, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(stream)));
                const std::vector<std::uint8_t> packed = TEST::InflateArrayText(array);
                // 400 profile points take 1,600 or 3,200 bytes, 3 line peaks 12 or 24.
                EXPECT_EQ(packed.size(), (profile ? 400u : 3u) * (precision64 ? 8u : 4u));
                std::vector<std::uint8_t> expected;
                DeflateArrayBytes(packed.data(), packed.size(), expected,
                                  profile ? ArrayDeflater::Libdeflate : ArrayDeflater::Zlib);
                EXPECT_EQ(std::vector<std::uint8_t>(stream.begin(), stream.end()), expected);
            }
        }
    }
}

// A closed analysis holds its index and quick-info tables itself: a side file cut, emptied or missing, or a
// damaged "calib.bin", leaves every spectrum to convert, with one warning of the data-access layer. A
// "Calibrator.cbx" of two bytes is no recalibration file and is ignored.
TEST_F(TqfProgramTest, AClosedAnalysisConvertsWhateverBecameOfItsSideFiles)
{
    const auto cut = [](const std::filesystem::path& path) {
        // The file end and one byte of the last record: the repair drops that record.
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - 13);
    };
    const auto empty = [](const std::filesystem::path& path) { std::filesystem::resize_file(path, 0); };
    const auto remove = [](const std::filesystem::path& path) { std::filesystem::remove(path); };
    const auto write = [](std::string bytes) {
        return [bytes](const std::filesystem::path& path) { TEST::MakeFile(path, bytes); };
    };
    const std::string tables = "; the closed analysis is read from the tables inside ";
    const std::string calibration = "the calibration information file ";
    struct Case {
        const char* file;
        std::function<void(const std::filesystem::path&)> damage;
        std::string warning;  // part of the one data-access warning; empty when there is none
    };
    const std::vector<Case> cases{
        {"analysis.tqf_xtr", cut, tables},
        {"analysis.tqf_xtr", remove, tables},
        {"analysis.tqf_idx", empty, tables},
        {"analysis.tqf_idx", cut, tables},
        {"calib.bin", write("damaged"), calibration},
        {"calib.bin", empty, calibration},
        {"Calibrator.cbx", write(std::string("\x02\x00", 2)), ""},
    };
    const TqfAnalysisSpec run = TofRun(6);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(std::string(c.file) + " case " + std::to_string(k));
        const std::string analysis = dir.MakeDir("closed" + std::to_string(k));
        const ProgramSerialization serialization;
        testsupport::TqfAnalysisBuilder(true).Build(analysis, run);
        c.damage(std::filesystem::path(analysis) / c.file);

        ExpectEverySpectrum(analysis, "closed" + std::to_string(k), run);
        // The program body, for the data-access layer's log (the program drops it).
        testsupport::QADOLogCapture log;
        EXPECT_EQ(InProcess(analysis)("-o '" + (dir.Path() / "in-process.mzXML").string() + "' -mode 0"), 0);
        const std::size_t warnings = log.Lines().Count(tables, QADO::kQADOLogWarning) +
                                     log.Lines().Count(calibration, QADO::kQADOLogWarning);
        EXPECT_EQ(c.warning.empty() ? 0u : 1u, warnings);
        if (!c.warning.empty()) {
            EXPECT_EQ(1u, log.Lines().Count(c.warning, QADO::kQADOLogWarning));
        }
    }
}

// The opening records of a side file of a closed analysis that do not fit it (damaged, of another format version,
// of another analysis): the side file is set aside at once and the analysis converts from its own tables, to the
// bytes it converts to when healthy, with one warning on the console.
TEST_F(TqfProgramTest, AClosedAnalysisSetsAsideSideFilesWhoseOpeningRecordsDoNotFitIt)
{
    using Damage = testsupport::TqfSideFileHeadDamage;
    const TqfAnalysisSpec run = TofRun(6);
    const std::string analysis = dir.MakeDir("closed");
    const std::string other = dir.MakeDir("other");
    {
        const ProgramSerialization serialization;
        testsupport::TqfAnalysisBuilder(true).Build(analysis, run);
        testsupport::TqfAnalysisBuilder(true).Build(other, run);
    }
    const std::string output = (dir.Path() / "closed.mzXML").string();
    const TEST::ProgramRun healthy = Logged(analysis, "-o '" + output + "' -mode 0");
    ASSERT_EQ(0, healthy.exitCode) << healthy.output;
    EXPECT_EQ(0u, TEST::CountOf(healthy.output, "WARNING"));
    const std::string converted = TEST::ReadText(output);

    const std::vector<std::string> files{"analysis.tqf_idx", "analysis.tqf_xtr"};
    std::vector<std::string> pristine;
    for (const auto& file : files) {
        pristine.push_back(TEST::ReadText(analysis + "/" + file));
    }
    const auto head = [](Damage damage) {
        return [damage](const std::string& path) { testsupport::DamageTqfSideFileHead(path, damage); };
    };
    const auto ofTheOther = [&other](const std::string& path) {
        TEST::MakeFile(path, TEST::ReadText(other + "/" + std::filesystem::path(path).filename().string()));
    };
    const std::string unreadable = "has opening records that do not read";
    struct Case {
        std::function<void(const std::string&)> damage;
        std::string reason;
    };
    const std::vector<Case> cases{
        {head(Damage::FlippedBit), unreadable},
        {head(Damage::Zeros), unreadable},
        {head(Damage::RandomBytes), unreadable},
        {head(Damage::OtherVersion), "is of another format version"},
        {ofTheOther, "belongs to another analysis"},
    };
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const Case& c = cases[k];
            SCOPED_TRACE(files[f] + " " + c.reason + " case " + std::to_string(k));
            for (std::size_t g = 0; g < files.size(); ++g) {
                TEST::MakeFile(analysis + "/" + files[g], pristine[g]);
            }
            c.damage(analysis + "/" + files[f]);

            const TEST::ProgramRun damaged = Logged(analysis, "-o '" + output + "' -mode 0");
            EXPECT_EQ(0, damaged.exitCode) << damaged.output;
            EXPECT_TRUE(TEST::ReadText(output) == converted);
            EXPECT_EQ(1u, TEST::CountOf(damaged.output, "WARNING")) << damaged.output;
            EXPECT_EQ(1u, TEST::CountOf(damaged.output, "\nWARNING: " + analysis + "/" + files[f] + " " + c.reason +
                                                             "; the closed analysis is read from the tables inside " +
                                                             analysis + "/analysis.tqf\n"))
                << damaged.output;
            // Nothing is waited for (the program body, for the container library's sleep).
            const ProgramSerialization serialization;
            int sleeps = 0;
            QADO::TQF::SetSleepFunction([&sleeps](std::chrono::milliseconds) { ++sleeps; });
            EXPECT_EQ(0, InProcess(analysis)("-o '" + (dir.Path() / "in-process.mzXML").string() + "' -mode 0"));
            QADO::TQF::SetSleepFunction({});
            EXPECT_EQ(0, sleeps);
        }
    }
    // The warning is one of the program's own: "-log error" hides it.
    const TEST::ProgramRun quiet = Logged(analysis, "-o '" + output + "' -mode 0 -log error");
    EXPECT_EQ(0, quiet.exitCode) << quiet.output;
    EXPECT_EQ("", quiet.output);
}

// An acquisition whose first 100 spectra the writer refused (no calibration yet), stopped after 5 more without
// closing the analysis: the numbers it used up do not count against the length of "analysis.tqf".
TEST_F(TqfProgramTest, AStoppedAcquisitionConvertsWhateverNumbersItsWriterUsedUp)
{
    const TqfAnalysisSpec run = TofRun(105);
    TqfAnalysisSpec written = run;
    written.spectra.erase(written.spectra.begin(), written.spectra.begin() + 100);
    const std::string analysis = dir.MakeDir("stopped");
    {
        const ProgramSerialization serialization;
        TqfAnalysisSpec none = run;
        none.spectra.clear();
        const auto writer = testsupport::TqfAnalysisBuilder(true).Start(analysis, none);
        for (std::size_t i = 0; i < 100; ++i) {
            TqfSpectrumSpec refused = run.spectra[i];
            refused.transformator = nullptr;
            refused.calibrated = false;
            EXPECT_ANY_THROW(testsupport::TqfAnalysisBuilder::AddSpectrum(*writer, refused));
        }
        for (const auto& spectrum : written.spectra) {
            testsupport::TqfAnalysisBuilder::AddSpectrum(*writer, spectrum);
        }
    }
    testsupport::AbandonTqfAcquisition(analysis);
    ASSERT_LT(std::filesystem::file_size(analysis + "/analysis.tqf"), 105 * QADO::TQF::kSmallestSpectrumRecord);
    ExpectEverySpectrum(analysis, "stopped", written);
}

// An acquisition that stopped without closing its analysis, one entry of its index side file damaged in the
// middle: the repair keeps the entries after it, every other spectrum converts, and the one that lost its
// spectrum condition (or its line data) is named in a warning.
TEST_F(TqfProgramTest, AnAbandonedAcquisitionKeepsTheSpectraAfterADamagedIndexEntry)
{
    const TqfAnalysisSpec run = TofRun(8);
    const auto without = [&run](std::size_t lost) {
        TqfAnalysisSpec spec = run;
        spec.spectra.erase(spec.spectra.begin() + static_cast<std::ptrdiff_t>(lost));
        return spec;
    };
    struct Case {
        std::uint16_t entry;       // the record type of the damaged entry of spectrum 4
        TqfAnalysisSpec lines;     // what a line export holds
        TqfAnalysisSpec profiles;  // what a profile export holds
        std::string warning;
    };
    const std::vector<Case> cases{
        {QADO::TQF::kTypeSpectrumCondition, without(3), without(3),
         "/analysis.tqf: spectrum 4 in the quick-info table without an entry in the index: not converted\n"},
        {QADO::TQF::kTypeLineSpectrum, without(3), run, "WARNING: no line data for spectrum 4 of analysis.tqf"},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(k);
        const std::string analysis = dir.MakeDir("abandoned" + std::to_string(k));
        {
            const ProgramSerialization serialization;
            testsupport::TqfAnalysisBuilder(true).Build(analysis, run);
        }
        testsupport::AbandonTqfAcquisition(analysis);
        testsupport::DamageTqfIndexEntry(analysis, c.entry, 4);
        const std::string damaged = TEST::ReadText(analysis + "/analysis.tqf_idx");

        const std::filesystem::path output = dir.Path() / ("abandoned" + std::to_string(k) + ".mzXML");
        const TEST::ProgramRun first = Logged(analysis, "-o '" + output.string() + "' -mode 0");
        EXPECT_EQ(0, first.exitCode) << first.output;
        EXPECT_EQ(1u, TEST::CountOf(first.output, c.warning)) << first.output;
        EXPECT_EQ(0u, TEST::CountOf(first.output, "quick info")) << first.output;
        EXPECT_EQ(damaged, TEST::ReadText(analysis + "/analysis.tqf_idx.corrupt"));
        ExpectFormatPoints(Program(analysis), output, kXmlFormats[0], "", ExpectedPoints(c.lines, false, TofOf));
        ExpectFormatPoints(Program(analysis), output, kXmlFormats[0], " -raw 1",
                           ExpectedPoints(c.profiles, true, TofOf));
    }
}

// An unfinished analysis whose side files need a repair that cannot be written: the analysis converts from the
// files as they stand, and a warning says which file was not repaired and why; a side file whose entries cannot be
// found at all is an error that names it and the reason.
TEST_F(TqfProgramTest, ARepairThatCannotBeWrittenIsSaidAndTheAnalysisStillConverts)
{
    const TqfAnalysisSpec run = TofRun(6);
    const auto abandoned = [this, &run](const std::string& name) {
        const std::string analysis = dir.MakeDir(name);
        {
            const ProgramSerialization serialization;
            testsupport::TqfAnalysisBuilder(true).Build(analysis, run);
        }
        testsupport::AbandonTqfAcquisition(analysis);
        return analysis;
    };
    const std::vector<std::string> sideFiles{"/analysis.tqf_idx", "/analysis.tqf_xtr"};

    // Something else stands where the lock files go (a stale lock of another account cannot be opened either):
    // the repairs do not block the conversion.
    const std::string planted = abandoned("planted");
    testsupport::DamageTqfIndexEntry(planted, QADO::TQF::kTypeScanSpectrum, 3);
    std::vector<std::string> before;
    for (const auto& file : sideFiles) {
        before.push_back(TEST::ReadText(planted + file));
        std::filesystem::create_directory(planted + file + ".lock");
    }
    const std::filesystem::path output = dir.Path() / "planted.mzXML";
    const TEST::ProgramRun converted = Logged(planted, "-o '" + output.string() + "' -mode 0");
    EXPECT_EQ(0, converted.exitCode) << converted.output;
    for (std::size_t f = 0; f < sideFiles.size(); ++f) {
        const std::string path = planted + sideFiles[f];
        const std::string warning = "WARNING: " + path + " could not be repaired (the lock file " + path +
                                    ".lock cannot be opened (Is a directory)); its intact entries are read from the "
                                    "file as it stands\n";
        EXPECT_EQ(1u, TEST::CountOf(converted.output, warning)) << converted.output;
        EXPECT_EQ(before[f], TEST::ReadText(path));
        EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
    }
    ExpectFormatPoints(Program(planted), output, kXmlFormats[0], "", ExpectedPoints(run, false, TofOf));
    TqfAnalysisSpec withoutScan = run;
    withoutScan.spectra.erase(withoutScan.spectra.begin() + 2);
    ExpectFormatPoints(Program(planted), output, kXmlFormats[0], " -raw 1", ExpectedPoints(withoutScan, true, TofOf));

    // A read-only folder (root writes into it all the same).
    if (::geteuid() != 0) {
        const std::string readOnly = abandoned("read-only");
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        const TEST::ProgramRun run = Logged(readOnly, "-o '" + (dir.Path() / "read-only.mzXML").string() + "'");
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_EQ(2u, TEST::CountOf(run.output, " could not be repaired (the lock file ")) << run.output;
    }

    // The head record of the index side file is damaged: a repair would find no entry to keep, so none is tried;
    // the entries after the head record are read as the file stands.
    const std::string headless = abandoned("headless");
    std::string index = TEST::ReadText(headless + sideFiles[0]);
    index[QADO::TQF::kSideFileFirstRecord + 20] ^= 0x01;
    TEST::MakeFile(headless + sideFiles[0], index);
    const std::filesystem::path headlessOutput = dir.Path() / "headless.mzXML";
    const TEST::ProgramRun read = Logged(headless, "-o '" + headlessOutput.string() + "'");
    EXPECT_EQ(0, read.exitCode) << read.output;
    EXPECT_EQ(1u, TEST::CountOf(read.output, "WARNING: " + headless + sideFiles[0] +
                                                 " has a head record that does not read; the entries after it are "
                                                 "read\n"))
        << read.output;
    EXPECT_EQ(index, TEST::ReadText(headless + sideFiles[0]));
    ExpectFormatPoints(Program(headless), headlessOutput, kXmlFormats[0], "", ExpectedPoints(run, false, TofOf));
}

// The index of an analysis names a spectrum without its data (the acquisition stopped between the records of its
// last spectrum): JCAMP-DX and CSV leave it out with the warning the XML writers give, and count what they write.
TEST_F(TqfProgramTest, TextExportsLeaveOutASpectrumWithoutDataAndCountWhatTheyWrite)
{
    const TqfAnalysisSpec run = TofRun(5);
    const std::string analysis = dir.MakeDir("without-data");
    {
        const ProgramSerialization serialization;
        testsupport::TqfAnalysisBuilder(true).Build(analysis, run);
    }
    testsupport::ForgetTqfClosingTables(analysis);
    testsupport::RewriteTqfIndex(analysis, [](QADO::TQF::IndexFileEntry& entry) {
        return entry.identifier != 5 || entry.resourceType == QADO::TQF::kTypeSpectrumCondition;
    });
    const std::string warning = "WARNING: no line data for spectrum 5 of analysis.tqf: it is not written\n";

    const std::filesystem::path jcamp = dir.Path() / "without-data.dx";
    const TEST::ProgramRun dx = Logged(analysis, "-o '" + jcamp.string() + "' -mode 3");
    EXPECT_EQ(0, dx.exitCode) << dx.output;
    EXPECT_EQ(1u, TEST::CountOf(dx.output, warning)) << dx.output;
    const std::string document = TEST::ReadText(jcamp);
    EXPECT_EQ(4u, TEST::CountOf(document, "##PAGE="));
    EXPECT_EQ(1u, TEST::CountOf(document, "\r\n##VAR_DIM= , , 4\r\n"));
    EXPECT_EQ(1u, TEST::CountOf(document, "\r\n##LAST= 1.500000\r\n"));

    const std::filesystem::path csv = dir.Path() / "csv";
    std::filesystem::create_directories(csv);
    const TEST::ProgramRun files = Logged(analysis, "-o '" + (csv / "run").string() + "' -mode 4");
    EXPECT_EQ(0, files.exitCode) << files.output;
    EXPECT_EQ(1u, TEST::CountOf(files.output, warning)) << files.output;
    std::size_t written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(csv)) {
        ++written;
        EXPECT_GT(TEST::CountOf(TEST::ReadText(entry.path()), "\r\n"), 1u) << entry.path();
    }
    EXPECT_EQ(4u, written);
}
#endif

}  // namespace tqf_conversion_test
}  // namespace KVRA::MRV

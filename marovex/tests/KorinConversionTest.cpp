// KORIN file sets written with the project's own output layer, converted end to end by the program body (the m/z
// axis from the recording test factory) and by the program itself (its own transformator factory and QPX
// correction, ICR spectra with and without a stored calibration text).

#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/TransformatorFactories.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1TemperatureCompensation.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2TemperatureCompensation.h"
#include "calibration/transformation/CalibrationTransformatorFactory.h"
#include "calibration/transformation/qpx/ICalibrationTransformatorQPX.h"
#include "marovex/CommandLine.h"
#include "marovex/OutputNaming.h"
#include "marovex/StartUp.h"
#include "marovex/WriterCommon.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ConvertedDocuments.h"
#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "XmlWriterTestSupport.h"
#include "korinio/TarvelIoTOF.h"
#include "qadokorin/KorinInputsCache.h"
#include "qadokorin/KorinReadAnalysis.h"
#include "qadokorin/KorinUtil.h"
#include "qadohelper/FormatDetection.h"
#include "qadotesting/RecordingTransformatorFactory.h"
#include "qadotesting/TestOpeners.h"
#include "testsupport/KorinFileSet.h"

namespace KVRA::MRV {
namespace korin_conversion_test {

using KVRA::KORINIO::CTarvelIoTOF;

// DELAY, DW, ML2, ML1, ML3: the recording factory's TOF answer is mass = ML2 + DW * index.
constexpr double kTof[5] = {100.0, 0.5, 200.0, 150.0, 0.01};
// Constants of a real TOF law: flight times 10,000 ns + index, m/z = t^2 * 1.25e-6.
constexpr double kRealTof[5] = {10000.0, 1.0, 0.0, 1.25e6, 0.0};

/// Spectrum i (1-based) of a written tree holds four points i, 2i, 3i, 4i.
std::vector<std::int32_t> PointsOf(int spectrum)
{
    return {spectrum, 2 * spectrum, 3 * spectrum, 4 * spectrum};
}

/// Spectrum 1 in <root>/run/1, the further spectra below it (as fragment spectra lie below their parent); the
/// analysis is opened from the first spectrum directory. `more` stores further parameters of every spectrum.
void WriteTofTree(const std::filesystem::path& root, int spectra, const double (&constants)[5] = kTof,
                  const std::function<void(CTarvelIoTOF&)>& more = {})
{
    for (int i = 1; i <= spectra; ++i) {
        CTarvelIoTOF writer(0);
        writer.storeParD(1, 0, "SPType", 0);
        ASSERT_TRUE(QADO::KORIN::CKOrinUtil::StoreTOFCalib(writer, constants, false));
        if (more) {
            more(writer);
        }
        const std::string base = i == 1 ? root.string() : (root / "run").string();
        const std::string group = i == 1 ? "run" : "1";
        ASSERT_EQ(writer.setLocation(base.c_str(), group.c_str(), std::to_string(i).c_str(), "1", true, true), 0);
        const std::vector<std::int32_t> points = PointsOf(i);
        ASSERT_EQ(writer.writeDataVec(points.data(), 4, points.front(), points.back()), 0);
        ASSERT_EQ(writer.close(true), 0);
    }
}

/// Stores a complete QPX correction set over 100..200, in use unless `use` is 0.
void StoreQPXSet(CTarvelIoTOF& writer, const std::vector<double>& coefficients, double order, double c0, double c2,
                 double use = 1)
{
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
        ASSERT_EQ(writer.storeParD(1, static_cast<int>(i), "QPXal", coefficients[i]), 0);
    }
    const std::vector<std::pair<const char*, double>> numbers = {
        {"QPXlOrd", order}, {"Qpxgc0", c0}, {"Qpxgc2", c2}, {"QPXlBLo", 100}, {"QPXlBHi", 200}, {"QPXlUse", use}};
    for (const auto& [name, value] : numbers) {
        ASSERT_EQ(writer.storeParD(1, 0, name, value), 0) << name;
    }
}

/// Hands the path of every marker and parameter file the KORIN module opens to a function while it lives.
class OpenObserver {
public:
    explicit OpenObserver(QADO::KORIN::InputOpenObserver observer)
    {
        QADO::KORIN::SetInputOpenObserver(std::move(observer));
    }
    ~OpenObserver() { QADO::KORIN::SetInputOpenObserver({}); }
    OpenObserver(const OpenObserver&) = delete;
    OpenObserver& operator=(const OpenObserver&) = delete;
};

class KorinConversionTest : public TEST::SettingsStoreTest {
protected:
    void SetUp() override
    {
        QADO::TESTING::InstallRecordingTransformatorFactory();
        // The KORIN reader is reached through the test openers (the suites of this program share the registry;
        // registering the module here would take id 1 from the suites that serve their own analyses).
        ASSERT_TRUE(
            QADO::TESTING::SetTestOpener(QADO::kFormatKorin, &QADO::KORIN::CKorinReadAcquisitionData::Create));
        ResetWriterState();
        ResetWrittenOutputs();
    }
    void TearDown() override
    {
        QADO::TESTING::ClearTestOpeners();
        ResetWriterState();
        ResetWrittenOutputs();
    }

    int Run(std::vector<std::string> arguments) { return TEST::RunProgram(std::move(arguments), printed); }

#ifdef MAROVEX_EXE
    /// Runs the program itself (its own start-up registrations): its exit code; what it printed is kept in
    /// `printed`.
    int RunExecutable(const std::filesystem::path& analysis, const std::filesystem::path& out)
    {
        const TEST::ProgramRun run =
            TEST::RunExecutable(Environment(), "-a '" + analysis.string() + "' -o '" + out.string() + "' -mode 0 -raw 1");
        printed = run.output;
        return run.exitCode;
    }

    /// The settings stores of the program's runs.
    std::string Environment() const
    {
        return "MAROVEX_REGISTRY_USER='" + (dir.Path() / "user.ini").string() + "' MAROVEX_REGISTRY_MACHINE='" +
               (dir.Path() / "machine.ini").string() + "'";
    }
#endif

    /// The decoded (m/z, intensity) pairs of every scan of an mzXML document, at the precision it declares.
    static std::vector<std::vector<double>> ScanPairs(const std::filesystem::path& file)
    {
        const std::string text = TEST::ReadText(file);
        std::vector<std::vector<double>> scans;
        std::size_t from = 0;
        for (std::size_t tag = text.find("<peaks "); tag != std::string::npos; tag = text.find("<peaks ", from)) {
            const bool precision64 = TEST::AttributeOf(text, tag, "precision") == "64";
            from = tag;
            scans.push_back(TEST::DecodeBigEndianValues(TEST::Between(text, ">", "</peaks>", from), precision64));
        }
        return scans;
    }

    /// Checks the three scans of an mzXML document against the written points and the factory's masses.
    void ExpectTofScans(const std::filesystem::path& file)
    {
        ExpectTofScans(file, [](int index) { return kTof[2] + kTof[1] * index; });
    }
    void ExpectTofScans(const std::filesystem::path& file, const std::function<double(int)>& massOf)
    {
        bool skipped = false;
        EXPECT_EQ(TEST::ValidateWithSchema(file, "mzXML_2_1.xsd", skipped), "");
        const std::string text = TEST::ReadText(file);
        EXPECT_EQ(TEST::CountOf(text, "<scan "), 3u);
        const bool precision64 = TEST::AttributeOf(text, text.find("<peaks "), "precision") == "64";
        const std::vector<std::vector<double>> scans = ScanPairs(file);
        ASSERT_EQ(scans.size(), 3u);
        for (int spectrum = 1; spectrum <= 3; ++spectrum) {
            std::vector<double> expected;
            for (int k = 0; k < 4; ++k) {
                expected.push_back(massOf(k));
                expected.push_back(PointsOf(spectrum)[static_cast<std::size_t>(k)]);
            }
            EXPECT_EQ(scans[static_cast<std::size_t>(spectrum - 1)], TEST::AtPrecision(expected, precision64))
                << "spectrum " << spectrum;
        }
    }

    /// Converts a tree of three spectra ("1", "1/2", "1/3") with -mode 100, 1, 0 and 3 and checks, for each run,
    /// how often each file of the spectrum directories `spectra` was opened: `perSpectrum` by the file's path in
    /// the directory, the data file ("/trn") that often for each format written.
    void ExpectOpensPerRun(const std::map<std::string, int>& perSpectrum,
                           const std::vector<std::string>& spectra = {"1", "1/2", "1/3"})
    {
        std::ofstream(dir.Path() / "machine.ini") << TEST::kMachineStore;
        WriteTofTree(dir.Path() / "tree", 3);
        const std::filesystem::path tree = dir.Path() / "tree" / "run" / "1";
        const std::filesystem::path run = dir.Path() / "tree" / "run";
        std::map<std::string, int> opens;
        const OpenObserver observer([&opens, &run, &spectra](const std::string& path) {
            const std::filesystem::path relative = TEST::ThroughDescriptors(path).lexically_relative(run);
            for (const std::string& spectrum : spectra) {
                if (relative.parent_path() == spectrum || relative.parent_path() == spectrum + "/wdat/1") {
                    ++opens[relative.generic_string()];
                }
            }
        });
        struct Case {
            std::vector<std::string> arguments;
            int formats;
        };
        const Case runs[] = {
            {{"-a", tree.string(), "-mode", "100", "-raw", "1"}, 3},
            {{"-a", tree.string(), "-o", (dir.Path() / "one.mzData").string(), "-mode", "1", "-raw", "1"}, 1},
            {{"-a", tree.string(), "-o", (dir.Path() / "one.mzXML").string(), "-mode", "0", "-raw", "1"}, 1},
            {{"-a", tree.string(), "-o", (dir.Path() / "one.txt").string(), "-mode", "3", "-raw", "1"}, 1},
        };
        for (const Case& c : runs) {
            SCOPED_TRACE(c.arguments[3]);
            std::map<std::string, int> expected;
            for (const std::string& spectrum : spectra) {
                for (const auto& [file, count] : perSpectrum) {
                    expected[spectrum + file] = file == "/trn" ? count * c.formats : count;
                }
            }
            opens.clear();
            ResetWrittenOutputs();
            EXPECT_EQ(Run(c.arguments), 0) << printed;
            EXPECT_EQ(opens, expected);
        }
        EXPECT_EQ(TEST::CountOf(TEST::ReadText(tree / "Analysis.mzXML"), "<scan "), 3u);
        EXPECT_EQ(TEST::CountOf(TEST::ReadText(tree / "Analysis.mzData"), "<spectrum id="), 3u);
        EXPECT_EQ(TEST::CountOf(TEST::ReadText(tree / "Analysis.mzML"), "<spectrum index="), 3u);
        EXPECT_EQ(TEST::CountOf(TEST::ReadText(dir.Path() / "one.mzXML"), "<scan "), 3u);
    }

    std::string printed;
};

TEST_F(KorinConversionTest, AWrittenTofTreeConvertsToMzXMLAndCsv)
{
    WriteTofTree(dir.Path() / "tree", 3);
    const std::filesystem::path tree = dir.Path() / "tree" / "run" / "1";
    const std::filesystem::path out = dir.Path() / "out.mzXML";
    ASSERT_EQ(Run({"-a", tree.string(), "-o", out.string(), "-mode", "0", "-raw", "1"}), 0) << printed;
    ExpectTofScans(out);

    const std::filesystem::path csvDir = dir.Path() / "csv";
    std::filesystem::create_directories(csvDir);
    ASSERT_EQ(Run({"-a", tree.string(), "-o", (csvDir / "spectra.csv").string(), "-mode", "4", "-raw", "1"}), 0)
        << printed;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(csvDir)) {
        files += entry.path().extension() == ".csv" ? 1 : 0;
    }
    EXPECT_EQ(files, 3u);
}

TEST_F(KorinConversionTest, AHandWrittenBigEndianTreeWithUpperCaseNamesConvertsTheSameWay)
{
    const std::filesystem::path tree = dir.Path() / "tree";
    for (int i = 1; i <= 3; ++i) {
        const std::filesystem::path spectrum = i == 1 ? tree / "1" : tree / "1" / std::to_string(i);
        std::filesystem::create_directories(spectrum / "WDAT" / "1");
        std::vector<std::uint8_t> bytes;
        for (const std::int32_t value : PointsOf(i)) {
            const auto word = static_cast<std::uint32_t>(value);
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                                       static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)});
        }
        const std::string mpars = testsupport::KorinParameterText(
            {{"SPType", "0"}, {"TD", "4"}, {"BYTORDA", "1"}, {"NC", "0"}, {"DELAY", "100"}, {"DW", "0.5"},
             {"ML1", "150"}, {"ML2", "200"}, {"ML3", "0.01"}});
        std::ofstream(spectrum / "MPARS", std::ios::binary) << mpars;
        std::ofstream(spectrum / "MVTAG", std::ios::binary) << "TOF\n";
        std::ofstream(spectrum / "WDAT" / "1" / "ZPARS", std::ios::binary)
            << testsupport::KorinParameterText({{"SI", "4"}});
        std::ofstream(spectrum / "TRN", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(spectrum / "WDAT" / "1" / "K1", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_EQ(Run({"-a", (tree / "1" / "TRN").string(), "-o", (dir.Path() / "all.mzXML").string(), "-mode", "0",
                   "-raw", "1"}),
              0)
        << printed;
    ExpectTofScans(dir.Path() / "all.mzXML");
}

// Every conversion of the program's road (the description of the analysis, the spectrum tables, each writer, and
// under -mode 100 each of the three formats) reads a spectrum's marker and parameter files once.
TEST_F(KorinConversionTest, EachMarkerAndParameterFileIsOpenedOncePerRun)
{
    // A tree whose files the reader keeps: each marker and parameter file is read once, whatever the passes of the
    // formats; the data file once for each format written.
    ExpectOpensPerRun({{"/mpars", 1}, {"/mvtag", 1}, {"/wdat/1/zpars", 1}, {"/trn", 1}});
}

TEST_F(KorinConversionTest, ASpectrumOfATreeTooLargeToKeepItsFilesIsReadForItsTypeAndOnceMore)
{
    // The texts of no directory but the one in use are kept (as in a tree of thousands of spectra): the listing
    // reads a spectrum's marker and "mpars" for its type, the spectrum is made from its files once more, and every
    // later pass of the conversion (the precursor chains, the scan table, the writer's) takes it as it was made.
    // (The first spectrum's files also describe the tree: they are left out.)
    struct Bound {
        Bound() { QADO::KORIN::SetTreeFilesBound(0); }
        ~Bound() { QADO::KORIN::SetTreeFilesBound(QADO::KORIN::KorinInputsCache::kDefaultBound); }
    } bound;
    ExpectOpensPerRun({{"/mpars", 2}, {"/mvtag", 2}, {"/wdat/1/zpars", 1}, {"/trn", 1}}, {"1/2", "1/3"});
}

#ifdef MAROVEX_EXE
// The program registers the KORIN module and the calibration framework's factory itself: the masses are those of
// the real TOF transformator made from the stored constants.
TEST_F(KorinConversionTest, TheProgramConvertsAWrittenTreeWithItsOwnFactory)
{
    WriteTofTree(dir.Path() / "tree", 3, kRealTof);
    const std::filesystem::path out = dir.Path() / "program.mzXML";
    ASSERT_EQ(RunExecutable(dir.Path() / "tree" / "run" / "1", out), 0) << printed;
    const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
        kRealTof[0], kRealTof[1], kRealTof[2], kRealTof[3], kRealTof[4]);
    ExpectTofScans(out, [&tof](int index) { return tof->IndexToMass(index); });
    EXPECT_GT(tof->IndexToMass(0), 100.0);
}

// Spectra whose parameters carry a complete QPX correction set (order 1 over 100..200) convert with the corrected
// masses: those of the calibration framework's QPX decorator over the TOF transformator of the same constants.
TEST_F(KorinConversionTest, TheProgramConvertsQPXCorrectedSpectra)
{
    const std::vector<double> coefficients = {0.5, 0.001};
    WriteTofTree(dir.Path() / "tree", 3, kRealTof,
                 [&coefficients](CTarvelIoTOF& writer) { StoreQPXSet(writer, coefficients, 1, 0.25, 0.75); });
    const std::filesystem::path out = dir.Path() / "qpx.mzXML";
    ASSERT_EQ(RunExecutable(dir.Path() / "tree" / "run" / "1", out), 0) << printed;

    namespace transformation = kvra::calibration::Transformation;
    const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
        kRealTof[0], kRealTof[1], kRealTof[2], kRealTof[3], kRealTof[4]);
    const auto polynomial = transformation::createPolynomialQPX(coefficients, 0.25, 0.75, 100, 200);
    const auto qpx = std::dynamic_pointer_cast<kvra::calibration::ICalibrationTransformatorQPX>(
        transformation::createTransformatorQPX(tof, polynomial));
    ASSERT_TRUE(qpx);
    qpx->SetEnabled(true);
    std::vector<double> corrected;
    qpx->IndexToMass(0, 3, corrected);
    std::vector<double> plain;
    tof->IndexToMass(0, 3, plain);
    for (std::size_t k = 0; k < corrected.size(); ++k) {
        EXPECT_GT(std::fabs(corrected[k] - plain[k]), 0.1) << k;
    }
    ExpectTofScans(out, [&corrected](int index) { return corrected[static_cast<std::size_t>(index)]; });
}

// A QPX correction whose order is beyond the bound cannot be applied: its spectrum is not converted, named with the
// file and the words of the calibration error a HEVA order beyond the bound raises, instead of being written with
// uncorrected masses without a word; a set of that spectrum alone has nothing to write (error 9).
TEST_F(KorinConversionTest, AQPXOrderBeyondTheBoundFailsTheConversion)
{
    WriteTofTree(dir.Path() / "tree", 1, kRealTof,
                 [](CTarvelIoTOF& writer) { StoreQPXSet(writer, {0.5}, 5000, 0.0, 0.0); });
    const std::filesystem::path out = dir.Path() / "qpx.mzXML";
    EXPECT_EQ(RunExecutable(dir.Path() / "tree" / "run" / "1", out), 255) << printed;
    const std::filesystem::path spectrum = dir.Path() / "tree" / "run" / "1";
    EXPECT_NE(printed.find("Error ID:  9: no spectrum could be written: " + spectrum.string() +
                           ": spectrum 1 whose files do not read as a spectrum (" + (spectrum / "mpars").string() +
                           " holds a QPX correction of order 5000 (QPXlOrd), more than the highest order applied, "
                           "1024): not converted"),
              std::string::npos)
        << printed;
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A QPX correction that is switched off is not read, whatever its order: the masses are those of the TOF law alone.
// One that is switched on with an order below 1 is no correction either; one warning for the whole set names the
// parameter file and the order. A healthy set, whose parameters the KORIN writer stored as it stores them without a
// correction, converts without a word.
TEST_F(KorinConversionTest, AQPXSetSwitchedOffOrWithoutAnOrderLeavesTheMassesUncorrected)
{
    const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
        kRealTof[0], kRealTof[1], kRealTof[2], kRealTof[3], kRealTof[4]);
    constexpr double kAsTheWriterStoresIt = -1;  // no QPX set stored by the test: the writer's own parameters
    const struct {
        const char* name;
        double use;
        double order;
        std::string warning;  // the one warning line, after the parameter file; empty: none
    } cases[] = {
        {"healthy", kAsTheWriterStoresIt, 0, ""},
        {"off-5000", 0, 5000, ""},
        {"off-1", 0, 1, ""},
        {"on-0", 1, 0,
         " switches the QPX correction on (QPXlUse= yes) with order 0 (QPXlOrd), but a correction needs an order of "
         "at least 1: the m/z values are not corrected (said once for the file set)"},
        {"on-minus-3", 1, -3, " switches the QPX correction on (QPXlUse= yes) with order -3 (QPXlOrd)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path root = dir.Path() / c.name;
        WriteTofTree(root, 3, kRealTof, [&c](CTarvelIoTOF& writer) {
            if (c.use != kAsTheWriterStoresIt) {
                StoreQPXSet(writer, {0.5, 0.25}, c.order, 0.25, 0.75, c.use);
            }
        });
        const std::filesystem::path out = dir.Path() / (std::string(c.name) + ".mzXML");
        ASSERT_EQ(RunExecutable(root / "run" / "1", out), 0) << printed;
        ExpectTofScans(out, [&tof](int index) { return tof->IndexToMass(index); });
        const std::string mpars = (root / "run" / "1" / "mpars").string();
        EXPECT_EQ(TEST::CountOf(printed, "WARNING: "), c.warning.empty() ? 0u : 1u) << printed;
        if (!c.warning.empty()) {
            EXPECT_NE(printed.find("\nWARNING: " + mpars + c.warning), std::string::npos) << printed;
        }
    }
}

// An ICR spectrum keeps all its points whether its calibration is built from its constants or read from the text
// of the same transformator stored beside them ("VLQCal"); both give the same m/z.
TEST_F(KorinConversionTest, AnICRSpectrumWithAStoredCalibrationTextKeepsEveryPoint)
{
    // Calmet, MODE, FR_low, SW_h, ML3, ML2, ML1 of an FTMS calibration of mode 0.
    const std::vector<std::pair<std::string, std::string>> constants = {
        {"Calmet", "0"}, {"MODE", "0"}, {"FR_low", "100000"}, {"SW_h", "400000"},
        {"ML3", "0"},    {"ML2", "0"},  {"ML1", "100000000"}};
    const auto icr = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorIcr(
        8, 0, 0, false, 100000.0, 400000.0, 0.0, 0.0, 100000000.0);
    std::string text;
    kvra::calibration::createCalibrationTransformatorFactorySerialization()->SerializeToString(icr, text);

    const auto write = [&](const std::string& name, const std::string& calibrationText) {
        auto mpars = constants;
        if (!calibrationText.empty()) {
            mpars.emplace_back("VLQCal", "<" + calibrationText + ">");
        }
        testsupport::KorinSpectrumDirectory spectrum(dir.Path() / name / "1");
        return testsupport::WriteEightPointIcrSpectrum(spectrum, mpars).Path();
    };
    const std::filesystem::path fromConstants = dir.Path() / "constants.mzXML";
    ASSERT_EQ(RunExecutable(write("constants", ""), fromConstants), 0) << printed;
    const std::filesystem::path fromText = dir.Path() / "text.mzXML";
    ASSERT_EQ(RunExecutable(write("text", text), fromText), 0) << printed;

    const std::vector<std::vector<double>> expected = ScanPairs(fromConstants);
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(expected[0].size(), 16u);  // eight (m/z, intensity) pairs
    EXPECT_EQ(ScanPairs(fromText), expected);
}

// A calibration text stored with the spectra (as the KORIN writer stores the calibration of each spectrum) gives the
// masses of the calibration that was written: a QPX correction of one coefficient (a constant shift), TOF and TOF2
// constants compensated for temperatures.
TEST_F(KorinConversionTest, TheProgramConvertsTheCalibrationTextsItWrites)
{
    using namespace kvra::calibration;
    const auto factory = createCalibrationTransformatorFactory();
    const auto tof = factory->createTransformatorTof(kRealTof[0], kRealTof[1], kRealTof[2], kRealTof[3], kRealTof[4]);
    const auto tof1 = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTOF1>(tof->GetFunctionalConstants());
    ASSERT_TRUE(tof1);
    const std::vector<double> temperatures = {21.5, 23.0};
    const std::vector<double> factors = {0.5, -0.25};
    const std::vector<std::pair<std::string, ICalibrationTransformatorPtr>> calibrations = {
        {"qpx", Transformation::createTransformatorQPX(
                    tof, Transformation::createPolynomialQPX({0.5}, 0.0, 0.0, 100.0, 3000.0))},
        {"tof-compensated",
         factory->createTransformator(
             std::make_shared<Constants::CalibrationConstantsFunctionalTOF1TemperatureCompensation>(
                 tof1->GetC0(), tof1->GetC1(), tof1->GetC2(), temperatures, factors, 3),
             tof->GetPhysicalConstants())},
        {"tof2-compensated",
         factory->createTransformator(
             std::make_shared<Constants::CalibrationConstantsFunctionalTOF2TemperatureCompensation>(
                 tof1->GetC0(), tof1->GetC1(), 1e-3, 0.0, 0.0, temperatures, factors, 3),
             tof->GetPhysicalConstants())},
    };
    for (const auto& named : calibrations) {
        const std::string& name = named.first;
        const ICalibrationTransformatorPtr& calibration = named.second;
        SCOPED_TRACE(name);
        std::string text;
        std::dynamic_pointer_cast<ICalibrationSerializationTransformators>(calibration)->SerializeToString(text);
        const std::filesystem::path root = dir.Path() / name;
        WriteTofTree(root, 3, kRealTof, [&text](CTarvelIoTOF& writer) {
            QADO::KORIN::CKOrinUtil::StoreCalibrationText(writer, text);
        });
        const std::filesystem::path out = dir.Path() / (name + ".mzXML");
        ASSERT_EQ(RunExecutable(root / "run" / "1", out), 0) << printed;
        ExpectTofScans(out, [&calibration](int index) { return calibration->IndexToMass(index); });
    }
    // The correction is there: a shift of 0.5 from the TOF masses.
    EXPECT_EQ(calibrations[0].second->IndexToMass(2), tof->IndexToMass(2) - 0.5);
}

#ifdef ALLOCATION_FAILURE_SHIM
// A machine whose memory runs out at some point of a conversion and stays short (every allocation fails from there
// on, what the C library itself would allocate included) ends the run with its line wherever that point lies, never
// by a signal: also where the set's description is read, on first use, by one caller while the others wait for it.
// The points are spread over the allocations of the healthy run.
TEST_F(KorinConversionTest, AShortageOfMemoryThatStaysEndsTheRunWithItsLineNotASignal)
{
    WriteTofTree(dir.Path() / "tree", 3, kRealTof);
    const std::string analysis = (dir.Path() / "tree" / "run" / "1").string();
    const std::string count = (dir.Path() / "allocations").string();
    const auto run = [&](const std::string& settings) {
        return TEST::RunExecutable(Environment() + " LD_PRELOAD='" + std::string(ALLOCATION_FAILURE_SHIM) + "' " +
                                       settings,
                                   "-a '" + analysis + "' -o '" + (dir.Path() / "out.mzXML").string() +
                                       "' -mode 0 -raw 1");
    };
    const TEST::ProgramRun healthy = run("MAROVEX_ALLOCATION_COUNT='" + count + "'");
    ASSERT_EQ(healthy.exitCode, 0) << healthy.output;
    const unsigned long allocations = std::stoul(TEST::ReadText(count));
    ASSERT_GT(allocations, 100u);
    constexpr unsigned long kPoints = 16;
    for (unsigned long point = 1; point <= kPoints; ++point) {
        const unsigned long from = allocations * point / (kPoints + 1);
        SCOPED_TRACE("every allocation from " + std::to_string(from) + " of " + std::to_string(allocations));
        const TEST::ProgramRun failing = run("MAROVEX_FAIL_ALLOCATIONS_FROM=" + std::to_string(from));
        // (Near its end, after its output is in place, the conversion has succeeded.)
        EXPECT_TRUE(failing.exitCode == 0 || failing.exitCode == 1 || failing.exitCode == 255)
            << failing.exitCode << "\n" << failing.output;
        if (failing.exitCode != 0) {
            EXPECT_NE(failing.output.find("std::bad_alloc"), std::string::npos) << failing.output;
        }
    }
}
#endif
#endif

}  // namespace korin_conversion_test
}  // namespace KVRA::MRV

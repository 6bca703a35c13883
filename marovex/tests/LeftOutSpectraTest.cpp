// Spectra a conversion leaves out (here: those whose calibration does not convert their points): each costs every
// writer, and the program in every mode, with -a and -multi, its own share, however many were left out before it.

#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "XmlWriterTestSupport.h"

#include "marovex/MzMLWriter.h"
#include "marovex/OutputNaming.h"
#include "marovex/WriterCommon.h"
#include "marovex/Writers.h"
#include "qadohelper/FormatDetection.h"
#include "qadotesting/TestAnalysis.h"
#include "qadotesting/TestOpeners.h"
#include "qadotqf/TqfModule.h"
#include "testsupport/FailingAllocation.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace left_out_spectra_test {

using namespace KVRA::MRV;
namespace T = KVRA::QADO::TESTING;

namespace {

/// Spectra left out in each step of the comparison.
constexpr std::uint32_t kLeftOut = 1500;

/// `bytes`: what a conversion allocated with none, kLeftOut and twice kLeftOut spectra left out. The second kLeftOut
/// cost less than half as much again as the first (a list copied or rebuilt per spectrum left out would cost three
/// times as much).
void ExpectTheSecondCostWhatTheFirstDid(const std::vector<std::size_t>& bytes)
{
    ASSERT_EQ(bytes.size(), 3u);
    ASSERT_LT(bytes[0], bytes[1]);
    ASSERT_LT(bytes[1], bytes[2]);
    EXPECT_LT(bytes[2] - bytes[1], (bytes[1] - bytes[0]) * 3 / 2)
        << "bytes allocated: " << bytes[0] << ", " << bytes[1] << ", " << bytes[2];
}

struct Writer {
    const char* name;
    bool vocabularies;  ///< needs the installed vocabularies
    std::function<void(ConversionData&)> write;
};

class LeftOutSpectraTest : public TEST::XmlWriterTest {
protected:
    LeftOutSpectraTest() : XmlWriterTest("out.xml") {}

    /// One spectrum that converts, then `leftOut` whose calibration does not convert their points (MS1 and MS2 in
    /// turn, each with its precursor).
    ConversionData Conversion(std::uint32_t leftOut)
    {
        T::TestAnalysisConfig config = T::MakeTestConfig(16);
        config.spectrumCount = 1 + leftOut;
        config.msLevels = {1, 2};
        for (std::uint32_t position = 1; position <= leftOut; ++position) {
            config.uncalibratedSpectra.push_back(position);
        }
        ConversionData data = TEST::MakeConversionData(config, T::BuildTestSpectra(config), false);
        data.analysisKind = 16;
        data.acquisitionDateTime = config.acquisitionDateTime;
        return data;
    }

    /// The bytes the writer allocates converting a set with `leftOut` spectra left out.
    std::size_t BytesOf(const Writer& writer, std::uint32_t leftOut)
    {
        ConversionData data = Conversion(leftOut);
        data.outputPath = (dir.Path() / ("csv" + std::to_string(leftOut))).string();
        std::size_t bytes = 0;
        TEST::WriteDocument(file, data, [&](ConversionData& d) {
            bytes = testsupport::BytesAllocatedBy([&] { writer.write(d); });
        });
        return bytes;
    }
};

}  // namespace

// A writer that kept the spectra left out by copying or rebuilding their list for each one would spend on the
// second 1,500 three times what it spent on the first (and mzML, which rebuilt it from every reason, more);
// each spectrum's own share keeps the two alike.
TEST_F(LeftOutSpectraTest, TheSecondThousandsLeftOutCostWhatTheFirstDid)
{
    const TEST::InstalledVocabularies vocabularies(dir.Path());
    SetEncodeThreads(1);
    const Writer writers[] = {
        {"mzXML", false, [](ConversionData& d) { WriteMzXMLFile(d, false); }},
        {"mzData", false, [](ConversionData& d) { WriteMzDataFile(d, false); }},
        {"mzML", true, [](ConversionData& d) { WriteMzMLFile(d); }},
        {"JCAMP-DX", false, [](ConversionData& d) { WriteJcampFile(d); }},
        {"CSV", false, [](ConversionData& d) { WriteCsvFiles(d); }},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        if (writer.vocabularies && !vocabularies.Available()) {
            continue;  // no installed vocabularies for the document
        }
        ExpectTheSecondCostWhatTheFirstDid(
            {BytesOf(writer, 0), BytesOf(writer, kLeftOut), BytesOf(writer, 2 * kLeftOut)});
    }
}

namespace {

/// The program body on TQF analyses written by the container library's writer, each spectrum with a linear
/// calibration of the test serialization factory.
class LeftOutSpectraProgramTest : public TEST::SettingsStoreTest {
protected:
    void SetUp() override
    {
        ResetWriterState();
        ResetWrittenOutputs();
        std::ofstream(dir.Path() / "machine.ini") << TEST::kMachineStore;
        ASSERT_TRUE(KVRA::QADO::TESTING::SetTestOpener(KVRA::QADO::kFormatTQF, &KVRA::QADO::TQF::OpenReadAcqData));
    }
    void TearDown() override
    {
        KVRA::QADO::TESTING::ClearTestOpeners();
        ResetWriterState();
        ResetWrittenOutputs();
    }

    /// The folder `name` of its own holding an analysis of one MS1 and one MS2 spectrum that convert, then `leftOut`
    /// spectra (MS1 and MS2 in turn) whose calibration puts every point below 0 m/z: the folder.
    std::filesystem::path Analysis(const std::string& name, std::uint32_t leftOut) const
    {
        const std::filesystem::path folder = dir.Path() / name / "run.d";
        std::filesystem::create_directories(folder);
        testsupport::TqfAnalysisSpec spec;
        spec.spectra.clear();
        for (std::uint32_t i = 0; i < 2 + leftOut; ++i) {
            testsupport::TqfSpectrumSpec spectrum;
            spectrum.ticks = static_cast<std::uint64_t>(i + 1) * 100000;
            spectrum.calibrationA = i < 2 ? 100.0 : -1.0e6;
            spectrum.calibrationB = 0.25;
            spectrum.intensities = {1.0F, 5.0F, 2.5F, 8.0F};
            spectrum.peakPositions = {1.25, 2.75};
            spectrum.peakIntensities = {5.0, 8.0};
            if (i % 2 == 1) {
                spectrum.parentMasses = {100.5F};
            }
            spec.spectra.push_back(spectrum);
        }
        testsupport::TqfAnalysisBuilder().Build(folder.string(), spec);
        return folder;
    }

    /// The bytes the program allocates run with `arguments`; it succeeds.
    static std::size_t BytesOf(const std::vector<std::string>& arguments)
    {
        ResetWrittenOutputs();
        std::string printed;
        int code = -1;
        const std::size_t bytes =
            testsupport::BytesAllocatedBy([&] { code = TEST::RunProgram(arguments, printed); });
        EXPECT_EQ(code, 0) << printed;
        return bytes;
    }
};

}  // namespace

// A long acquisition whose calibration goes wrong part of the way through: a program that rebuilt the list of the
// spectra left out for each one it left out would spend on the second 1,500 three times what it spent on the first,
// in one mode or another; each spectrum's own share keeps the two alike in every mode, with -a and with -multi.
TEST_F(LeftOutSpectraProgramTest, TheSecondThousandsLeftOutCostTheProgramWhatTheFirstDidInEveryMode)
{
    const TEST::InstalledVocabularies vocabularies(dir.Path());
    const std::uint32_t counts[] = {0, kLeftOut, 2 * kLeftOut};
    std::vector<std::filesystem::path> analyses;
    for (const std::uint32_t count : counts) {
        analyses.push_back(Analysis("left-out-" + std::to_string(count), count));
    }
    struct Run {
        const char* name;
        std::function<std::vector<std::string>(const std::filesystem::path& folder)> arguments;
    };
    const auto mode = [](const char* number, const char* extension) {
        return [number, extension](const std::filesystem::path& folder) {
            return std::vector<std::string>{"-a",   (folder / "analysis.tqf").string(),
                                            "-o",   (folder.parent_path() / "out" / (std::string("run") + extension)).string(),
                                            "-mode", number, "-log", "error"};
        };
    };
    const Run runs[] = {
        {"mzXML", mode("0", ".mzXML")},
        {"mzData", mode("1", ".mzData")},
        {"mzML", mode("2", ".mzML")},
        {"JCAMP-DX", mode("3", ".dx")},
        {"CSV", mode("4", ".csv")},
        {"-mode 100",
         [](const std::filesystem::path& folder) {
             return std::vector<std::string>{"-a", folder.string(), "-mode", "100", "-log", "error"};
         }},
        {"-multi, mzML",
         [](const std::filesystem::path& folder) {
             return std::vector<std::string>{"-multi", folder.parent_path().string(), "-mode", "2", "-log", "error"};
         }},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        std::vector<std::size_t> bytes;
        for (const std::filesystem::path& analysis : analyses) {
            std::filesystem::create_directories(analysis.parent_path() / "out");
            bytes.push_back(BytesOf(run.arguments(analysis)));
        }
        ExpectTheSecondCostWhatTheFirstDid(bytes);
    }
}

}  // namespace left_out_spectra_test

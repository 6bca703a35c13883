// Spectra a conversion leaves out (here: those whose calibration does not convert their points): each costs every
// writer its own share, however many were left out before it.

#include "ConverterTestSupport.h"
#include "XmlWriterTestSupport.h"

#include "marovex/MzMLWriter.h"
#include "marovex/WriterCommon.h"
#include "marovex/Writers.h"
#include "qadotesting/TestAnalysis.h"
#include "testsupport/FailingAllocation.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace left_out_spectra_test {

using namespace KVRA::MRV;
namespace T = KVRA::QADO::TESTING;

namespace {

/// Spectra left out in each step of the comparison.
constexpr std::uint32_t kLeftOut = 1500;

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
        const std::size_t none = BytesOf(writer, 0);
        const std::size_t first = BytesOf(writer, kLeftOut);
        const std::size_t both = BytesOf(writer, 2 * kLeftOut);
        ASSERT_LT(none, first);
        ASSERT_LT(first, both);
        EXPECT_LT(both - first, (first - none) * 3 / 2) << "bytes allocated: " << none << ", " << first << ", "
                                                         << both;
    }
}

}  // namespace left_out_spectra_test

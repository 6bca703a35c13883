// Reading an analysis while its acquisition writes it on another thread (scripts/test-tsan.sh runs these under
// ThreadSanitizer): readers that open and refresh while the writer appends never refuse an index entry, every
// spectrum they list has its condition, and a reader opened early lists every spectrum once the writer is done.

#include "tqflib/TqfAnalysisReader.h"

#include "TqfTestSupport.h"
#include "qadodef/QADOException.h"
#include "testsupport/TempDir.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace tqf_live_reading_tests {

using namespace tqftest;
using testsupport::TqfAnalysisBuilder;

constexpr std::uint32_t kSpectra = 3000;

// Positions the reader lists without a spectrum condition.
int PositionsWithoutCondition(CAnalysisReadImpl& reader)
{
    std::uint32_t count = 0;
    reader.GetNumberOfSpectra(count);
    int missing = 0;
    for (std::uint32_t pos = 0; pos < count; ++pos) {
        bool present = false;
        reader.HasSpectrumCondition(present, pos);
        missing += present ? 0 : 1;
    }
    return missing;
}

TEST(TqfLiveReading, ReadersFollowingTheWriterLoseNoSpectrum)
{
    testsupport::TempDir dir;
    const std::string directory = dir.Path().string();
    testsupport::TqfAnalysisSpec start;
    start.spectra.clear();
    auto writer = TqfAnalysisBuilder().Start(directory, start);
    // Opened before the first spectrum: its length of "analysis.tqf" is the smallest there is.
    auto early = std::make_unique<CAnalysisReadImpl>(directory);

    std::atomic<bool> written{false};
    std::exception_ptr writerFailure;
    std::thread acquisition([&] {
        try {
            // Spectrum conditions only: the smallest records, so the file grows least per spectrum.
            testsupport::TqfSpectrumSpec spectrum;
            spectrum.scan = false;
            spectrum.line = false;
            for (std::uint32_t i = 0; i < kSpectra; ++i) {
                spectrum.ticks = i;
                TqfAnalysisBuilder::AddSpectrum(*writer, spectrum);
            }
        } catch (...) {
            writerFailure = std::current_exception();
        }
        written = true;
    });

    int opens = 0;
    int withoutCondition = 0;
    std::exception_ptr readerFailure;
    try {
        do {
            early->Refresh();
            CAnalysisReadImpl reader(directory);
            ++opens;
            reader.Refresh();
            withoutCondition += PositionsWithoutCondition(reader);
        } while (!written);
    } catch (...) {
        readerFailure = std::current_exception();
    }
    acquisition.join();
    if (writerFailure) {
        std::rethrow_exception(writerFailure);
    }
    if (readerFailure) {
        try {
            std::rethrow_exception(readerFailure);
        } catch (const CQADOBaseException& error) {
            FAIL() << "reader failed after " << opens << " opens: " << error.GetCode() << " " << error.GetMessage();
        }
    }
    EXPECT_EQ(0, withoutCondition);
    writer.reset();

    early->Refresh();
    std::uint32_t count = 0;
    early->GetNumberOfSpectra(count);
    ASSERT_EQ(kSpectra, count);
    for (std::uint32_t pos = 0; pos < count; ++pos) {
        READ::SpectrumConditionPtr condition;
        std::uint32_t spectrumIndex = 0;
        std::uint32_t segmentIndex = 0;
        early->GetSpectrum(condition, spectrumIndex, segmentIndex, pos);
        ASSERT_TRUE(condition) << pos;
        ASSERT_EQ(pos, spectrumIndex);
        std::int64_t ticks = -1;
        condition->GetTimeTicks(ticks);
        ASSERT_EQ(static_cast<std::int64_t>(pos), ticks);
    }
}

// An index entry naming a record beyond the end of "analysis.tqf" is refused, but not taken: once the data file
// has grown to hold it, the next refresh enters it. The spectrum's number does not matter: the writer uses up the
// number of every spectrum it refuses.
TEST(TqfLiveReading, ARefusedEntryIsReadAgainByTheNextRefresh)
{
    testsupport::TempDir dir;
    const std::string directory = dir.Path().string();
    const auto writer = TqfAnalysisBuilder().Start(directory, testsupport::TqfAnalysisSpec());
    CAnalysisReadImpl reader(directory);
    std::uint32_t count = 0;
    reader.GetNumberOfSpectra(count);
    ASSERT_EQ(1u, count);

    constexpr std::uint32_t kFar = 1000;
    const std::uint64_t beyond = std::filesystem::file_size(dir.File("analysis.tqf")) + 500;
    {
        CFileAccessLOWSTDIO index;
        ASSERT_TRUE(index.Open(dir.File("analysis.tqf_idx"), CFileAccessLOWSTDIO::ReadWrite));
        SetFilePosition(index, GetFileLength(index));
        const auto entry = IndexFileEntry{kTypeSpectrumCondition, kFar, 0, beyond}.Encode();
        CrcBufferAccess scratch;
        WriteFramedRecord(index, scratch, entry.data(), entry.size());
    }
    try {
        reader.Refresh();
        ADD_FAILURE() << "entry accepted";
    } catch (const CQADOContentException& error) {
        EXPECT_EQ(133, error.GetCode());
        EXPECT_EQ(dir.File("analysis.tqf_idx") + ": its entry for spectrum 1000 names offset " +
                      std::to_string(beyond) + " beyond the end of " + dir.File("analysis.tqf") + " (" +
                      std::to_string(beyond - 500) + " bytes)",
                  error.GetMessage());
    }
    reader.GetNumberOfSpectra(count);
    EXPECT_EQ(1u, count);

    std::ofstream(dir.File("analysis.tqf"), std::ios::binary | std::ios::app) << std::string(1000, '\0');
    reader.Refresh();
    reader.GetNumberOfSpectra(count);
    EXPECT_EQ(kFar, count);
    bool present = false;
    reader.HasSpectrumCondition(present, kFar - 1);
    EXPECT_TRUE(present);
}

}  // namespace tqf_live_reading_tests

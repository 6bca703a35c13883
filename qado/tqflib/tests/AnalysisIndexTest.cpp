#include "tqflib/TqfAnalysisIndex.h"

#include "tqflib/AcquisitionReadableFile.h"

#include "TqfTestSupport.h"
#include "qadodef/QADOException.h"
#include "testsupport/TempDir.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace analysis_index_test {

using namespace tqftest;
using testsupport::TempDir;

namespace {

constexpr std::uint64_t kRoomForTenSpectra = 10 * kSmallestSpectrumRecord;

}  // namespace

TEST(TqfAnalysisIndex, TheSideFileAndTheInFileTableOfAWrittenAnalysisGiveTheSameIndex)
{
    TempDir dir;
    testsupport::TqfAnalysisSpec spec;
    spec.segments = 2;
    spec.spectra.resize(3);
    spec.spectra[1].scan = false;
    spec.spectra[2].segment = 1;
    testsupport::TqfAnalysisBuilder().Build(dir.Path().string(), spec);
    const std::uint64_t length = std::filesystem::file_size(dir.File("analysis.tqf"));

    CAnalysisIndex fromSideFile(length);
    CAcquisitionReadableFile index(SideFileKind::Index);
    ASSERT_EQ(0, index.Open(dir.Path().string(), "analysis.tqf_idx"));
    CFramedRecordReader reader;
    ASSERT_TRUE(ReadIndexFileHeader(index.GetFile(), reader));
    IndexFileEntry entry;
    while (ReadIndexFileEntry(index.GetFile(), reader, entry)) {
        fromSideFile.AddIndexEntry(entry.resourceType, entry.identifier, entry.offset);
    }

    CAnalysisIndex fromTable(length);
    fromTable.BuildFromTable(ReadIndexTable(dir.File("analysis.tqf")));

    ASSERT_EQ(3u, fromSideFile.Spectra().size());
    EXPECT_EQ(fromSideFile.Spectra(), fromTable.Spectra());
    EXPECT_EQ(fromSideFile.Segments(), fromTable.Segments());
    EXPECT_EQ(2u, fromSideFile.Segments().size());
    EXPECT_EQ(0u, fromSideFile.Spectra()[1].scan);
    for (const auto& spectrum : fromSideFile.Spectra()) {
        EXPECT_NE(0u, spectrum.condition);
        EXPECT_NE(0u, spectrum.line);
        EXPECT_LT(spectrum.condition, length);
    }
    EXPECT_NE(0u, fromSideFile.MetaInfoOffset());
}

TEST(TqfAnalysisIndex, EntriesFillTheSpectrumListByIdentifierAndSegmentsByOrder)
{
    CAnalysisIndex index(kRoomForTenSpectra);
    index.AddIndexEntry(kTypeSegmentCondition, 7, 500);
    index.AddIndexEntry(kTypeSegmentCondition, 1, 300);
    index.AddIndexEntry(kTypeSpectrumCondition, 1, 1000);
    index.AddIndexEntry(kTypeSpectrumCondition, 3, 3000);
    index.AddIndexEntry(kTypeLineSpectrum, 3, 3100);
    index.AddIndexEntry(kTypeLineSpectrum, 3, 3200);  // a later entry overwrites
    index.AddIndexEntry(kTypeInstrumentInfo, 0, 40);
    index.AddIndexEntry(kTypeAnalysisCondition, 0, 50);
    index.AddIndexEntry(0x7777, 9, 60);  // unknown type: ignored

    EXPECT_EQ((std::vector<std::uint64_t>{500, 300}), index.Segments());
    ASSERT_EQ(3u, index.Spectra().size());
    EXPECT_EQ(SpectrumIndexEntry{}, index.Spectra()[1]);
    EXPECT_EQ((SpectrumIndexEntry{3000, 3200, 0, 0}), index.Spectra()[2]);
    EXPECT_EQ(40u, index.InstrumentInfoOffset());
    EXPECT_EQ(50u, index.AnalysisConditionOffset());
}

TEST(TqfAnalysisIndex, UncheckedIdentifiersNeverSizeTheSpectrumList)
{
    CAnalysisIndex index(kRoomForTenSpectra);
    index.AddIndexEntry(kTypeScanSpectrum, 0, 100);  // names no spectrum: skipped
    EXPECT_TRUE(index.Spectra().empty());
    index.AddIndexEntry(kTypeScanSpectrum, 10, 100);  // the last one the file can hold
    EXPECT_EQ(10u, index.Spectra().size());
    for (const std::uint32_t identifier : {11u, 0xFFFFFFFFu}) {
        try {
            index.AddIndexEntry(kTypeExtensionData, identifier, 100);
            ADD_FAILURE() << identifier;
        } catch (const CQADOContentException& e) {
            EXPECT_EQ(133, e.GetCode());
        }
    }
    EXPECT_EQ(10u, index.Spectra().size());
}

TEST(TqfAnalysisIndex, AnEntryBeyondTheKnownLengthIsCheckedAgainstTheLengthAsItIsNow)
{
    // An acquisition appends to "analysis.tqf" after its length was taken: the length is measured anew before
    // an entry is refused, and only then.
    std::uint64_t length = kRoomForTenSpectra;
    int measured = 0;
    const CAnalysisIndex::LengthSource measure = [&] {
        ++measured;
        return length;
    };
    CAnalysisIndex index(kRoomForTenSpectra);
    index.AddIndexEntry(kTypeSpectrumCondition, 10, 100, measure);
    EXPECT_EQ(0, measured);
    length = 2 * kRoomForTenSpectra;
    index.AddIndexEntry(kTypeSpectrumCondition, 20, 200, measure);
    EXPECT_EQ(1, measured);
    EXPECT_EQ(20u, index.Spectra().size());
    try {
        index.AddIndexEntry(kTypeSpectrumCondition, 21, 300, measure);
        ADD_FAILURE() << "entry beyond the file accepted";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ(133, e.GetCode());
        EXPECT_EQ("index entry for spectrum 21 beyond what the analysis can hold", e.GetMessage());
    }
    EXPECT_EQ(2, measured);
    EXPECT_EQ(20u, index.Spectra().size());
}

TEST(TqfAnalysisIndex, ListsAgreeLeavingAsideNumbersWithoutAnyPart)
{
    // The writer refused spectrum 2: the side file has no entry for it, the index table no pair.
    CAnalysisIndex sideFile(kRoomForTenSpectra);
    sideFile.AddIndexEntry(kTypeSegmentCondition, 1, 10);
    sideFile.AddIndexEntry(kTypeSpectrumCondition, 1, 100);
    sideFile.AddIndexEntry(kTypeLineSpectrum, 1, 110);
    sideFile.AddIndexEntry(kTypeSpectrumCondition, 3, 300);
    IndexTable table;
    table.lists[0] = {{1, 10}};
    table.lists[1] = {{1, 100}, {3, 300}};
    table.lists[3] = {{1, 110}};
    CAnalysisIndex fromTable(kRoomForTenSpectra);
    fromTable.BuildFromTable(table);
    ASSERT_EQ(3u, sideFile.Spectra().size());
    EXPECT_TRUE(sideFile.ListsAgreeWith(fromTable));

    // A part the table does not have, a spectrum it does not have, another segment: no agreement.
    CAnalysisIndex extraPart = sideFile;
    extraPart.AddIndexEntry(kTypeScanSpectrum, 3, 330);
    CAnalysisIndex lastLost(kRoomForTenSpectra);
    lastLost.AddIndexEntry(kTypeSegmentCondition, 1, 10);
    lastLost.AddIndexEntry(kTypeSpectrumCondition, 1, 100);
    lastLost.AddIndexEntry(kTypeLineSpectrum, 1, 110);
    CAnalysisIndex otherSegment = sideFile;
    otherSegment.AddIndexEntry(kTypeSegmentCondition, 2, 20);
    for (const CAnalysisIndex* disagreeing : {&extraPart, &lastLost, &otherSegment}) {
        EXPECT_FALSE(disagreeing->ListsAgreeWith(fromTable));
    }

    // Taking the table's lists keeps the side file's single offsets.
    lastLost.AddIndexEntry(kTypeInstrumentInfo, 0, 40);
    lastLost.TakeListsFrom(std::move(fromTable));
    EXPECT_EQ(2u, lastLost.Spectra().size());
    EXPECT_EQ(40u, lastLost.InstrumentInfoOffset());
}

TEST(TqfAnalysisIndex, TheInFileTableMatchesPartsByIdentifierWhateverTheirOrder)
{
    IndexTable table;
    table.lists[0] = {{2, 20}, {1, 10}};
    table.lists[1] = {{3, 300}, {1, 100}, {2, 200}};
    table.lists[2] = {{3, 330}};
    table.lists[3] = {{1, 110}, {3, 310}};
    table.lists[5] = {{2, 250}};
    CAnalysisIndex index(kRoomForTenSpectra);
    index.AddIndexEntry(kTypeSpectrumCondition, 9, 999);  // rebuilt, not added to
    index.BuildFromTable(table);
    EXPECT_EQ((std::vector<std::uint64_t>{10, 20}), index.Segments());
    EXPECT_EQ((std::vector<SpectrumIndexEntry>{{100, 110, 0, 0}, {200, 0, 0, 250}, {300, 310, 330, 0}}),
              index.Spectra());
}

TEST(TqfAnalysisIndex, CheckIndexNamesTheOperation)
{
    EXPECT_NO_THROW(CheckIndex(2, 3, "CAnalysisReadImpl::HasScanSpectrum"));
    try {
        CheckIndex(3, 3, "CAnalysisReadImpl::HasScanSpectrum");
        FAIL();
    } catch (const CQADOInvalidIndexException& e) {
        EXPECT_EQ(32, e.GetCode());
        EXPECT_EQ("CAnalysisReadImpl::HasScanSpectrum", e.GetMessage());
    }
}

}  // namespace analysis_index_test

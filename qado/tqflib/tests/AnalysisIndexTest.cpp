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

/// The length of an "analysis.tqf" that holds every offset these tests name.
constexpr std::uint64_t kAnalysisLength = 10000;

/// Every position of the spectrum list, numbers without entries included.
std::vector<SpectrumIndexEntry> Positions(const CAnalysisIndex& index)
{
    std::vector<SpectrumIndexEntry> positions;
    for (std::uint32_t pos = 0; pos < index.SpectrumCount(); ++pos) {
        positions.push_back(index.Spectrum(pos));
    }
    return positions;
}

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

    ASSERT_EQ(3u, fromSideFile.SpectrumCount());
    EXPECT_EQ(fromSideFile.NamedSpectra(), fromTable.NamedSpectra());
    EXPECT_EQ(fromSideFile.Segments(), fromTable.Segments());
    EXPECT_EQ(2u, fromSideFile.Segments().size());
    EXPECT_EQ(0u, fromSideFile.Spectrum(1).scan);
    for (const auto& spectrum : Positions(fromSideFile)) {
        EXPECT_NE(0u, spectrum.condition);
        EXPECT_NE(0u, spectrum.line);
        EXPECT_LT(spectrum.condition, length);
    }
    EXPECT_NE(0u, fromSideFile.MetaInfoOffset());
}

TEST(TqfAnalysisIndex, EntriesFillTheSpectrumListAndTheSegmentsByIdentifier)
{
    CAnalysisIndex index(kAnalysisLength);
    index.AddIndexEntry(kTypeSegmentCondition, 7, 500);
    index.AddIndexEntry(kTypeSegmentCondition, 3, 200);
    index.AddIndexEntry(kTypeSegmentCondition, 1, 300);
    index.AddIndexEntry(kTypeSegmentCondition, 3, 400);  // a later entry overwrites
    index.AddIndexEntry(kTypeSpectrumCondition, 1, 1000);
    index.AddIndexEntry(kTypeSpectrumCondition, 3, 3000);
    index.AddIndexEntry(kTypeLineSpectrum, 3, 3100);
    index.AddIndexEntry(kTypeLineSpectrum, 3, 3200);  // a later entry overwrites
    index.AddIndexEntry(kTypeInstrumentInfo, 0, 40);
    index.AddIndexEntry(kTypeAnalysisCondition, 0, 50);
    index.AddIndexEntry(0x7777, 9, 60);  // unknown type: ignored

    // Whatever the order of their entries and the identifiers missing, the segments stand in identifier order.
    EXPECT_EQ((std::vector<std::uint64_t>{300, 400, 500}), index.Segments());
    EXPECT_EQ((std::vector<std::uint32_t>{1, 3, 7}), index.SegmentIds());
    ASSERT_EQ(3u, index.SpectrumCount());
    EXPECT_EQ(SpectrumIndexEntry{}, index.Spectrum(1));
    EXPECT_EQ((SpectrumIndexEntry{3000, 3200, 0, 0}), index.Spectrum(2));
    EXPECT_EQ(SpectrumIndexEntry{}, index.Spectrum(3));
    EXPECT_EQ(40u, index.InstrumentInfoOffset());
    EXPECT_EQ(50u, index.AnalysisConditionOffset());
}

TEST(TqfAnalysisIndex, IdentifiersNeverSizeTheIndexAndOffsetsStayInsideTheAnalysis)
{
    // The writer uses up the number of every spectrum it refuses: the numbers that entries name may lie far
    // apart and beyond anything the length of "analysis.tqf" could tell. Only what the entries name is held.
    constexpr std::uint64_t kTwoSpectra = 2 * kSmallestSpectrumRecord + 200;
    CAnalysisIndex index(kTwoSpectra);
    EXPECT_EQ(CAnalysisIndex::EntryResult::Skipped, index.AddIndexEntry(kTypeScanSpectrum, 0, 100));  // no spectrum
    EXPECT_EQ(0u, index.SpectrumCount());
    index.AddIndexEntry(kTypeSpectrumCondition, 101, 200);
    index.AddIndexEntry(kTypeSpectrumCondition, 0xFFFFFFFFu, 240);
    EXPECT_EQ(0xFFFFFFFFu, index.SpectrumCount());
    EXPECT_EQ((std::vector<NamedSpectrum>{{101, {200, 0, 0, 0}}, {0xFFFFFFFFu, {240, 0, 0, 0}}}),
              index.NamedSpectra());
    EXPECT_EQ(SpectrumIndexEntry{}, index.Spectrum(0));
    EXPECT_EQ((SpectrumIndexEntry{240, 0, 0, 0}), index.Spectrum(0xFFFFFFFEu));

    // A record that would begin beyond the end of the file is refused, and nothing is entered: a spectrum part,
    // a segment, the single records.
    using Result = CAnalysisIndex::EntryResult;
    for (const std::uint64_t offset : {kTwoSpectra, kTwoSpectra - 7, std::uint64_t{0xFFFFFFFFFFFFFFFFu}}) {
        for (const std::uint32_t type : {std::uint32_t{kTypeExtensionData}, std::uint32_t{kTypeSegmentCondition},
                                         std::uint32_t{kTypeMetaInfo}}) {
            EXPECT_EQ(Result::BeyondEnd, index.AddIndexEntry(type, 7, offset)) << offset << " " << type;
        }
    }
    EXPECT_EQ(2u, index.NamedSpectra().size());
    EXPECT_TRUE(index.Segments().empty());
    EXPECT_EQ(0u, index.MetaInfoOffset());
    EXPECT_EQ(Result::Entered, index.AddIndexEntry(kTypeLineSpectrum, 7, kTwoSpectra - 8));  // a record head fits
    EXPECT_EQ(3u, index.NamedSpectra().size());
    EXPECT_EQ((SpectrumIndexEntry{0, kTwoSpectra - 8, 0, 0}), index.Spectrum(6));
}

TEST(TqfAnalysisIndex, AnEntryBeyondTheKnownLengthIsCheckedAgainstTheLengthAsItIsNow)
{
    // An acquisition appends to "analysis.tqf" after its length was taken: the length is measured anew before
    // an entry is refused, and only then.
    std::uint64_t length = 400;
    int measured = 0;
    const CAnalysisIndex::LengthSource measure = [&] {
        ++measured;
        return length;
    };
    CAnalysisIndex index(length);
    index.AddIndexEntry(kTypeSpectrumCondition, 10, 300, measure);
    EXPECT_EQ(0, measured);
    length = 800;
    index.AddIndexEntry(kTypeSpectrumCondition, 20, 700, measure);
    EXPECT_EQ(1, measured);
    EXPECT_EQ(20u, index.SpectrumCount());
    EXPECT_EQ(CAnalysisIndex::EntryResult::BeyondEnd, index.AddIndexEntry(kTypeSpectrumCondition, 21, 800, measure));
    EXPECT_EQ(2, measured);
    EXPECT_EQ(20u, index.SpectrumCount());
}

TEST(TqfAnalysisIndex, APartForgottenAndASegmentWithoutItsRecord)
{
    CAnalysisIndex index(kAnalysisLength);
    index.AddIndexEntry(kTypeMetaInfo, 0, 60);
    index.AddIndexEntry(kTypeSegmentCondition, 1, 100);
    index.AddIndexEntry(kTypeSpectrumCondition, 1, 1000);
    index.AddIndexEntry(kTypeScanSpectrum, 1, 1100);
    index.AddIndexEntry(kTypeSpectrumCondition, 2, 2000);
    index.AddIndexEntry(kTypeLineSpectrum, 2, 2300);
    index.AddIndexEntry(kTypeScanSpectrum, 2, 2100);
    index.ClearPart(2, kTypeLineSpectrum);
    EXPECT_EQ((SpectrumIndexEntry{2000, 0, 2100, 0}), index.Spectrum(1));
    index.ClearPart(7, kTypeLineSpectrum);  // a number without entries: nothing happens
    EXPECT_EQ(2u, index.NamedSpectra().size());

    // A segment whose record is not in the file keeps its place and its number.
    index.AddSegmentWithoutRecord(2);
    index.AddIndexEntry(kTypeSegmentCondition, 3, 300);
    EXPECT_EQ((std::vector<std::uint64_t>{100, 0, 300}), index.Segments());
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3}), index.SegmentIds());
    index.ClearSegment(2);
    EXPECT_EQ((std::vector<std::uint64_t>{100, 0, 0}), index.Segments());
}

TEST(TqfAnalysisIndex, ListsAgreeLeavingAsideNumbersWithoutAnyPart)
{
    // The writer refused spectrum 2: the side file has no entry for it, the index table no pair.
    CAnalysisIndex sideFile(kAnalysisLength);
    sideFile.AddIndexEntry(kTypeSegmentCondition, 1, 10);
    sideFile.AddIndexEntry(kTypeSpectrumCondition, 1, 100);
    sideFile.AddIndexEntry(kTypeLineSpectrum, 1, 110);
    sideFile.AddIndexEntry(kTypeSpectrumCondition, 3, 300);
    IndexTable table;
    table.lists[0] = {{1, 10}};
    table.lists[1] = {{1, 100}, {3, 300}};
    table.lists[3] = {{1, 110}};
    CAnalysisIndex fromTable(kAnalysisLength);
    fromTable.BuildFromTable(table);
    ASSERT_EQ(3u, sideFile.SpectrumCount());
    EXPECT_EQ(3u, fromTable.SpectrumCount());
    EXPECT_TRUE(sideFile.ListsAgreeWith(fromTable));

    // A part the table does not have, a spectrum it does not have, another segment: no agreement.
    CAnalysisIndex extraPart = sideFile;
    extraPart.AddIndexEntry(kTypeScanSpectrum, 3, 330);
    CAnalysisIndex lastLost(kAnalysisLength);
    lastLost.AddIndexEntry(kTypeSegmentCondition, 1, 10);
    lastLost.AddIndexEntry(kTypeSpectrumCondition, 1, 100);
    lastLost.AddIndexEntry(kTypeLineSpectrum, 1, 110);
    CAnalysisIndex otherSegment = sideFile;
    otherSegment.AddIndexEntry(kTypeSegmentCondition, 2, 20);
    CAnalysisIndex otherNumber(kAnalysisLength);
    otherNumber.AddIndexEntry(kTypeSegmentCondition, 1, 10);
    otherNumber.AddIndexEntry(kTypeSpectrumCondition, 1, 100);
    otherNumber.AddIndexEntry(kTypeLineSpectrum, 1, 110);
    otherNumber.AddIndexEntry(kTypeSpectrumCondition, 2, 300);
    for (const CAnalysisIndex* disagreeing : {&extraPart, &lastLost, &otherSegment, &otherNumber}) {
        EXPECT_FALSE(disagreeing->ListsAgreeWith(fromTable));
    }

    // Replacing the lists keeps the side file's single offsets.
    lastLost.AddIndexEntry(kTypeInstrumentInfo, 0, 40);
    lastLost.ReplaceLists(fromTable.Segments(), fromTable.SegmentIds(), fromTable.NamedSpectra());
    EXPECT_EQ(3u, lastLost.SpectrumCount());
    EXPECT_EQ(2u, lastLost.NamedSpectra().size());
    EXPECT_EQ(40u, lastLost.InstrumentInfoOffset());
    EXPECT_TRUE(lastLost.ListsAgreeWith(fromTable));
}

TEST(TqfAnalysisIndex, TheInFileTableMatchesPartsByIdentifierWhateverTheirOrder)
{
    IndexTable table;
    table.lists[0] = {{2, 20}, {1, 10}};
    table.lists[1] = {{3, 300}, {1, 100}, {2, 200}};
    table.lists[2] = {{3, 330}};
    table.lists[3] = {{1, 110}, {3, 310}};
    table.lists[5] = {{2, 250}};
    CAnalysisIndex index(kAnalysisLength);
    index.AddIndexEntry(kTypeSpectrumCondition, 9, 999);  // rebuilt, not added to
    index.BuildFromTable(table);
    EXPECT_EQ((std::vector<std::uint64_t>{10, 20}), index.Segments());
    EXPECT_EQ((std::vector<SpectrumIndexEntry>{{100, 110, 0, 0}, {200, 0, 0, 250}, {300, 310, 330, 0}}),
              Positions(index));

    // An identifier damaged in one list costs only its own entry: to a number that names no spectrum, or to the
    // number of another entry of the list.
    table.lists[3] = {{1, 110}, {4099, 310}};
    index.BuildFromTable(table);
    EXPECT_EQ((std::vector<SpectrumIndexEntry>{{100, 110, 0, 0}, {200, 0, 0, 250}, {300, 0, 330, 0}}),
              Positions(index));
    table.lists[3] = {{1, 110}, {1, 120}, {3, 310}};
    index.BuildFromTable(table);
    EXPECT_EQ((std::vector<SpectrumIndexEntry>{{100, 110, 0, 0}, {200, 0, 0, 250}, {300, 310, 330, 0}}),
              Positions(index));
    table.lists[3] = {{1, 110}, {3, 310}};

    // A number the writer used up stays a position without parts, as in the side file.
    table.lists[1] = {{1, 100}, {4, 400}};
    index.BuildFromTable(table);
    EXPECT_EQ((std::vector<SpectrumIndexEntry>{{100, 110, 0, 0}, {}, {}, {400, 0, 0, 0}}), Positions(index));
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

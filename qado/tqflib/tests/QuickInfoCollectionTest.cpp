/*
 * Checks the quick-info collection in two forms. One is built from in-memory entries and a table
 * head; the other is opened on an "analysis.tqf_xtr" side file that a SideFile keeps open and
 * appends to. Update picks up appended records, and parameters are read from the extension blobs
 * of each row. It also covers the compatibility lists of parent masses, the open code and warning
 * for a missing side file, and FindRow and InsertRow for a row the side file lost.
 */
#include "tqflib/TqfQuickInfoCollection.h"

#include "TqfTestSupport.h"
#include "qadodef/QADOException.h"
#include "testsupport/TempDir.h"
#include "tqflib/AcquisitionWritableFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quick_info_collection_test {

using namespace tqftest;
using testsupport::TempDir;

namespace {

// Spectrum 2 gives ticks 20. A line entry gets partBits 3 and set positions and intensities; any
// other entry gets partBits 1 and leaves them at their defaults.
QuickInfoEntry Entry(std::uint32_t spectrum, bool line)
{
    QuickInfoEntry entry;
    entry.spectrumId = spectrum;
    entry.segmentId = 1;
    entry.ticks = 10 * spectrum;
    entry.partBits = line ? 3 : 1;
    if (line) {
        entry.firstPosition = 1.5f;
        entry.lastPosition = 99.5f;
        entry.firstIntensity = 10.0f;
        entry.largestIntensity = 20.0f;
        entry.intensitySum = 30.0f;
    }
    return entry;
}

// A quick-info side file held open by its writer; records are appended on request.
class SideFile {
public:
    // The head record is written first; every record appended later follows it in the open file.
    explicit SideFile(const std::string& directory)
    {
        m_writer.Create(directory, "analysis.tqf_xtr", KVRA::ZTL::GENERIC::CGuid());
        const auto head = QuickInfoHeadRecord();
        WriteFramedRecord(m_writer.GetFile(), m_scratch, head.data(), head.size());
    }
    // The entry and its extension blobs are encoded into one record, then written framed through
    // the shared scratch buffer.
    void Append(const QuickInfoEntry& entry, const std::vector<CBlobEntry>& extensions = {})
    {
        CRecordWriter out;
        EncodeQuickInfoRecord(out, entry, extensions);
        WriteFramedRecord(m_writer.GetFile(), m_scratch, out.Bytes().data(), out.Size());
    }

private:
    CAcquisitionWritableFile m_writer{SideFileKind::QuickInfo};
    CrcBufferAccess m_scratch;
};

// The record's type guid is copied into the blob head from byte 8 on, and its serialized bytes
// become the blob data.
CBlobEntry Extension(const ISerializableData& record)
{
    CBlobEntry entry;
    const auto guid = record.GetTypeGuid();
    std::copy(guid.GetBytes().begin(), guid.GetBytes().end(), entry.head.begin() + 8);
    record.Serialize(entry.data);
    return entry;
}

}  // namespace

TEST(TqfQuickInfoCollection, InFileTableColumns)
{
    const std::vector<QuickInfoEntry> entries{Entry(1, true), Entry(2, false), Entry(3, true)};
    // The head's second value scales the ticks: 10, 20 and 30 ticks give times 250, 500 and 750.
    // Spectrum numbers 1 to 3 are reported as indices 0 to 2.
    CQuickInfoCollectionImpl collection(QuickInfoTableHead{0, 25}, entries);
    EXPECT_EQ(3u, collection.GetNumberOfEntries());
    EXPECT_TRUE(collection.HasPositionRanges());
    std::vector<std::pair<float, float>> ranges;
    collection.GetPositionRanges(ranges);
    // The non-line entry has no positions, so its range reads as -1, -1.
    EXPECT_EQ((std::pair<float, float>{-1.0f, -1.0f}), ranges[1]);
    EXPECT_TRUE(collection.HasTimes());
    std::vector<std::int64_t> times;
    collection.GetTimes(times);
    EXPECT_EQ((std::vector<std::int64_t>{250, 500, 750}), times);
    std::vector<std::uint32_t> spectra;
    collection.GetSpectrumIndices(spectra);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2}), spectra);
    EXPECT_FALSE(collection.HasPolarities());
    EXPECT_FALSE(collection.HasTransformators());
    // A collection built in memory has no file to grow, so Update reports nothing new.
    EXPECT_FALSE(collection.Update());
    EXPECT_FALSE(collection.HasEnhancedMSMSData());

    // With 0 in the time-base slot there are no times, and GetTimes fills zeros, one per entry.
    CQuickInfoCollectionImpl noTimeBase(QuickInfoTableHead{0, 0}, entries);
    EXPECT_FALSE(noTimeBase.HasTimes());
    noTimeBase.GetTimes(times);
    EXPECT_EQ((std::vector<std::int64_t>{0, 0, 0}), times);
}

TEST(TqfQuickInfoCollection, SideFileGrowsWithUpdateAndDecodesParameters)
{
    TempDir dir;
    SideFile file(dir.Path().string());
    CQuickInfoCollectionImpl collection(dir.Path().string(), 25, false);
    // A side file holding only its head opens with code 0 and no rows.
    EXPECT_EQ(0, collection.GetOpenCode());
    EXPECT_EQ(0u, collection.GetNumberOfEntries());
    EXPECT_TRUE(collection.HasSegmentIndices());
    EXPECT_TRUE(collection.HasParentMassCounts());
    EXPECT_FALSE(collection.HasTimes());
    EXPECT_FALSE(collection.HasPartBits());
    EXPECT_FALSE(collection.HasParentMasses());

    ParameterValueCollectionEx<double> energy;
    energy.Add(7, 35.5);
    file.Append(Entry(1, true), {Extension(energy)});
    file.Append(Entry(2, false));
    // Update returns true once appended rows are found, and picks up each later append.
    EXPECT_TRUE(collection.Update());
    EXPECT_EQ(2u, collection.GetNumberOfEntries());
    file.Append(Entry(3, true));
    collection.Update();
    EXPECT_EQ(3u, collection.GetNumberOfEntries());
    std::vector<std::uint32_t> spectra;
    collection.GetSpectrumIndices(spectra);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2}), spectra);

    EXPECT_TRUE(collection.HasParameter(7));
    EXPECT_FALSE(collection.HasParameter(8));
    double value = 0;
    // Only row 0 carries the energy extension. Row 1 has none, and reading id 7 as int32 fails
    // because it was stored as a double.
    EXPECT_TRUE(collection.GetParameterValue(value, 7, 0));
    EXPECT_EQ(35.5, value);
    EXPECT_FALSE(collection.GetParameterValue(value, 7, 1));
    std::int32_t number = 0;
    EXPECT_FALSE(collection.GetParameterValue(number, 7, 0));
    try {
        // Row 3 of 3 is out of range; here an exception is thrown rather than false returned.
        collection.GetParameterValue(value, 7, 3);
        FAIL() << "no exception";
    } catch (const CQADOInvalidIndexException& e) {
        EXPECT_EQ(32, e.GetCode());
        EXPECT_EQ("invalid quick info index : 3 , maximum number of entries : 3", e.GetMessage());
    }
}

TEST(TqfQuickInfoCollection, CompatibilityListsAndMissingFile)
{
    TempDir dir;
    {
        SideFile file(dir.Path().string());
        QuickInfoEntry entry = Entry(1, false);
        entry.parentMasses = {350.2f, 512.7f};
        EnhancedMSMSDataEx msms;
        file.Append(entry, {Extension(msms)});
    }
    CQuickInfoCollectionImpl compatible(dir.Path().string(), 1, true);
    ASSERT_EQ(1u, compatible.GetNumberOfEntries());
    std::vector<EnhancedMSMSValues> lists;
    EXPECT_TRUE(compatible.GetEnhancedMSMSListOfLists1(lists, 0));
    // Each of the two parent masses comes back as a one-value list.
    EXPECT_EQ((std::vector<EnhancedMSMSValues>{{350.2f}, {512.7f}}), lists);
    EXPECT_TRUE(compatible.HasEnhancedMSMSData());
    std::int32_t index = 0;
    EnhancedMSMSPair first;
    EnhancedMSMSPair second;
    EXPECT_TRUE(compatible.GetEnhancedMSMSData(index, second, first, 0));
    EXPECT_EQ(-1, index);
    // Row 5 of a one-row collection returns false instead of throwing.
    EXPECT_FALSE(compatible.GetEnhancedMSMSData(index, second, first, 5));

    CapturedLog log;
    TempDir empty;
    // An empty directory gives open code 120, no rows and one warning in the log.
    CQuickInfoCollectionImpl missing(empty.Path().string(), 1, false);
    EXPECT_EQ(120, missing.GetOpenCode());
    EXPECT_EQ(0u, missing.GetNumberOfEntries());
    EXPECT_EQ(1, log.Count("table open failed", kQADOLogWarning));
}

TEST(TqfQuickInfoCollection, ARowOfAnotherTableTakesItsPlaceAmongTheSpectrumNumbers)
{
    // The side file lost the row of spectrum 2 and holds an extension record for spectrum 3.
    TempDir dir;
    SideFile file(dir.Path().string());
    file.Append(Entry(1, true));
    file.Append(Entry(3, false), {Extension(EnhancedMSMSDataEx())});
    // The rows hold spectra 1 and 3 only; the time base is 2.
    CQuickInfoCollectionImpl collection(dir.Path().string(), 2, false);
    std::uint32_t row = 0;
    // FindRow takes the zero-based index. Index 1 (spectrum 2) has no row, while index 2 (spectrum
    // 3) sits in row 1.
    EXPECT_FALSE(collection.FindRow(1, row));
    ASSERT_TRUE(collection.FindRow(2, row));
    EXPECT_EQ(1u, row);

    const QuickInfoEntry lost = Entry(2, true);
    // The lost row goes in at row 1, which moves spectrum 3 to row 2.
    collection.InsertRow(lost);
    EXPECT_EQ(3u, collection.GetNumberOfEntries());
    std::vector<std::uint32_t> spectra;
    collection.GetSpectrumIndices(spectra);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2}), spectra);
    ASSERT_TRUE(collection.FindRow(1, row));
    EXPECT_EQ(1u, row);
    QuickInfoSummary summary;
    ASSERT_TRUE(collection.GetSummary(row, summary));
    EXPECT_TRUE(summary == collection.SummaryOf(lost));
    EXPECT_EQ(40, summary.time);  // 20 ticks of time base 2
    // The summary differs from spectrum 1's, so the row found is the inserted one.
    EXPECT_FALSE(summary == collection.SummaryOf(Entry(1, true)));
    // The extension record stays with its own spectrum; the row taken in has none.
    std::int32_t index = 0;
    EnhancedMSMSPair second;
    EnhancedMSMSPair first;
    EXPECT_FALSE(collection.GetEnhancedMSMSData(index, second, first, 1));
    EXPECT_TRUE(collection.GetEnhancedMSMSData(index, second, first, 2));
}

}  // namespace quick_info_collection_test

// Opening ZEK analyses made by the test builder through the data-access layer, and loading their
// summaries into the quick-info table.

#include <gtest/gtest.h>

#include <filesystem>

#include "ZekTestSupport.h"
#include "qadozek/ZekReadAnalysis.h"

namespace zek_read_analysis_test {

namespace {

using namespace KVRA::QADO;
using namespace KVRA::QADO::ZEK;
using namespace testsupport::dorvel;

// Fixture for opening ZEK analyses written by the test builder. Each helper writes into the one
// directory of the zektest::ZekTest base, so a later write replaces the file an earlier open read.
class ZekAnalysisTest : public zektest::ZekTest {
protected:
    // Every test starts with the ZEK module registered, and stops at once if registering fails.
    void SetUp() override { ASSERT_TRUE(RegisterZekModule()); }

    // Builds an analysis with count summaries. Summary i gets time word 1000*(i+1) and a = i, so
    // count 2 gives time words 1000 and 2000 with a = 0 and 1. Every other field keeps the
    // defaults of ZekAnalysis and SummaryRecord.
    static ZekAnalysis WithSummaries(std::size_t count)
    {
        ZekAnalysis analysis;
        for (std::size_t i = 0; i < count; ++i) {
            SummaryRecord summary;
            // The tests read a retention time as time word * 6.4e-5, so 1000 becomes 0.064.
            summary.timeWord = static_cast<std::uint32_t>(1000 * (i + 1));
            summary.a = static_cast<float>(i);
            analysis.summaries.push_back(summary);
        }
        return analysis;
    }

    // Writes the analysis under the default file name and builds the reader from the directory
    // path with CZekReadAnalysis::Create, without READ::IAcquiredData::Open. The dynamic cast
    // yields null if Create returns another type.
    std::shared_ptr<CZekReadAnalysis> OpenDirect(const ZekAnalysis& analysis)
    {
        analysis.WriteTo(Directory());
        return std::dynamic_pointer_cast<CZekReadAnalysis>(CZekReadAnalysis::Create(Directory()));
    }
};

// Opens through READ::IAcquiredData::Open and checks what the builder's defaults lead to: module
// 7, two summaries, a retention index in time order, a nil GUID, no flag support and no running
// acquisition.
TEST_F(ZekAnalysisTest, OpensThroughTheDataAccessLayer)
{
    ZekAnalysis analysis = WithSummaries(2);
    // WriteTo returns the full path of the file it wrote, and Open takes that path.
    const std::string path = analysis.WriteTo(Directory(), "ANALYSIS.ZEK");
    const READ::IAcquiredDataPtr opened = READ::IAcquiredData::Open(path);
    auto zek = std::dynamic_pointer_cast<CZekReadAnalysis>(opened);
    ASSERT_TRUE(zek);
    EXPECT_EQ(zek->GetModuleID(), 7u);
    // The second field is the summary count, 2 here.
    EXPECT_EQ(opened->GetAnalysisDescriptor(), (AnalysisDescriptor{0, 2, 0, 0}));
    READ::RetentionTimeIndex index;
    EXPECT_EQ(opened->GetSpectrumByRetentionTime(index), Available::Yes);
    ASSERT_EQ(index.size(), 2u);
    // The first key is time word 1000 * 6.4e-5 = 0.064 seconds. The mapped values are the spectrum
    // numbers 0 and 1 in time order.
    EXPECT_DOUBLE_EQ(index.begin()->first, 1000 * 6.4e-5);
    EXPECT_EQ(index.begin()->second, 0);
    EXPECT_EQ(std::next(index.begin())->second, 1);
    EXPECT_TRUE(opened->GetGuid().IsNil());
    EXPECT_EQ(opened->GetAnalysisFlag(0), Available::NotSupported);
    EXPECT_FALSE(opened->IsAcquisitionRunning());
    // 11 is the method key the builder's default analysis entry carries.
    EXPECT_EQ(zek->GetAnalysisEntry().methodKey1, 11u);

    // Any other file of the directory opens the same analysis.
    dir.Write("notes.txt", "x");
    // Creating from another file of the same directory gives a second reader over the same store
    // object. The reference count of 2 shows one store with two users rather than two stores.
    auto other = std::dynamic_pointer_cast<CZekReadAnalysis>(CZekReadAnalysis::Create(dir.File("notes.txt")));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->GetStore(), zek->GetStore());
    EXPECT_EQ(other->GetStore()->GetReferenceCount(), 2);
}

// The second descriptor field has a floor of one: one summary and zero summaries both give 1.
TEST_F(ZekAnalysisTest, DescriptorFollowsTheSummaryCount)
{
    EXPECT_EQ(OpenDirect(WithSummaries(1))->GetAnalysisDescriptor(), (AnalysisDescriptor{0, 1, 0, 0}));
    // Empties the store table so the next open reads the newly written file instead of the store
    // the first open left in the table.
    Dorvel::CDorvel::ClearTable();
    auto none = OpenDirect(WithSummaries(0));
    EXPECT_EQ(none->GetAnalysisDescriptor(), (AnalysisDescriptor{0, 1, 0, 0}));
    // The index is filled in advance to show that a No answer still leaves it empty.
    READ::RetentionTimeIndex index{{1.0, 1}};
    EXPECT_EQ(none->GetSpectrumByRetentionTime(index), Available::No);
    EXPECT_TRUE(index.empty());
}

TEST_F(ZekAnalysisTest, OpeningFailures)
{
    // A path inside a missing subdirectory fails with file error 120, which carries that path.
    const std::string missing = dir.File("nothing/analysis.zek");
    try {
        CZekReadAnalysis::Create(missing);
        FAIL() << "no error";
    } catch (const CQADOFileException& error) {
        EXPECT_EQ(error.GetCode(), 120);
        EXPECT_EQ(error.GetFileName(), missing);
        EXPECT_EQ(error.GetMessage(), "opening ZEK analysis error");
    }

    ZekAnalysis noTable = WithSummaries(1);
    // Without a variable table the analysis opens its store but then fails in FillVarTab with
    // content error 144.
    noTable.variableTable.reset();
    noTable.WriteTo(Directory());
    try {
        CZekReadAnalysis::Create(Directory());
        FAIL() << "no error";
    } catch (const CQADOContentException& error) {
        EXPECT_EQ(error.GetCode(), 144);
        EXPECT_EQ(error.GetMessage(),
                  "CZekReadAnalysis::FillVarTab: the store holds no variable table of the analysis");
    }
    // The store count of 0 shows that construction, failing after the store was opened, released
    // it again.
    EXPECT_EQ(Dorvel::CDorvel::GetStoreCount(), 0u);   // the failed analysis gave its store back

    // Bytes that are not a store give a ZTL error of code 6.
    dir.Write("analysis.zek", "not a store at all");
    try {
        CZekReadAnalysis::Create(Directory());
        FAIL() << "no error";
    } catch (const CQADOZtlException& error) {
        EXPECT_EQ(error.GetCode(), 6);
        // rfind with position 0 only matches at the start, so this is a prefix test on the
        // message.
        EXPECT_EQ(error.GetMessage().rfind("CZekAnalysis::CZekAnalysis code: C4000", 0), 0u) << error.GetMessage();
    }

    // Two analysis blocks: the store's uniqueness error, as a foundation error of the data-access layer.
    StoreBuilder builder;
    WithSummaries(1).AddTo(builder);
    // A second analysis block under key 9 breaks uniqueness. QadoCodeOf reports code 6, the same
    // code a store that cannot be read gives.
    builder.AddBlock(Dorvel::DATABLOCK_DS_ANALYSIS, MakeKeys({9}), Serialize(AnalysisEntry{}));
    builder.WriteTo(dir.File("analysis.zek"));
    EXPECT_EQ(QadoCodeOf([&] { CZekReadAnalysis::Create(Directory()); }), 6);

    // An analysis entry with a wrong record tag.
    StoreBuilder wrongTag;
    // A user record where the analysis record should be fails on the record tag, which surfaces as
    // code 7.
    wrongTag.AddBlock(Dorvel::DATABLOCK_DS_ANALYSIS, MakeKeys({1}), Serialize(UserEntry{}));
    wrongTag.WriteTo(dir.File("analysis.zek"));
    EXPECT_EQ(QadoCodeOf([&] { CZekReadAnalysis::Create(Directory()); }), 7);
}

TEST_F(ZekAnalysisTest, WithoutModuleBlockTheModuleIdIsZero)
{
    ZekAnalysis analysis = WithSummaries(2);
    // Removing the module block does not stop the quick-info table from being built. Both the
    // reader and every entry report module 0.
    analysis.moduleId.reset();
    auto opened = OpenDirect(analysis);
    EXPECT_EQ(opened->GetModuleID(), 0u);
    EXPECT_EQ(opened->GetQuickInfoTable()->size(), 2u);
    EXPECT_EQ(opened->GetQuickInfoTable()->at(0).moduleId, 0u);
}

TEST_F(ZekAnalysisTest, AcquisitionStateIsReadAgain)
{
    ZekAnalysis analysis = WithSummaries(1);
    // An acquisition state of 2 in the analysis entry makes IsAcquisitionRunning true, while the
    // default entry of the first test gives false.
    analysis.entry.acquisitionState = 2;
    EXPECT_TRUE(OpenDirect(analysis)->IsAcquisitionRunning());
}

// ---------------------------------------------------------------------------------------------
// Summaries

TEST_F(ZekAnalysisTest, SummariesOfTheFirstVersion)
{
    // First-version summaries: spectrum numbers come from each record's position, so the 40 stored
    // in record 1 is ignored.
    ZekAnalysis analysis = WithSummaries(3);
    // The largest time word is read unsigned: 4294967295 * 6.4e-5 = 274877.90688.
    analysis.summaries[2].timeWord = 0xFFFFFFFFu;
    analysis.summaries[1].spectrumNumber = 40;   // not stored in this version
    const auto table = OpenDirect(analysis)->GetQuickInfoTable();
    ASSERT_EQ(table->size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const QADOQuickInfo& entry = table->at(i);
        EXPECT_EQ(entry.data.spectrumNumber, i);
        // Each entry carries the analysis keys 1 and 2 and module 7 from the builder's defaults.
        EXPECT_EQ(entry.analysisKey1, 1u);
        EXPECT_EQ(entry.analysisKey2, 2u);
        EXPECT_EQ(entry.moduleId, 7u);
        EXPECT_EQ(entry.data.valueA, static_cast<double>(i));
        // Version 1 sets no flags and fills no lists.
        EXPECT_EQ(entry.flags, QADOQuickInfo::FlagGroup{});
        EXPECT_TRUE(entry.data.valueList1.empty());
    }
    EXPECT_DOUBLE_EQ(table->at(0).data.retentionTime, 0.064);
    EXPECT_NEAR(table->at(2).data.retentionTime, 274877.90688, 1e-6);
}

// Tests each summary version against one record carrying every field, and checks which fields each
// version keeps.
TEST_F(ZekAnalysisTest, LaterVersionsCarryMoreFields)
{
    SummaryRecord record;
    record.timeWord = 5;
    // From version 4 on, the time comes from timeLow/timeHigh instead of the time word: 1 * 6.4e-5
    // rather than 5 * 6.4e-5.
    record.timeLow = 1;
    record.timeHigh = 0;
    record.spectrumNumber = 12;
    record.b = 100.0f;
    record.c = 900.0f;
    record.f = 3.5f;
    record.firstList = {500.25f};
    record.secondList = {0.0f, 0.0f, 1.0f, 2.6f};
    record.summaryCode = 77;

    struct Case {
        std::uint32_t version;
        double time;
        std::uint32_t number;
        bool v2, v3, v5;
    };
    const Case cases[] = {
        {kSummaryVersion2, 5 * 6.4e-5, 12, true, false, false},
        {kSummaryVersion3, 5 * 6.4e-5, 12, true, true, false},
        {kSummaryVersion4, 6.4e-5, 12, true, true, false},
        {kSummaryVersion5, 6.4e-5, 12, true, true, true},
        {0, 6.4e-5, 12, true, true, true},   // version 0 counts as newer than all
    };
    for (const Case& c : cases) {
        // Each case writes into the same directory, so the store table is cleared before every
        // open.
        Dorvel::CDorvel::ClearTable();
        ZekAnalysis analysis;
        analysis.summaryVersion = c.version;
        analysis.summaries = {record};
        // Only the version 4 case is written in the collection form of the summaries.
        analysis.summariesAsCollection = c.version == kSummaryVersion4;
        const QADOQuickInfo entry = OpenDirect(analysis)->GetQuickInfoTable()->at(0);
        EXPECT_DOUBLE_EQ(entry.data.retentionTime, c.time) << std::hex << c.version;
        EXPECT_EQ(entry.data.spectrumNumber, c.number);
        EXPECT_EQ(entry.data.valueC, 900.0);
        // Version 2 sets flags1[3]. Version 3 adds flags2[1], valueF and both lists. Version 5
        // adds flag3 and the summary code.
        EXPECT_EQ(entry.flags.flags1[3], c.v2);
        EXPECT_EQ(entry.flags.flags2[1], c.v3);
        EXPECT_EQ(entry.flags.flag3, c.v5);
        EXPECT_EQ(entry.data.valueF, c.v3 ? 3.5 : 0.0);
        EXPECT_EQ(entry.data.valueList1, c.v3 ? std::vector<double>{500.25} : std::vector<double>{});
        EXPECT_EQ(entry.data.valueList2.size(), c.v3 ? 4u : 0u);
        EXPECT_EQ(entry.data.summaryCode, c.v5 ? 77u : 0u);
    }
}

// With no summaries of the new type, the older quick-summary blocks are read instead.
TEST_F(ZekAnalysisTest, OlderSummaryBlocksWhenNoneOfTheNewType)
{
    ZekAnalysis analysis = WithSummaries(0);
    StoreBuilder builder;
    analysis.AddTo(builder);
    SummaryRecord record;
    record.timeWord = 10;
    // Both blocks carry the same keys and both become entries, so duplicates are kept. They are
    // numbered by position, which gives the second one spectrum number 1.
    builder.AddBlock(Dorvel::DATABLOCK_OLD_LINESPECQUICK, MakeKeys({7}), Serialize(record, kSummaryVersion1));
    builder.AddBlock(Dorvel::DATABLOCK_OLD_LINESPECQUICK, MakeKeys({7}), Serialize(record, kSummaryVersion1));
    builder.WriteTo(dir.File("analysis.zek"));
    auto opened = std::dynamic_pointer_cast<CZekReadAnalysis>(CZekReadAnalysis::Create(Directory()));
    ASSERT_EQ(opened->GetQuickInfoTable()->size(), 2u);
    EXPECT_EQ(opened->GetQuickInfoTable()->at(1).data.spectrumNumber, 1u);
}

TEST_F(ZekAnalysisTest, DamagedSummariesFailCleanly)
{
    ZekAnalysis analysis = WithSummaries(1);
    analysis.summaryVersion = kSummaryVersion3;   // the stored record is only 8 bytes long
    analysis.summaries.clear();
    StoreBuilder builder;
    analysis.AddTo(builder);
    // The block is declared version 3 by the analysis but written in version 1 form. Reading it
    // fails cleanly with code 6 instead of reading past the record.
    builder.AddBlock(Dorvel::DATABLOCK_ANALYSIS_DATA_SUMMARY, MakeKeys({1, 2, 0, 2000, 7}),
                     Serialize(SummaryRecord{}, kSummaryVersion1));
    builder.WriteTo(dir.File("analysis.zek"));
    EXPECT_EQ(QadoCodeOf([&] { CZekReadAnalysis::Create(Directory()); }), 6);
}

}  // namespace

}  // namespace zek_read_analysis_test

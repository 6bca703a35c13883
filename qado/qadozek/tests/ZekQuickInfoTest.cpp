// The quick info of ZEK analyses: columns and their availability by summary version, the derived
// polarity and scan-mode columns, enhanced MS/MS lookups and their index checks.

#include <gtest/gtest.h>

#include <memory>

#include "ZekTestSupport.h"
#include "qadozek/ZekReadAnalysis.h"
#include "qadozek/ZekReadQuickInfo.h"
#include "testsupport/TqfExtensionFile.h"

namespace zek_quick_info_test {

namespace {

using namespace KVRA::QADO;
using namespace KVRA::QADO::ZEK;
using namespace testsupport::dorvel;

class ZekQuickInfoTest : public zektest::ZekTest {
protected:
    // Always writes into the same Directory(). The previous reader is released and the Dorvel
    // table cleared first, so each call reads only the new analysis.
    READ::IQuickInfoPtr QuickInfoOf(const ZekAnalysis& analysis)
    {
        opened.reset();
        Dorvel::CDorvel::ClearTable();
        analysis.WriteTo(Directory());
        opened = CZekReadAnalysis::Create(Directory());
        return opened->GetQuickInfo();
    }

    // Builds one summary per second list, with spectrum numbers 0, 1, 2 and so on. Only entry 1
    // gets a first-list value (400). Every entry shares time word 100, a = 2.0, b and c = 10 and
    // 20, and summary code 9.
    static ZekAnalysis Summaries(std::uint32_t version, const std::vector<std::vector<float>>& secondLists)
    {
        ZekAnalysis analysis;
        analysis.summaryVersion = version;
        for (std::size_t i = 0; i < secondLists.size(); ++i) {
            SummaryRecord summary;
            summary.spectrumNumber = static_cast<std::uint32_t>(i);
            summary.timeWord = 100;
            summary.a = 2.0f;
            summary.b = 10.0f;
            summary.c = 20.0f;
            summary.e = 5.0f;
            summary.f = 6.0f;
            summary.firstList = i == 1 ? std::vector<float>{400.0f} : std::vector<float>{};
            summary.secondList = secondLists[i];
            summary.summaryCode = 9;
            analysis.summaries.push_back(summary);
        }
        return analysis;
    }

    void TearDown() override
    {
        opened.reset();
        ZekTest::TearDown();
    }

    READ::IAcquiredDataPtr opened;
};

TEST_F(ZekQuickInfoTest, FirstVersionReportsOnlyItsColumns)
{
    // Two version-1 summaries with empty second lists.
    const auto info = QuickInfoOf(Summaries(kSummaryVersion1, {{}, {}}));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetNumberOfEntries(), 2u);
    EXPECT_EQ(info->HasQuickInfoColumn1(), Available::Yes);
    EXPECT_EQ(info->HasQuickInfoColumn8(), Available::Yes);
    for (auto has : {&READ::IQuickInfo::HasQuickInfoColumn2, &READ::IQuickInfo::HasQuickInfoColumn4,
                     &READ::IQuickInfo::HasQuickInfoColumn5, &READ::IQuickInfo::HasQuickInfoColumn6,
                     &READ::IQuickInfo::HasQuickInfoColumn7, &READ::IQuickInfo::HasQuickInfoColumn12,
                     &READ::IQuickInfo::HasQuickInfoColumn13, &READ::IQuickInfo::HasQuickInfoColumn9,
                     &READ::IQuickInfo::HasQuickInfoColumn10, &READ::IQuickInfo::HasQuickInfoColumn11}) {
        // Version 1 offers only columns 1 and 8; each other listed column answers No rather than
        // NotSupported.
        EXPECT_EQ(((*info).*has)(), Available::No);
    }
    // Columns 3 and 14 are NotSupported, not merely absent.
    EXPECT_EQ(info->HasQuickInfoColumn3(), Available::NotSupported);
    EXPECT_EQ(info->HasQuickInfoColumn14(), Available::NotSupported);
    std::vector<double> times;
    info->GetQuickInfoColumn1(times);
    // Times are the time word scaled by 6.4e-5: 100 gives 0.0064 for both entries.
    EXPECT_EQ(times, (std::vector<double>{100 * 6.4e-5, 100 * 6.4e-5}));
    std::vector<double> valuesA;
    info->GetQuickInfoColumn8(valuesA);
    // Column 8 reports field a of each summary.
    EXPECT_EQ(valuesA, (std::vector<double>{2.0, 2.0}));
}

TEST_F(ZekQuickInfoTest, LaterVersionsFillEveryColumn)
{
    // Version 5 with a five-value second list for entry 0 and a three-value list for entry 1.
    const auto info = QuickInfoOf(Summaries(kSummaryVersion5, {{0, 0, 1.0f, 2.6f, 0.5f}, {0, 0, 0.0f}}));
    for (auto has : {&READ::IQuickInfo::HasQuickInfoColumn2, &READ::IQuickInfo::HasQuickInfoColumn4,
                     &READ::IQuickInfo::HasQuickInfoColumn5, &READ::IQuickInfo::HasQuickInfoColumn6,
                     &READ::IQuickInfo::HasQuickInfoColumn7, &READ::IQuickInfo::HasQuickInfoColumn9,
                     &READ::IQuickInfo::HasQuickInfoColumn10, &READ::IQuickInfo::HasQuickInfoColumn11,
                     &READ::IQuickInfo::HasQuickInfoColumn12, &READ::IQuickInfo::HasQuickInfoColumn13}) {
        EXPECT_EQ(((*info).*has)(), Available::Yes);
    }
    std::vector<std::int32_t> polarities, scanModes, levels, codes;
    info->GetQuickInfoColumn9(polarities);
    info->GetQuickInfoColumn10(scanModes);
    info->GetQuickInfoColumn12(levels);
    info->GetQuickInfoColumn2(codes);
    // [x, y, 1.0, 2.6] gives polarity 1 and scan mode 3; the short second list adds no scan mode.
    EXPECT_EQ(polarities, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(scanModes, std::vector<std::int32_t>{3});
    // Levels 1 and 2 follow the entries without and with a first-list value.
    EXPECT_EQ(levels, (std::vector<std::int32_t>{1, 2}));
    // Column 2 repeats summary code 9 for each entry.
    EXPECT_EQ(codes, (std::vector<std::int32_t>{9, 9}));
    std::vector<READ::DoublePair> intervals;
    info->GetQuickInfoColumn5(intervals);
    // Column 5 pairs fields b and c of each summary.
    EXPECT_EQ(intervals, (std::vector<READ::DoublePair>{{10.0, 20.0}, {10.0, 20.0}}));
    std::vector<std::vector<double>> parents;
    info->GetQuickInfoColumn13(parents);
    // Column 13 returns each entry's first list, so entry 0 gives an empty list.
    EXPECT_EQ(parents, (std::vector<std::vector<double>>{{}, {400.0}}));
    std::vector<double> further;
    info->GetQuickInfoColumn11(further);
    // Only the first entry's list is long enough to hold a fifth value, 0.5; the shorter list adds
    // nothing.
    EXPECT_EQ(further, std::vector<double>{0.5});
}

TEST_F(ZekQuickInfoTest, EnhancedMSMSWithoutExtensionFile)
{
    // The cases without the file and with a refused file must behave the same.
    for (bool withFile : {false, true}) {
        SCOPED_TRACE(withFile);
        std::unique_ptr<testsupport::TqfExtensionFile> file;
        if (withFile) {
            // A file the extension reader refuses holds no records.
            file = std::make_unique<testsupport::TqfExtensionFile>(
                dir.File("EXTENSION.TQF"), KVRA::ZTL::GENERIC::CGuid("00112233-4455-6677-8899-aabbccddeeff"),
                0xBFA00006u);
            file->Append(EnhancedMSMSData(4, {1, 2}, {3, 4}, {}, {}), 0);
        }
        const auto info = QuickInfoOf(Summaries(kSummaryVersion3, {{}, {}}));
        EXPECT_EQ(info->HasEnhancedMSMSData(), Available::No);
        std::int32_t index = 7;
        READ::Int32Pair a{1, 1}, b{2, 2};
        // On No the index keeps its prior value 7.
        EXPECT_EQ(info->GetEnhancedMSMSData(index, a, b, 1), Available::No);
        EXPECT_EQ(index, 7);
        std::vector<std::int32_t> numbers;
        std::vector<std::vector<float>> values;
        std::vector<READ::FloatPair> tuples;
        // Every list lookup answers No even though entries 0 and 1 are in range.
        EXPECT_EQ(info->GetEnhancedMSMSList1(numbers, 0), Available::No);
        EXPECT_EQ(info->GetEnhancedMSMSList2(values, 0), Available::No);
        EXPECT_EQ(info->GetEnhancedMSMSList3(numbers, 1), Available::No);
        EXPECT_EQ(info->GetEnhancedMSMSList4(values, 1), Available::No);
        EXPECT_EQ(info->GetEnhancedMSMSList5(numbers, 0), Available::No);
        EXPECT_EQ(info->GetEnhancedMSMSList6(values, 0), Available::No);
        EXPECT_EQ(info->GetEnhancedMSMSTuples(tuples, 1), Available::No);
    }
}

TEST_F(ZekQuickInfoTest, EnhancedMSMSRecordsFromExtensionFile)
{
    // Records for spectra 0 and 2 in spectrum order; spectrum 1 has none.
    const EnhancedMSMSData first(4, {1, 2}, {3, 4}, {EnhancedMSMSDataNode(5, {1.5f}, 6, {2.5f, 3.5f}, 7, {})},
                                 {{100.0f, 0.5f}});
    const EnhancedMSMSData third(9, {11, 12}, {13, 14}, {}, {});
    testsupport::TqfExtensionFile file(dir.File("extension.tqf"));
    // The second argument is the spectrum number the record belongs to.
    file.Append(first, 0);
    file.Append(third, 2);

    // Three entries, so spectra 0 to 2 are valid indices.
    const auto info = QuickInfoOf(Summaries(kSummaryVersion3, {{}, {}, {}}));
    EXPECT_EQ(info->HasEnhancedMSMSData(), Available::Yes);
    std::int32_t index = -1;
    READ::Int32Pair second, firstPair;
    // The third argument receives the record's {1, 2} pair and the second argument receives {3,
    // 4}.
    ASSERT_EQ(info->GetEnhancedMSMSData(index, second, firstPair, 0), Available::Yes);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(firstPair, (READ::Int32Pair{1, 2}));
    EXPECT_EQ(second, (READ::Int32Pair{3, 4}));
    std::vector<std::int32_t> numbers;
    std::vector<std::vector<float>> values;
    std::vector<READ::FloatPair> tuples;
    EXPECT_EQ(info->GetEnhancedMSMSList1(numbers, 0), Available::Yes);
    // List 1 gives the node's first number, 5. List 4 below gives its second float list, {2.5,
    // 3.5}.
    EXPECT_EQ(numbers, std::vector<std::int32_t>{5});
    EXPECT_EQ(info->GetEnhancedMSMSList4(values, 0), Available::Yes);
    EXPECT_EQ(values, (std::vector<std::vector<float>>{{2.5f, 3.5f}}));
    EXPECT_EQ(info->GetEnhancedMSMSTuples(tuples, 0), Available::Yes);
    EXPECT_EQ(tuples, (std::vector<READ::FloatPair>{{100.0f, 0.5f}}));

    // Spectrum 1 has no record, so the lookup answers No though the index is valid.
    EXPECT_EQ(info->GetEnhancedMSMSData(index, second, firstPair, 1), Available::No);
    ASSERT_EQ(info->GetEnhancedMSMSData(index, second, firstPair, 2), Available::Yes);
    EXPECT_EQ(index, 9);
    EXPECT_EQ(firstPair, (READ::Int32Pair{11, 12}));
    EXPECT_EQ(info->GetEnhancedMSMSList1(numbers, 2), Available::Yes);
    // Spectrum 2's record has no nodes: the answer is Yes with an empty list.
    EXPECT_TRUE(numbers.empty());
}

TEST_F(ZekQuickInfoTest, EntryIndexIsChecked)
{
    const auto info = QuickInfoOf(Summaries(kSummaryVersion3, {{}, {}}));
    std::int32_t index = 0;
    READ::Int32Pair a, b;
    std::vector<std::int32_t> numbers;
    std::vector<std::vector<float>> values;
    std::vector<READ::FloatPair> tuples;
    // Each call passes an index at or beyond the two entries; List 3 uses 5.
    const std::vector<std::function<void()>> calls = {
        [&] { info->GetEnhancedMSMSData(index, a, b, 2); },  [&] { info->GetEnhancedMSMSList1(numbers, 2); },
        [&] { info->GetEnhancedMSMSList2(values, 2); },      [&] { info->GetEnhancedMSMSList3(numbers, 5); },
        [&] { info->GetEnhancedMSMSList4(values, 2); },      [&] { info->GetEnhancedMSMSList5(numbers, 2); },
        [&] { info->GetEnhancedMSMSList6(values, 2); },      [&] { info->GetEnhancedMSMSTuples(tuples, 2); },
    };
    for (const auto& call : calls) {
        // Each out-of-range call fails with QADO code 32.
        EXPECT_EQ(QadoCodeOf(call), 32);
    }
    try {
        info->GetEnhancedMSMSList1(numbers, 2);
    } catch (const CQADOInvalidIndexException& error) {
        // The message states both the index and the number of entries.
        EXPECT_NE(std::string(error.what()).find("invalid quick info index : 2 , maximum number of entries : 2"),
                  std::string::npos)
            << error.what();
    }
}

TEST(ZekQuickInfoRecords, OneCursorAssignsRecordsInOrder)
{
    // Trace: the cursor starts at record 3, which matches entry 3 (0). Entry 4 does not match
    // record 5 (-1). Entry 5 matches it (1).
    EXPECT_EQ(AssignRecordsToEntries({3, 4, 5}, {3, 5}), (std::vector<std::int32_t>{0, -1, 1}));
    // A record that matches no entry in turn is never used.
    EXPECT_EQ(AssignRecordsToEntries({3, 4, 5}, {4, 3}), (std::vector<std::int32_t>{-1, 0, -1}));
    // With no records, every entry gets -1.
    EXPECT_EQ(AssignRecordsToEntries({1, 2}, {}), (std::vector<std::int32_t>{-1, -1}));
}

TEST_F(ZekQuickInfoTest, UpdateMakesANewSnapshot)
{
    const auto first = QuickInfoOf(Summaries(kSummaryVersion1, {{}, {}}));
    // Repeated GetQuickInfo calls return the same object until an update.
    EXPECT_EQ(opened->GetQuickInfo(), first);
    EXPECT_EQ(opened->UpdateQuickInfo(), Available::Yes);
    const auto second = opened->GetQuickInfo();
    // The update yields a new object, while the old one stays usable and still reports its 2
    // entries.
    EXPECT_NE(second, first);
    EXPECT_EQ(first->GetNumberOfEntries(), 2u);
    EXPECT_EQ(second->GetNumberOfEntries(), 2u);
}

}  // namespace

}  // namespace zek_quick_info_test

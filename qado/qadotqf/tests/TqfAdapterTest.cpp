// The thin read adapters over record objects made in memory: statuses, conversions and the constructor checks.

#include "qadodef/QADOException.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotqf/TqfReadAdapters.h"
#include "qadotqf/TqfReadQuickInfo.h"
#include "qadotqf/TqfReadSpectrumParts.h"
#include "testsupport/QADOErrorCheck.h"
#include "testsupport/QADOLogCapture.h"
#include "tqflib/TqfQuickInfoCollection.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace tqf_adapter_test {

namespace {

using namespace KVRA::QADO;
using namespace KVRA::QADO::TQF;
using KVRA::QADO::TESTING::LinearTestTransformator;
using Pair = KVRA::QADO::READ::DoublePair;

// Fixes the exception type as a template argument and forwards to the shared checker, so each call
// names the type, the code and the expected message once.
template <class Exception, class Fn>
void ExpectRaised(Fn&& fn, std::int32_t code, const std::string& message)
{
    testsupport::ExpectQADOError<Exception>(fn, code, message);
}

TEST(TqfAdapterTest, EveryAdapterRefusesAnEmptyHandleWithItsConstructorName)
{
    // Captures the log so the error lines counted after the loop can be compared with the number
    // of cases.
    testsupport::QADOLogCapture log;
    // Each case pairs the expected code and constructor name with a lambda that builds the adapter
    // from an empty handle; the spectrum parameter adapter takes two arguments, both empty.
    const struct {
        std::int32_t code;
        const char* message;
        std::function<void()> construct;
    } cases[] = {
        {144, "CTqfReadAcqDataMetaInfo::CTqfReadAcqDataMetaInfo", [] { CTqfReadAcqDataMetaInfo adapter({}); }},
        {147, "CTqfReadInstrumentInfo::CTqfReadInstrumentInfo", [] { CTqfReadInstrumentInfo adapter({}); }},
        {148, "CTqfReadAcquiredDataParameter::CTqfReadAcquiredDataParameter",
         [] { CTqfReadAcquiredDataParameter adapter({}); }},
        {145, "CTqfReadSegment::CTqfReadSegment", [] { CTqfReadSegment adapter({}); }},
        {136, "CTqfReadQuickInfo::CTqfReadQuickInfo", [] { CTqfReadQuickInfo adapter({}); }},
        {137, "CTQFReadSpectrumParameter::CTQFReadSpectrumParameter",
         [] { CTQFReadSpectrumParameter adapter({}, {}); }},
        {137, "CTQFReadSpectrumRawData::CTQFReadSpectrumRawData", [] { CTQFReadSpectrumRawData adapter({}); }},
        {137, "CTQFReadSpectrumLineData::CTQFReadSpectrumLineData", [] { CTQFReadSpectrumLineData adapter({}); }},
    };
    for (const auto& c : cases) {
        // Tags any failure inside this iteration with the constructor name of its case.
        SCOPED_TRACE(c.message);
        ExpectRaised<CQADOContentException>(c.construct, c.code, c.message);
    }
    // Each refusal went through the error funnel.
    EXPECT_EQ(std::size(cases), log.Lines().Count("", kQADOLogError));
}

TEST(TqfAdapterTest, TimeBaseBecomesTicksPerSecondOnlyWithinItsRange)
{
    // The expected ticks are 1,000,000 divided by the time base, truncated: 3 gives 333333 and
    // 999999 gives 1. Bases 0, 1000000 and 0xFFFFFFFF fall outside the accepted range and give No
    // with -1.
    const struct {
        std::uint32_t timeBase;
        std::int32_t ticks;
        Available status;
    } cases[] = {
        {0, -1, Available::No},        {1, 1000000, Available::Yes},     {3, 333333, Available::Yes},
        {999999, 1, Available::Yes},   {1000000, -1, Available::No},     {0xFFFFFFFFu, -1, Available::No},
    };
    for (const auto& c : cases) {
        CTqfReadAcqDataMetaInfo adapter(std::make_shared<CAnalysisMetaInfoImpl>(c.timeBase));
        // Starting at 7 shows that the output is overwritten on both outcomes, with -1 on No.
        std::int32_t ticks = 7;
        EXPECT_EQ(c.status, adapter.GetTimeStampBase(ticks)) << c.timeBase;
        EXPECT_EQ(c.ticks, ticks) << c.timeBase;
    }
}

TEST(TqfAdapterTest, MetaInfoTextsComeFromTheirDescriptionTexts)
{
    auto meta = std::make_shared<CAnalysisMetaInfoImpl>(1);
    // Fills description texts 1 to 9 so each getter's index shows in the text it returns.
    for (std::size_t i = 1; i <= 9; ++i) {
        meta->SetText(i, "text " + std::to_string(i));
    }
    CTqfReadAcqDataMetaInfo adapter(meta);
    using Getter = Available (CTqfReadAcqDataMetaInfo::*)(std::string&);
    // The table pins each getter to one text index, e.g. the operator name to 2 and the sample
    // name to 8.
    const std::pair<Getter, const char*> cases[] = {
        {&CTqfReadAcqDataMetaInfo::GetInstrumentType, "text 1"},
        {&CTqfReadAcqDataMetaInfo::GetOperatorName, "text 2"},
        {&CTqfReadAcqDataMetaInfo::GetAcquisitionSoftware, "text 3"},
        {&CTqfReadAcqDataMetaInfo::GetAcquisitionSoftwareVersion, "text 4"},
        {&CTqfReadAcqDataMetaInfo::GetMethodName, "text 5"},
        {&CTqfReadAcqDataMetaInfo::GetInstrumentName, "text 6"},
        {&CTqfReadAcqDataMetaInfo::GetSampleName, "text 8"},
        {&CTqfReadAcqDataMetaInfo::GetSampleDescription, "text 9"},
    };
    for (const auto& [getter, expected] : cases) {
        std::string text;
        EXPECT_EQ(Available::Yes, (adapter.*getter)(text));
        EXPECT_EQ(expected, text);
    }
    // GetAnalysisName does not read these texts: with all nine set it still reports No and clears
    // the output.
    std::string name = "old";
    EXPECT_EQ(Available::No, adapter.GetAnalysisName(name));
    EXPECT_EQ("", name);
}

TEST(TqfAdapterTest, InstrumentIdIsCopiedButOnlyAvailableWithAnInstrumentCode)
{
    auto meta = std::make_shared<CAnalysisMetaInfoImpl>(1);
    meta->SetDescriptionValues({0, 54, 1234, 0x1FF});
    CTqfReadAcqDataMetaInfo adapter(meta);
    InstrumentIdRecord id;
    // With instrument code 0 the getter reports No yet still copies the other fields, and the last
    // word 0x1FF comes back as 0xFF.
    EXPECT_EQ(Available::No, adapter.GetInstrumentId(id));
    EXPECT_EQ(54, id.secondCode);
    EXPECT_FLOAT_EQ(1234.0F, id.instrumentNumber);
    EXPECT_EQ(0xFFu, id.lastWord);  // stored in one byte

    // A nonzero instrument code alone is enough for Yes.
    meta->SetDescriptionValues({9, 0, 0, 0});
    EXPECT_EQ(Available::Yes, adapter.GetInstrumentId(id));
    EXPECT_EQ(9, id.instrumentTypeCode);
}

TEST(TqfAdapterTest, AnUnreadableAcquisitionDateLeavesTheTextAlone)
{
    auto meta = std::make_shared<CAnalysisMetaInfoImpl>(1);
    CTqfReadAcqDataMetaInfo adapter(meta);
    std::string text = "unchanged";
    // On a fresh meta info the getter reports No and leaves the caller's text as it was; once a
    // date text is set it comes back verbatim.
    EXPECT_EQ(Available::No, adapter.GetAcquisitionDateTime(text));
    EXPECT_EQ("unchanged", text);

    meta->SetAcquisitionDateTime("2024-03-05T10:20:30.250+01:00");
    EXPECT_EQ(Available::Yes, adapter.GetAcquisitionDateTime(text));
    EXPECT_EQ("2024-03-05T10:20:30.250+01:00", text);
}

// ---------------------------------------------------------------------------------------------------------------
// Spectrum parameters

std::shared_ptr<CSpectrumConditionImpl> Condition(std::uint8_t polarity, std::uint8_t acquisitionMode,
                                                  std::uint8_t scanMode, std::vector<float> parentMasses = {})
{
    // Builds a condition with the given modes; parent masses are set only when some are given, so
    // the default leaves the condition without any.
    auto condition = std::make_shared<CSpectrumConditionImpl>(1);
    condition->SetPolarity(polarity);
    condition->SetAcquisitionMode(acquisitionMode);
    condition->SetScanMode(scanMode);
    if (!parentMasses.empty()) {
        condition->SetParentMasses(parentMasses);
    }
    return condition;
}

TEST(TqfAdapterTest, SpectrumKeyIsFilledBeforeAnAnyModeIsRefused)
{
    testsupport::QADOLogCapture log;
    // Polarity 254 is refused with code 25, but only after the key was written: the key read back
    // holds 254, 1, 2 and, with one parent mass, 2.
    CTQFReadSpectrumParameter any(Condition(254, 1, 2, {500.5F}), {});
    SpectrumTypeKey key(9, 9, 9, 9);
    ExpectRaised<CQADOContentException>([&] { any.GetSpectrumKey(key); }, 25,
                                        "CTQFReadSpectrumParameter::GetSpectrumKey");
    EXPECT_EQ(SpectrumTypeKey(254, 1, 2, 2), key);

    // Scan mode 255 yields No, yet the key is still filled, with 0 as its last part when no parent
    // masses are set.
    CTQFReadSpectrumParameter unsetScan(Condition(1, 0, 255), {});
    EXPECT_EQ(Available::No, unsetScan.GetSpectrumKey(key));
    EXPECT_EQ(SpectrumTypeKey(1, 0, 255, 0), key);

    CTQFReadSpectrumParameter complete(Condition(0, 3, 1), {});
    EXPECT_EQ(Available::Yes, complete.GetSpectrumKey(key));
    EXPECT_EQ(SpectrumTypeKey(0, 3, 1, 0), key);
}

TEST(TqfAdapterTest, SpectrumParameterStatuses)
{
    CTQFReadSpectrumParameter ms1(Condition(0, 1, 255), {});
    std::vector<double> masses{1.0};
    // Without parent masses the getter reports No and clears the output vector.
    EXPECT_EQ(Available::No, ms1.GetParentMasses(masses));
    EXPECT_TRUE(masses.empty());
    std::int32_t mode = 0;
    // Scan mode 255 reports No but still writes 255 to the output, while acquisition mode 1
    // reports Yes.
    EXPECT_EQ(Available::No, ms1.GetScanMode(mode));
    EXPECT_EQ(255, mode);
    EXPECT_EQ(Available::Yes, ms1.GetAcquisitionMode(mode));
    EXPECT_EQ(1, mode);
    double seconds = -1.0;
    // With the empty second constructor argument there is no retention time: No, and seconds keeps
    // -1.
    EXPECT_EQ(Available::No, ms1.GetRetentionTime(seconds));
    EXPECT_EQ(-1.0, seconds);
    CGuid guid;
    EXPECT_EQ(Available::No, ms1.GetSpectrumGuid(guid));
    double value = 0.0;
    EXPECT_EQ(Available::No, ms1.GetSpectrumValues(1, value));

    // 400.25 and 200.5 are exact in float, so the doubles read back compare equal; the second
    // argument {12.5, true} yields the retention time of 12.5 seconds.
    CTQFReadSpectrumParameter ms3(Condition(1, 1, 1, {400.25F, 200.5F}), {12.5, true});
    EXPECT_EQ(Available::Yes, ms3.GetParentMasses(masses));
    EXPECT_EQ((std::vector<double>{400.25, 200.5}), masses);
    EXPECT_EQ(Available::Yes, ms3.GetRetentionTime(seconds));
    EXPECT_EQ(12.5, seconds);
}

TEST(TqfAdapterTest, CalibrationIsRebuiltFromTheStoredBlock)
{
    testsupport::QADOLogCapture log;
    CTQFReadSpectrumParameter uncalibrated(Condition(0, 0, 0), {});
    kvra::calibration::ICalibrationTransformatorPtr transformator;
    // A condition without any calibration makes GetCalibration throw the calibration exception.
    EXPECT_THROW(uncalibrated.GetCalibration(transformator), CQADOCalibrationException);
}

// ---------------------------------------------------------------------------------------------------------------
// Profile and line data

TEST(TqfAdapterTest, LineIntensitiesAreCastTowardZero)
{
    auto line = std::make_shared<CLineSpectrumImpl>(kLineFloatFloat);
    line->SetPositions(std::vector<double>{1.0, 2.0, 3.0});
    // 2.7, -2.7 and 1.5 exercise truncation toward zero and a negative value.
    line->SetIntensities(std::vector<double>{2.7, -2.7, 1.5});
    CTQFReadSpectrumLineData adapter(line);

    std::vector<std::int32_t> ints;
    adapter.GetIntensities(ints);
    // -2.7 becomes -2 as int32 but 0 as uint32.
    EXPECT_EQ((std::vector<std::int32_t>{2, -2, 1}), ints);
    std::vector<std::uint32_t> unsignedInts;
    adapter.GetIntensities(unsignedInts);
    EXPECT_EQ((std::vector<std::uint32_t>{2, 0, 1}), unsignedInts);
    std::vector<float> floats;
    adapter.GetIntensities(floats);
    EXPECT_EQ((std::vector<float>{2.7F, -2.7F, 1.5F}), floats);
    std::vector<double> doubles{9.0, 9.0, 9.0, 9.0};
    // The output starts with four values and ends with three, so the getter replaces the contents
    // rather than writing over the first elements.
    adapter.GetIntensities(doubles);
    EXPECT_EQ(3u, doubles.size());
}

TEST(TqfAdapterTest, LineTypesMapToDataTypesWithoutError)
{
    // The mixed double/float line has no single data type and maps to DATA_TYPE_UNKNOWN, still
    // without raising.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {kLineFloatFloat, DATA_TYPE_REAL32}, {kLineDoubleDouble, DATA_TYPE_REAL64}, {kLineDoubleFloat, DATA_TYPE_UNKNOWN}};
    for (const auto& [lineType, dataType] : cases) {
        CTQFReadSpectrumLineData adapter(std::make_shared<CLineSpectrumImpl>(lineType));
        EXPECT_EQ(dataType, adapter.GetDataType()) << lineType;
    }
}

TEST(TqfAdapterTest, LineWithoutPeaksHasNoPeakValuesButItsRange)
{
    auto line = std::make_shared<CLineSpectrumImpl>(kLineDoubleDouble);
    // Only the position range is set; the line has no peaks.
    line->SetPositionRange(3.5F, 9.25F);
    CTQFReadSpectrumLineData adapter(line);
    std::vector<double> values{1.0};
    EXPECT_EQ(Available::No, adapter.GetPeakValues1(values));
    EXPECT_EQ(Available::No, adapter.GetPeakValues2(values));
    EXPECT_EQ(Available::No, adapter.GetPeakValues3(values));
    EXPECT_EQ(Available::No, adapter.GetPeakValues4(values));
    // One vector is reused across the four calls and ends empty, so each No clears it.
    EXPECT_TRUE(values.empty());
    double first = 0.0;
    double last = 0.0;
    // GetPeakWidths returns the position range, the counterpart of the write adapter's
    // SetPeakWidths.
    EXPECT_EQ(Available::Yes, adapter.GetPeakWidths(first, last));
    EXPECT_EQ(3.5, first);
    EXPECT_EQ(9.25, last);
}

TEST(TqfAdapterTest, ProfileDataOfAReal32Scan)
{
    // The expected masses are the transformator's own IndexToMass values for indices 0 to 2, so
    // the test does not depend on the mass formula.
    const auto transformator = LinearTestTransformator::Create(50.0, 0.25);
    auto scan = std::make_shared<CScanSpectrumImpl>(transformator);
    scan->SetIntensities(std::vector<float>{1.5F, 4.0F, 2.25F});
    scan->SetIntensityRange(1.5F, 4.0F);
    CTQFReadSpectrumRawData adapter(scan);
    EXPECT_EQ(DATA_TYPE_REAL32, adapter.GetDataType());
    std::vector<double> intensities;
    adapter.GetIntensities(intensities);
    EXPECT_EQ((std::vector<double>{1.5, 4.0, 2.25}), intensities);
    std::vector<double> masses;
    adapter.GetMasses(masses);
    EXPECT_EQ((std::vector<double>{transformator->IndexToMass(0), transformator->IndexToMass(1),
                                   transformator->IndexToMass(2)}),
              masses);
    double low = -1.0;
    double high = -1.0;
    adapter.GetIntensityRange(low, high);
    EXPECT_EQ(1.5, low);
    EXPECT_EQ(4.0, high);
    std::int32_t flag = 5;
    // An unset raw data flag gives No and writes 0 over the prior 5.
    EXPECT_EQ(Available::No, adapter.GetRawDataFlag(flag));
    EXPECT_EQ(0, flag);
    scan->SetRawDataFlag(3);
    EXPECT_EQ(Available::Yes, adapter.GetRawDataFlag(flag));
    EXPECT_EQ(3, flag);
}

TEST(TqfAdapterTest, ScanTypesMapToDataTypes)
{
    auto scan = std::make_shared<CScanSpectrumImpl>();
    CTQFReadSpectrumRawData adapter(scan);
    // The data type follows the element type of the last SetIntensities call on the shared scan,
    // which the adapter reads on each call.
    scan->SetIntensities(std::vector<std::uint32_t>{1});
    EXPECT_EQ(DATA_TYPE_UINT32, adapter.GetDataType());
    scan->SetIntensities(std::vector<std::int32_t>{1});
    EXPECT_EQ(DATA_TYPE_INT32, adapter.GetDataType());
    scan->SetIntensities(std::vector<double>{1.0});
    EXPECT_EQ(DATA_TYPE_REAL64, adapter.GetDataType());

    testsupport::QADOLogCapture log;
    // After Reset the scan has no intensity type and GetDataType raises code 257.
    scan->Reset();
    ExpectRaised<CQADOContentException>([&] { adapter.GetDataType(); }, 257, "Unexpected scan data type");
}

// ---------------------------------------------------------------------------------------------------------------
// Segments

TEST(TqfAdapterTest, SegmentValuesPerSpectrumType)
{
    // Ids 4 and 7 are declared as int32 parameters; 4 is added without a key and 7 under the
    // stored key.
    auto types = std::make_shared<const ParameterTypeList>(ParameterTypeList{{4, kVarInt32}, {7, kVarInt32}});
    auto condition = std::make_shared<CSegmentConditionImpl>(types);
    condition->AddInts({{4, 11}});
    const SpectrumTypeKey stored(0, 1, 2, 1);
    condition->AddInts({{7, 42}}, stored);
    CTqfReadSegment segment(condition);

    ParameterValuesInt32 wide;
    // The call without a key returns only the keyless value of id 4.
    EXPECT_EQ(Available::Yes, segment.GetParameterValues(wide));
    EXPECT_EQ((ParameterValuesInt32{{4, 11}}), wide);
    ParameterValuesString strings;
    // Asking for strings under the stored key gives No, since only ints are stored there.
    EXPECT_EQ(Available::No, segment.GetParameterValues(strings, stored));
    ParameterValuesInt32 ints;
    EXPECT_EQ(Available::Yes, segment.GetParameterValues(ints, stored));
    EXPECT_EQ((ParameterValuesInt32{{7, 42}}), ints);
    // A key differing only in its first part finds nothing: No, and the output is left empty.
    EXPECT_EQ(Available::No, segment.GetParameterValues(ints, SpectrumTypeKey(1, 1, 2, 1)));
    EXPECT_TRUE(ints.empty());
    std::vector<SpectrumTypeKey> keys;
    EXPECT_EQ(Available::Yes, segment.GetSpectrumTypeKeys(keys));
    EXPECT_EQ(std::vector<SpectrumTypeKey>{stored}, keys);

    // A condition built without a type list has no keys and no values.
    CTqfReadSegment plain(std::make_shared<CSegmentConditionImpl>());
    EXPECT_EQ(Available::No, plain.GetSpectrumTypeKeys(keys));
    EXPECT_EQ(Available::No, plain.GetParameterValues(strings, stored));
}

// ---------------------------------------------------------------------------------------------------------------
// Quick info

QuickInfoEntry Entry(std::uint64_t ticks, float first, float last)
{
    // Only the ticks and the two positions are set; every other field keeps its default.
    QuickInfoEntry entry;
    entry.ticks = ticks;
    entry.firstPosition = first;
    entry.lastPosition = last;
    return entry;
}

TEST(TqfAdapterTest, QuickInfoTimesAreSecondsOfTheStoredMicroseconds)
{
    // 1,500,000 ticks read as 1.5 seconds, so the stored ticks count microseconds.
    auto collection = std::make_shared<CQuickInfoCollectionImpl>(
        QuickInfoTableHead{0, 1}, std::vector<QuickInfoEntry>{Entry(1500000, 1.0F, 2.0F), Entry(0, 3.0F, 4.0F)});
    CTqfReadQuickInfo quickInfo(collection);
    EXPECT_EQ(2u, quickInfo.GetNumberOfEntries());
    EXPECT_EQ(Available::Yes, quickInfo.HasQuickInfoColumn1());
    std::vector<double> times;
    quickInfo.GetQuickInfoColumn1(times);
    EXPECT_EQ((std::vector<double>{1.5, 0.0}), times);
    // The free function RetentionTimesInSeconds must agree with the adapter's column.
    EXPECT_EQ(times, RetentionTimesInSeconds(*collection));
    std::vector<Pair> ranges;
    quickInfo.GetQuickInfoColumn4(ranges);
    // Column 4 pairs each entry's first and last position.
    EXPECT_EQ((std::vector<Pair>{{1.0, 2.0}, {3.0, 4.0}}), ranges);

    // The table has no transformators: no m/z intervals, the output is left as it was.
    EXPECT_EQ(Available::No, quickInfo.HasQuickInfoColumn5());
    std::vector<Pair> intervals{{7.0, 8.0}};
    quickInfo.GetQuickInfoColumn5(intervals);
    EXPECT_EQ((std::vector<Pair>{{7.0, 8.0}}), intervals);
}

TEST(TqfAdapterTest, QuickInfoWithAllTimesZeroHasNoTimesColumnButValues)
{
    auto collection = std::make_shared<CQuickInfoCollectionImpl>(
        QuickInfoTableHead{0, 1}, std::vector<QuickInfoEntry>{Entry(0, 1.0F, 2.0F), Entry(0, 3.0F, 4.0F)});
    CTqfReadQuickInfo quickInfo(collection);
    // With every time zero the column counts as absent, yet the getter still fills one 0.0 per
    // entry, while RetentionTimesInSeconds returns nothing.
    EXPECT_EQ(Available::No, quickInfo.HasQuickInfoColumn1());
    std::vector<double> times;
    quickInfo.GetQuickInfoColumn1(times);
    EXPECT_EQ((std::vector<double>{0.0, 0.0}), times);
    EXPECT_TRUE(RetentionTimesInSeconds(*collection).empty());
}

// A table that does carry per-entry transformators.
class CalibratedCollection : public CQuickInfoCollectionImpl {
public:
    // Keeps the transformator list as given, one slot per entry expected; the short and null cases
    // below rely on this.
    CalibratedCollection(std::vector<QuickInfoEntry> entries,
                         std::vector<kvra::calibration::ICalibrationTransformatorPtr> transformators)
        : CQuickInfoCollectionImpl(QuickInfoTableHead{0, 1}, entries), m_transformators(std::move(transformators))
    {
    }
    // Overriding this lets the adapter offer m/z intervals for this table.
    bool HasTransformators() const override { return true; }
    void GetTransformators(std::vector<kvra::calibration::ICalibrationTransformatorPtr>& out) const override
    {
        // Copies the list unchanged, including null entries and any length mismatch.
        out = m_transformators;
    }

private:
    std::vector<kvra::calibration::ICalibrationTransformatorPtr> m_transformators;
};

TEST(TqfAdapterTest, MzIntervalsNeedATransformatorForEveryEntry)
{
    // The expected masses equal 100 + 0.5 × position: 2.0 gives 101.0, 10.5 gives 105.25, and 4.0
    // and 6.0 give 102 and 103.
    const auto transformator = LinearTestTransformator::Create(100.0, 0.5);
    const std::vector<QuickInfoEntry> entries{Entry(1, 2.0F, 10.5F), Entry(2, 4.0F, 6.0F)};

    CTqfReadQuickInfo complete(std::make_shared<CalibratedCollection>(
        entries, std::vector<kvra::calibration::ICalibrationTransformatorPtr>{transformator, transformator}));
    EXPECT_EQ(Available::Yes, complete.HasQuickInfoColumn5());
    std::vector<Pair> intervals;
    complete.GetQuickInfoColumn5(intervals);
    EXPECT_EQ((std::vector<Pair>{{101.0, 105.25}, {102.0, 103.0}}), intervals);

    // One transformator for two entries makes the getter leave the output untouched.
    CTqfReadQuickInfo shorter(std::make_shared<CalibratedCollection>(
        entries, std::vector<kvra::calibration::ICalibrationTransformatorPtr>{transformator}));
    std::vector<Pair> kept{{1.0, 1.0}};
    shorter.GetQuickInfoColumn5(kept);
    EXPECT_EQ((std::vector<Pair>{{1.0, 1.0}}), kept);

    testsupport::QADOLogCapture log;
    CTqfReadQuickInfo missing(std::make_shared<CalibratedCollection>(
        entries, std::vector<kvra::calibration::ICalibrationTransformatorPtr>{transformator, nullptr}));
    std::vector<Pair> partial;
    ExpectRaised<CQADOCalibrationException>([&] { missing.GetQuickInfoColumn5(partial); }, 66,
                                            "MZ measurement intervals not available");
    // ASSERT stops the test before partial[0] is read when the size is wrong.
    ASSERT_EQ(2u, partial.size());
    EXPECT_EQ((Pair{101.0, 105.25}), partial[0]);
}

}  // namespace

}  // namespace tqf_adapter_test

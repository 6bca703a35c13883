#include "tqflib/TqfAnalysisReader.h"

#include "TqfTestSupport.h"
#include "qadodef/CalibrationInformation.h"
#include "qadodef/QADOException.h"
#include "qadotesting/LinearTestTransformator.h"
#include "testsupport/QADOErrorCheck.h"
#include "testsupport/TempDir.h"
#include "tqftesting/TqfAnalysisBuilder.h"
#include "tqflib/TqfObjectFactory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace analysis_reader_test {

using namespace tqftest;
using KVRA::ZTL::GENERIC::CGuid;
using testsupport::TempDir;
using testsupport::TqfAnalysisBuilder;
using testsupport::TqfAnalysisSpec;
using testsupport::TqfSpectrumSpec;

namespace {

std::unique_ptr<CompressorManager> Manager(const std::filesystem::path& directory)
{
    return std::make_unique<CompressorManager>(directory, [](const std::string&) { return std::string(); });
}

// Opens through the object factory, as the data-access module does.
std::shared_ptr<READ::IAnalysis> OpenThroughFactory(const std::string& path)
{
    const auto factory = CreateTqfObjectFactory(16);
    return MakeShared(factory, factory->CreateAnalysisRead(path));
}

// Two segments; spectrum 0 with both parts and parent masses in segment 0, spectrum 1 line only in segment 1,
// spectrum 2 scan only.
TqfAnalysisSpec ThreeSpectra()
{
    TqfAnalysisSpec spec;
    spec.segments = 2;
    spec.spectra.resize(3);
    spec.spectra[0].parentMasses = {500.25f};
    spec.spectra[0].ticks = 1500;
    spec.spectra[1].scan = false;
    spec.spectra[1].segment = 1;
    spec.spectra[1].calibrationA = 200.0;
    spec.spectra[2].line = false;
    spec.spectra[2].intensities = {3.0f, 4.0f};
    return spec;
}

// Writes instrument information, an analysis condition and ThreeSpectra, and closes the analysis. The last
// entries of its index side file are those of the last spectrum.
void BuildClosed(const std::string& directory)
{
    TqfAnalysisSpec spec = ThreeSpectra();
    const std::vector<TqfSpectrumSpec> spectra = spec.spectra;
    spec.spectra.clear();
    auto writer = TqfAnalysisBuilder().Start(directory, spec);
    auto info = std::make_shared<CInstrumentInfoImpl>();
    info->SetText1("instrument text");
    info->SetValue1(7);
    writer->WriteInstrumentInfo(info);
    auto condition = std::make_shared<CAnalysisConditionImpl>();
    condition->AddInts(AddList<std::int32_t>{{4, 12}});
    writer->WriteAnalysisCondition(condition);
    for (const auto& spectrum : spectra) {
        TqfAnalysisBuilder::AddSpectrum(*writer, spectrum);
    }
}

template <class Fn>
void ExpectCode(int code, const std::string& message, Fn fn)
{
    testsupport::ExpectQADOError(fn, code, message);
}

// The offset that the index side file of `directory` names for the record of `type` of spectrum `number`.
std::uint64_t EntryOffset(const std::string& directory, std::uint32_t type, std::uint32_t number)
{
    std::uint64_t offset = 0;
    testsupport::RewriteTqfIndex(directory, [&](IndexFileEntry& entry) {
        if (entry.resourceType == type && entry.identifier == number) {
            offset = entry.offset;
        }
        return true;
    });
    return offset;
}

// Replaces the bytes of the file at `path` from `at` by `bytes`.
void Overwrite(const std::string& path, std::uint64_t at, const std::string& bytes)
{
    std::string content = testsupport::ReadTqfFileBytes(path);
    content.replace(static_cast<std::size_t>(at), bytes.size(), bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string U32Bytes(std::uint32_t value)
{
    std::string bytes(4, '\0');
    KVRA::ZTL::GENERIC::EncodeLittleEndian(value, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

}  // namespace

TEST(TqfAnalysisReader, AClosedAnalysisHandsOutItsRecords)
{
    TempDir dir;
    BuildClosed(dir.Path().string());
    const auto reader = OpenThroughFactory(dir.Path().string());

    EXPECT_EQ((std::array<std::int32_t, 4>{0, 2, 0, 0}), reader->GetAnalysisDescriptor());
    EXPECT_TRUE(reader->GetGuid().IsNil());
    EXPECT_FALSE(reader->GetRunGuid().IsNil());
    EXPECT_FALSE(reader->IsAcquisitionRunning());
    std::uint32_t value = 0;
    EXPECT_FALSE(reader->Unused11(value));
    EXPECT_EQ(1u, value);

    READ::AnalysisMetaInfoPtr meta;
    reader->GetAnalysisMetaInfo(meta);
    ASSERT_TRUE(meta);
    EXPECT_EQ("sample analysis", meta->GetAnalysisName());
    EXPECT_EQ("operator", meta->GetText(2));

    READ::InstrumentInfoPtr info;
    reader->GetInstrumentInfo(info);
    ASSERT_TRUE(info);
    READ::InstrumentInfoPtr again;
    reader->GetInstrumentInfo(again);
    EXPECT_NE(info, again);
    EXPECT_EQ("instrument text", again->GetText1());
    EXPECT_EQ(7u, again->GetValue1());
    READ::AnalysisConditionPtr condition;
    reader->GetAnalysisCondition(condition);
    ASSERT_TRUE(condition);
    GetList<std::int32_t> ints;
    condition->GetInts(ints);
    EXPECT_FALSE(ints.empty());

    std::uint32_t segments = 0;
    reader->GetNumberOfSegments(segments);
    ASSERT_EQ(2u, segments);
    std::uint32_t segmentIndex = 9;
    READ::SegmentConditionPtr segment;
    reader->GetSegment(segmentIndex, segment, 1);
    EXPECT_TRUE(segment);
    EXPECT_EQ(1u, segmentIndex);

    std::uint32_t spectra = 0;
    reader->GetNumberOfSpectra(spectra);
    ASSERT_EQ(3u, spectra);
    const std::vector<std::array<bool, 3>> parts{{true, true, false}, {false, true, false}, {true, false, false}};
    for (std::uint32_t pos = 0; pos < 3; ++pos) {
        std::array<bool, 3> has{};
        reader->HasScanSpectrum(has[0], pos);
        reader->HasLineSpectrum(has[1], pos);
        reader->HasSpectrumExtension(has[2], pos);
        EXPECT_EQ(parts[pos], has) << pos;
    }

    // All parts of the first spectrum; masses come from the spectrum's own calibration (100 + 0.5 * index).
    READ::SpectrumConditionPtr spectrumCondition;
    READ::LineSpectrumPtr line;
    READ::ScanSpectrumPtr scan;
    std::uint32_t spectrumIndex = 9;
    std::uint32_t lineBlock = 9;
    std::uint32_t scanBlock = 9;
    reader->GetSpectrumParts(spectrumCondition, spectrumIndex, line, lineBlock, scan, scanBlock, segmentIndex, 0);
    ASSERT_TRUE(spectrumCondition && line && scan);
    EXPECT_EQ(0u, spectrumIndex);
    EXPECT_EQ(0u, segmentIndex);
    std::vector<float> parentMasses;
    spectrumCondition->GetParentMasses(parentMasses);
    EXPECT_EQ(std::vector<float>{500.25f}, parentMasses);
    std::int64_t ticks = 0;
    spectrumCondition->GetTimeTicks(ticks);
    EXPECT_EQ(1500, ticks);
    std::vector<float> intensities;
    scan->GetIntensities(intensities);
    EXPECT_EQ((std::vector<float>{1.0f, 5.0f, 2.0f, 8.0f}), intensities);
    std::vector<double> masses;
    scan->GetMasses(masses);
    EXPECT_EQ((std::vector<double>{100.0, 100.5, 101.0, 101.5}), masses);
    line->GetMasses(masses);
    EXPECT_EQ((std::vector<double>{100.5, 101.5}), masses);

    // The line of the second spectrum converts through its own calibration; its segment is the second.
    reader->GetSpectrumParts(spectrumCondition, spectrumIndex, line, lineBlock, segmentIndex, 1);
    EXPECT_EQ(1u, spectrumIndex);
    EXPECT_EQ(1u, segmentIndex);
    line->GetMasses(masses);
    EXPECT_EQ((std::vector<double>{200.5, 201.5}), masses);

    READ::QuickInfoCollectionPtr quickInfo;
    reader->GetQuickInfoCollection(quickInfo);
    ASSERT_TRUE(quickInfo);
    EXPECT_EQ(3u, quickInfo->GetNumberOfEntries());
    READ::QuickInfoCollectionPtr kept;
    reader->GetQuickInfoCollection(kept);
    EXPECT_EQ(quickInfo, kept);
}

TEST(TqfAnalysisReader, AbsentPartsAndPositionsBeyondTheIndex)
{
    TempDir dir;
    BuildClosed(dir.Path().string());
    CAnalysisReadImpl reader(dir.Path().string());
    CapturedLog log;

    // Scan requested of the line-only spectrum: a warning, an empty handle, no exception.
    READ::ScanSpectrumPtr scan = std::make_shared<CScanSpectrumImpl>();
    std::uint32_t block = 9;
    reader.GetSpectrumParts(scan, block, 1);
    EXPECT_FALSE(scan);
    EXPECT_EQ(0u, block);
    EXPECT_EQ(1, log.Count("no tqf scan spectrum with index: 1", kQADOLogWarning));

    // No extension data: the caller's handle and block index stay untouched.
    READ::ExtensionPtr extension = std::make_shared<CExtensionDataImpl>();
    const auto before = extension;
    block = 9;
    reader.GetSpectrum(extension, block, 0);
    EXPECT_EQ(before, extension);
    EXPECT_EQ(9u, block);

    bool present = false;
    READ::SpectrumConditionPtr condition;
    READ::SegmentConditionPtr segment;
    READ::LineSpectrumPtr line;
    std::uint32_t index = 0;
    const std::vector<std::pair<std::string, std::function<void()>>> beyond{
        {"CAnalysisReadImpl::HasScanSpectrum", [&] { reader.HasScanSpectrum(present, 3); }},
        {"CAnalysisReadImpl::HasLineSpectrum", [&] { reader.HasLineSpectrum(present, 3); }},
        {"CAnalysisReadImpl::HasSpectrumExtension", [&] { reader.HasSpectrumExtension(present, 3); }},
        {"CAnalysisReadImpl::GetSpectrum", [&] { reader.GetSpectrum(condition, index, index, 3); }},
        {"CAnalysisReadImpl::GetSpectrum", [&] { reader.GetSpectrum(extension, index, 3); }},
        {"CAnalysisReadImpl::GetSpectrumCondition", [&] { reader.GetSpectrumParts(line, index, 3); }},
        {"CAnalysisReadImpl::GetSegment", [&] { reader.GetSegment(index, segment, 2); }},
    };
    for (const auto& [text, call] : beyond) {
        try {
            call();
            ADD_FAILURE() << text;
        } catch (const CQADOInvalidIndexException& e) {
            EXPECT_EQ(32, e.GetCode());
            EXPECT_EQ(text, e.GetMessage());
        }
    }
    // Every failing call was logged at level 256 by the error funnel.
    EXPECT_EQ(static_cast<int>(beyond.size()), log.Count("CAnalysisReadImpl::", kQADOLogError));
}

TEST(TqfAnalysisReader, WithoutTheIndexSideFileTheInFileIndexIsUsed)
{
    TempDir dir;
    BuildClosed(dir.Path().string());
    CAnalysisReadImpl withSideFile(dir.Path().string());
    std::filesystem::remove(dir.File("analysis.tqf_idx"));
    CapturedLog log;
    CAnalysisReadImpl reader(dir.Path().string());

    EXPECT_EQ(1, log.Count("index open failed", kQADOLogMessage));
    EXPECT_NE(0, reader.GetIndexOpenCode());
    EXPECT_EQ(withSideFile.GetRunGuid(), reader.GetRunGuid());
    std::uint32_t spectra = 0;
    reader.GetNumberOfSpectra(spectra);
    EXPECT_EQ(3u, spectra);
    std::uint32_t segments = 0;
    reader.GetNumberOfSegments(segments);
    EXPECT_EQ(2u, segments);
    READ::InstrumentInfoPtr info;
    reader.GetInstrumentInfo(info);
    EXPECT_FALSE(info);
    READ::AnalysisConditionPtr condition;
    reader.GetAnalysisCondition(condition);
    EXPECT_FALSE(condition);
    READ::QuickInfoCollectionPtr quickInfo;
    reader.GetQuickInfoCollection(quickInfo);
    EXPECT_EQ(3u, quickInfo->GetNumberOfEntries());
    READ::LineSpectrumPtr line;
    std::uint32_t block = 0;
    reader.GetSpectrumParts(line, block, 1);
    ASSERT_TRUE(line);
    std::vector<double> intensities;
    line->GetIntensities(intensities);
    EXPECT_EQ((std::vector<double>{5.0, 8.0}), intensities);
}

TEST(TqfAnalysisReader, IndexSideFilesThatDoNotFitTheAnalysis)
{
    TempDir first;
    TempDir second;
    TqfAnalysisBuilder().Build(first.Path().string(), TqfAnalysisSpec());
    TqfAnalysisBuilder().Build(second.Path().string(), TqfAnalysisSpec());
    std::filesystem::copy_file(second.File("analysis.tqf_idx"), first.File("analysis.tqf_idx"),
                               std::filesystem::copy_options::overwrite_existing);
    // A closed analysis has its own tables to fall back on (AClosedAnalysisTakesItsTablesWhereASideFileFails); one
    // whose acquisition stopped without closing it has not.
    testsupport::ForgetTqfClosingTables(first.Path().string());
    ExpectCode(131, first.File("analysis.tqf_idx") + " belongs to another analysis (container index guid mismatch)",
               [&] { OpenThroughFactory(first.Path().string()); });

    // Spectra 1 and 3 listed only (the writer refused the second and used up its number): three spectra, the
    // second without any part. The index table inside the closed analysis lacks it as well.
    TempDir gap;
    {
        TqfAnalysisSpec spec = ThreeSpectra();
        const TqfSpectrumSpec third = spec.spectra[2];
        spec.spectra.resize(1);
        const auto writer = TqfAnalysisBuilder().Start(gap.Path().string(), spec);
        TqfSpectrumSpec refused;
        refused.calibrated = false;
        EXPECT_THROW(TqfAnalysisBuilder::AddSpectrum(*writer, refused), CQADOBaseException);
        TqfAnalysisBuilder::AddSpectrum(*writer, third);
    }
    CapturedLog log;
    CAnalysisReadImpl reader(gap.Path().string());
    EXPECT_EQ(0, log.Count("the closed analysis is read from the tables inside", kQADOLogWarning));
    std::uint32_t spectra = 0;
    reader.GetNumberOfSpectra(spectra);
    EXPECT_EQ(3u, spectra);
    bool scan = true;
    bool line = true;
    bool condition1 = true;
    bool condition2 = false;
    reader.HasScanSpectrum(scan, 1);
    reader.HasLineSpectrum(line, 1);
    reader.HasSpectrumCondition(condition1, 1);
    reader.HasSpectrumCondition(condition2, 2);
    EXPECT_FALSE(scan || line || condition1);
    EXPECT_TRUE(condition2);
    // The caller's handle is emptied along with the indices.
    READ::SpectrumConditionPtr condition = std::make_shared<CSpectrumConditionImpl>();
    std::uint32_t spectrumIndex = 9;
    std::uint32_t segmentIndex = 9;
    ExpectCode(133, "missing spectrum condition", [&] { reader.GetSpectrum(condition, spectrumIndex, segmentIndex, 1); });
    EXPECT_FALSE(condition);
    EXPECT_EQ(0u, spectrumIndex);
    EXPECT_EQ(0u, segmentIndex);
    READ::LineSpectrumPtr lineSpectrum;
    std::uint32_t block = 0;
    condition = std::make_shared<CSpectrumConditionImpl>();
    ExpectCode(133, "missing spectrum condition",
               [&] { reader.GetSpectrumParts(condition, spectrumIndex, lineSpectrum, block, segmentIndex, 1); });
    EXPECT_FALSE(condition);
    reader.GetSpectrum(condition, spectrumIndex, segmentIndex, 2);
    EXPECT_EQ(2u, spectrumIndex);
}

TEST(TqfAnalysisReader, AClosedAnalysisTakesItsTablesWhereASideFileFails)
{
    const std::string idx = "analysis.tqf_idx";
    const std::string xtr = "analysis.tqf_xtr";
    const auto cut = [](std::uintmax_t bytes) {
        return [bytes](const std::string& path) {
            std::filesystem::resize_file(path, std::filesystem::file_size(path) - bytes);
        };
    };
    const auto empty = [](const std::string& path) { std::filesystem::resize_file(path, 0); };
    const auto remove = [](const std::string& path) { std::filesystem::remove(path); };
    const auto head = [](testsupport::TqfSideFileHeadDamage damage) {
        return [damage](const std::string& path) { testsupport::DamageTqfSideFileHead(path, damage); };
    };
    TempDir other;
    BuildClosed(other.Path().string());
    const auto ofAnotherAnalysis = [&other](const std::string& path) {
        std::filesystem::copy_file(other.File(std::filesystem::path(path).filename()), path,
                                   std::filesystem::copy_options::overwrite_existing);
    };
    using Damage = testsupport::TqfSideFileHeadDamage;
    const std::string unreadable = "has opening records that do not read";
    struct Case {
        std::string file;
        std::function<void(const std::string&)> damage;
        std::string warning;  // what the warning says of the file; none for a healthy analysis
        bool instrumentInfo;  // kept when the index side file could be read
    };
    // Cutting the file end and one byte of the last record leaves that record incomplete; the file is not
    // repaired, the analysis has its tables.
    const std::string incomplete = "is incomplete: it lacks its file end";
    const std::vector<Case> cases{
        {idx, [](const std::string&) {}, "", true},
        {idx, cut(kFrameSize + 1), incomplete, true},
        {idx, empty, "is empty", false},
        {idx, remove, "is missing", false},
        {idx, head(Damage::FlippedBit), unreadable, false},
        {idx, head(Damage::Zeros), unreadable, false},
        {idx, head(Damage::RandomBytes), unreadable, false},
        {idx, head(Damage::OtherVersion), "is of another format version", false},
        {idx, ofAnotherAnalysis, "belongs to another analysis", false},
        {xtr, cut(kFrameSize + 1), incomplete, true},
        {xtr, empty, "is empty", true},
        {xtr, remove, "is missing", true},
        {xtr, head(Damage::FlippedBit), unreadable, true},
        {xtr, head(Damage::Zeros), unreadable, true},
        {xtr, head(Damage::RandomBytes), unreadable, true},
        {xtr, head(Damage::OtherVersion), "is of another format version", true},
        {xtr, ofAnotherAnalysis, "belongs to another analysis", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.warning);
        TempDir dir;
        BuildClosed(dir.Path().string());
        c.damage(dir.File(c.file));
        ScopedSeams seams;
        CapturedLog log;
        const auto reader = OpenThroughFactory(dir.Path().string());
        std::uint32_t spectra = 0;
        reader->GetNumberOfSpectra(spectra);
        EXPECT_EQ(3u, spectra);
        const std::vector<std::array<bool, 2>> parts{{true, true}, {false, true}, {true, false}};
        for (std::uint32_t pos = 0; pos < spectra; ++pos) {
            std::array<bool, 2> has{};
            reader->HasScanSpectrum(has[0], pos);
            reader->HasLineSpectrum(has[1], pos);
            EXPECT_EQ(parts[pos], has) << pos;
        }
        READ::QuickInfoCollectionPtr quickInfo;
        reader->GetQuickInfoCollection(quickInfo);
        EXPECT_EQ(3u, quickInfo->GetNumberOfEntries());
        READ::InstrumentInfoPtr info;
        reader->GetInstrumentInfo(info);
        EXPECT_EQ(c.instrumentInfo, info != nullptr);
        const std::string tables = "; the closed analysis is read from the tables inside " + dir.File("analysis.tqf");
        EXPECT_EQ(c.warning.empty() ? 0 : 1, log.Count(tables, kQADOLogWarning));
        if (!c.warning.empty()) {
            EXPECT_EQ(1, log.Count(dir.File(c.file) + " " + c.warning + tables, kQADOLogWarning));
        }
        // Nothing is waited for.
        EXPECT_EQ(0, seams.sleeps);
    }
}

TEST(TqfAnalysisReader, AnUnreadableCalibrationFileIsRaisedOnlyToWhoAsksForTheReferenceCalibrators)
{
    for (const std::string bytes : {"damaged", ""}) {
        SCOPED_TRACE(bytes);
        TempDir dir;
        BuildClosed(dir.Path().string());
        const std::string calibration = dir.File("calib.bin");
        WriteAll(calibration, bytes);
        CapturedLog log;
        const auto reader = OpenThroughFactory(dir.Path().string());
        EXPECT_EQ(1, log.Count("the calibration information file " + calibration +
                                   " does not read as reference calibrators",
                               kQADOLogWarning));
        std::uint32_t spectra = 0;
        reader->GetNumberOfSpectra(spectra);
        EXPECT_EQ(3u, spectra);
        READ::AnalysisMetaInfoPtr meta;
        reader->GetAnalysisMetaInfo(meta);
        CalibrationInformationMap calibrators;
        try {
            meta->GetReferenceCalibrators(calibrators);
            ADD_FAILURE() << "no exception";
        } catch (const CQADOFileException& error) {
            EXPECT_EQ(98, error.GetCode());
            EXPECT_EQ(calibration, error.GetFileName());
        }
    }
}

// Without a writer the records the data file lacks will never come: the spectrum whose condition it does not
// hold whole is left out (and said to be), and a part it does not hold costs its spectrum where it is asked for,
// as a damaged record does; the other spectra stay. An
// acquisition still writing refuses such an entry instead (TqfLiveReading.ARefusedEntryIsReadAgainByTheNextRefresh).
TEST(TqfAnalysisReader, WithoutAWriterRecordsTheDataFileDoesNotHoldWholeAreLeftOut)
{
    TempDir dir;
    const std::string directory = dir.Path().string();
    TqfAnalysisBuilder().Build(directory, ThreeSpectra());
    testsupport::AbandonTqfAcquisition(directory);
    std::uint64_t conditionOfTheLast = 0;
    std::uint64_t lineOfTheSecond = 0;
    {
        CAnalysisReadImpl whole(directory);
        std::vector<std::uint32_t> leftOut{9};
        whole.GetLeftOutSpectra(leftOut);
        EXPECT_TRUE(leftOut.empty());
    }
    testsupport::RewriteTqfIndex(directory, [&](IndexFileEntry& entry) {
        if (entry.resourceType == kTypeSpectrumCondition && entry.identifier == 3) {
            conditionOfTheLast = entry.offset;
        }
        if (entry.resourceType == kTypeLineSpectrum && entry.identifier == 2) {
            lineOfTheSecond = entry.offset;
            entry.offset = std::uint64_t{1} << 40;
        }
        return true;
    });
    // The condition record of the third spectrum is cut short.
    std::filesystem::resize_file(dir.File("analysis.tqf"), conditionOfTheLast + 20);
    ASSERT_NE(0u, lineOfTheSecond);

    CAnalysisReadImpl reader(directory);
    std::vector<std::uint32_t> leftOut;
    reader.GetLeftOutSpectra(leftOut);
    EXPECT_EQ((std::vector<std::uint32_t>{2}), leftOut);
    std::vector<std::uint32_t> listed;
    reader.GetSpectrumConditionPositions(listed);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1}), listed);
    bool line = false;
    reader.HasLineSpectrum(line, 1);
    EXPECT_TRUE(line);
    std::vector<std::uint32_t> lost{9};
    reader.GetSpectraLostWhenLoaded(lost);
    EXPECT_TRUE(lost.empty());
    READ::LineSpectrumPtr part;
    std::uint32_t block = 0;
    reader.GetSpectrumParts(part, block, 1);
    EXPECT_FALSE(part);
    reader.GetSpectraLostWhenLoaded(lost);
    EXPECT_EQ((std::vector<std::uint32_t>{1}), lost);
    READ::SpectrumConditionPtr condition;
    std::uint32_t spectrumIndex = 0;
    std::uint32_t segmentIndex = 0;
    reader.GetSpectrum(condition, spectrumIndex, segmentIndex, 1);
    EXPECT_FALSE(condition);
    reader.GetSpectrumParts(part, block, 0);
    EXPECT_TRUE(part);
}

TEST(TqfAnalysisReader, PartsOfAnotherSpectrumAreRefused)
{
    TempDir dir;
    TqfAnalysisBuilder().Build(dir.Path().string(), ThreeSpectra());
    // Without the tables of a closed analysis the reader goes by the index side file alone.
    testsupport::ForgetTqfClosingTables(dir.Path().string());
    // The index names the line record of spectrum 2 as the line of spectrum 1.
    testsupport::MisdirectTqfLineRecord(dir.Path().string(), 1, 2);
    READ::LineSpectrumPtr line;
    READ::ScanSpectrumPtr scan;
    std::uint32_t block = 0;
    std::vector<std::uint32_t> lost;
    {
        // Nobody writes the analysis: the spectrum is left out, not the analysis, and it stays out.
        CAnalysisReadImpl reader(dir.Path().string());
        reader.GetSpectrumParts(line, block, 0);
        EXPECT_FALSE(line);
        reader.GetSpectrumParts(scan, block, 0);
        EXPECT_FALSE(scan);
        reader.GetSpectraLostWhenLoaded(lost);
        EXPECT_EQ((std::vector<std::uint32_t>{0}), lost);
        reader.GetSpectrumParts(line, block, 1);
        EXPECT_TRUE(line);
    }
    {
        // A spectrum that handed out its scan part was converted from it: only the line part is absent from then on.
        CAnalysisReadImpl reader(dir.Path().string());
        reader.GetSpectrumParts(scan, block, 0);
        EXPECT_TRUE(scan);
        reader.GetSpectrumParts(line, block, 0);
        EXPECT_FALSE(line);
        bool present = true;
        reader.HasLineSpectrum(present, 0);
        EXPECT_FALSE(present);
        reader.GetSpectrumParts(scan, block, 0);
        EXPECT_TRUE(scan);
        reader.GetSpectraLostWhenLoaded(lost);
        EXPECT_TRUE(lost.empty());
    }
}

TEST(TqfAnalysisReader, AScanLetGoLendsItsArrayToTheNextScanLoaded)
{
    TempDir dir;
    TqfAnalysisSpec spec;
    spec.spectra.resize(2);
    spec.spectra[0].intensities.assign(1000, 1.0f);
    spec.spectra[1].intensities.assign(1000, 2.0f);
    TqfAnalysisBuilder().Build(dir.Path().string(), spec);
    auto reader = std::make_unique<CAnalysisReadImpl>(dir.Path().string());
    READ::ScanSpectrumPtr scan;
    std::uint32_t block = 0;
    reader->GetSpectrumParts(scan, block, 0);
    ASSERT_TRUE(scan);
    const float* array = dynamic_cast<CScanSpectrumImpl&>(*scan).Block().real32s.values.data();
    scan.reset();
    // An array of that size made meanwhile would take the memory if it had been freed.
    const std::vector<float> meanwhile(1000);
    reader->GetSpectrumParts(scan, block, 1);
    ASSERT_TRUE(scan);
    EXPECT_EQ(array, dynamic_cast<CScanSpectrumImpl&>(*scan).Block().real32s.values.data());
    // The analysis closed before the last scan it handed out is let go.
    reader.reset();
    std::vector<float> intensities;
    scan->GetIntensities(intensities);
    EXPECT_EQ(spec.spectra[1].intensities, intensities);
    scan.reset();
}

TEST(TqfAnalysisReader, ALiveAcquisitionGrowsAfterRefresh)
{
    TempDir dir;
    TqfAnalysisSpec spec;
    spec.spectra.resize(2);
    const auto writer = TqfAnalysisBuilder().Start(dir.Path().string(), spec);
    CAnalysisReadImpl reader(dir.Path().string());
    EXPECT_TRUE(reader.IsAcquisitionRunning());
    EXPECT_EQ(writer->GetRunGuid(), reader.GetRunGuid());
    std::uint32_t spectra = 0;
    reader.GetNumberOfSpectra(spectra);
    EXPECT_EQ(2u, spectra);

    TqfSpectrumSpec added;
    added.intensities = {9.0f, 10.0f, 11.0f};
    TqfAnalysisBuilder::AddSpectrum(*writer, added);
    reader.GetNumberOfSpectra(spectra);
    EXPECT_EQ(2u, spectra);
    reader.Refresh();
    reader.GetNumberOfSpectra(spectra);
    ASSERT_EQ(3u, spectra);
    READ::ScanSpectrumPtr scan;
    std::uint32_t block = 0;
    reader.GetSpectrumParts(scan, block, 2);
    ASSERT_TRUE(scan);
    std::vector<float> intensities;
    scan->GetIntensities(intensities);
    EXPECT_EQ(added.intensities, intensities);
    EXPECT_EQ((std::array<std::int32_t, 4>{0, 2, 0, 0}), reader.GetAnalysisDescriptor());
}

TEST(TqfAnalysisReader, AnAcquisitionIsWaitedForABoundedTime)
{
    TempDir dir;
    const auto manager = Manager(dir.Path() / "no-plugins");
    const std::string directory = (dir.Path() / "run").string();
    auto writer = std::make_unique<CAnalysisWriteImpl>(0, directory, "analysis", 0, manager.get());
    const std::string fullPath = directory + "/analysis.tqf";
    {
        // No meta information: 20 waits, reading new index entries, then 144.
        ScopedSeams seams;
        ExpectCode(144, fullPath + " could not open analysis meta info", [&] { CAnalysisReadImpl reader(directory); });
        EXPECT_EQ(CAnalysisReadImpl::kWaitRetries, seams.sleeps);
        EXPECT_EQ(20 * 200, seams.sleptMilliseconds);
    }
    {
        // The writer enters the meta information during the third wait; the reader takes it from there.
        auto meta = std::make_shared<CAnalysisMetaInfoImpl>(1);
        meta->SetAnalysisName("late");
        meta->SetText(3, kCompatibleAcquisitionSoftware);
        meta->SetText(4, "2.1");
        auto calibration = CreateCalibrationInformationCommon();
        calibration->SetSpectrumTypeKey(SpectrumTypeKey(1, 2, 254, 0));
        calibration->SetTransformator(KVRA::QADO::TESTING::LinearTestTransformator::Create(1.0, 2.0));
        meta->AddReferenceCalibrator(calibration);
        ScopedSeams seams([&](int call) {
            if (call == 3) {
                writer->WriteAnalysisMetaInfo(meta);
            }
        });
        CAnalysisReadImpl reader(directory);
        EXPECT_EQ(3, seams.sleeps);
        READ::AnalysisMetaInfoPtr read;
        reader.GetAnalysisMetaInfo(read);
        EXPECT_EQ("late", read->GetAnalysisName());
        EXPECT_TRUE(reader.GetCompatibility());
        // "calib.bin" beside the analysis holds the reference calibrators.
        CalibrationInformationMap calibrators;
        read->GetReferenceCalibrators(calibrators);
        EXPECT_EQ(1u, calibrators.size());
    }
    {
        // Without its index side file an analysis being written cannot be read.
        std::filesystem::remove(directory + "/analysis.tqf_idx");
        ScopedSeams seams;
        ExpectCode(1796, fullPath + " reading during acquistion not possible",
                   [&] { CAnalysisReadImpl reader(directory); });
        EXPECT_EQ(CAnalysisReadImpl::kWaitRetries, seams.sleeps);
    }
}

TEST(TqfAnalysisReader, FilesThatAreNoAnalysis)
{
    struct Case {
        std::string bytes;
        int code;
    };
    const std::vector<Case> cases{
        {std::string("\x24\0\0\0\x01\x40\xA0\xBF", 8) + std::string(28, '\0'), 133},  // a header record first
        {std::string("\x24\0\0", 3), 100},                                           // shorter than a head
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteAll(dir.File("analysis.tqf"), c.bytes);
        try {
            CAnalysisReadImpl reader(dir.Path().string());
            ADD_FAILURE() << c.code;
        } catch (const CQADOBaseException& e) {
            EXPECT_EQ(c.code, e.GetCode());
            if (c.code == 133) {
                EXPECT_EQ(dir.File("analysis.tqf") + " not a TQF analysis", e.GetMessage());
            }
        }
    }
    TempDir empty;
    ExpectCode(120, "CheckForReading failed", [&] { OpenThroughFactory(empty.Path().string()); });

    // An acquisition that never closed (no tables, no writer any more) and lost its index side file.
    TempDir live;
    TempDir left;
    const auto writer = TqfAnalysisBuilder().Start(live.Path().string(), TqfAnalysisSpec());
    std::filesystem::copy_file(live.File("analysis.tqf"), left.File("analysis.tqf"));
    ExpectCode(133,
               left.File("analysis.tqf") + " missing index: " + left.File("analysis.tqf_idx") +
                   " is missing, and the analysis holds no index table of its own (its acquisition did not close it)",
               [&] { CAnalysisReadImpl reader(left.Path().string()); });
}

TEST(TqfAnalysisReader, CompatibilityNeedsTheProgramNameAndAVersionBelowTwoThree)
{
    const std::string name = kCompatibleAcquisitionSoftware;
    EXPECT_TRUE(IsCompatibilitySoftware(name, "2.1"));
    EXPECT_TRUE(IsCompatibilitySoftware(name, "2.0"));
    for (const char* version : {"2.3", "3.0", "2,1", "2", ""}) {
        EXPECT_FALSE(IsCompatibilitySoftware(name, version)) << version;
    }
    EXPECT_FALSE(IsCompatibilitySoftware(name + " ", "2.1"));
    EXPECT_FALSE(IsCompatibilitySoftware("", "2.1"));
}

TEST(TqfAnalysisReader, CompressedScansNeedTheirCompressor)
{
    TempDir plugins;
    std::filesystem::copy_file(TEST_PLUGIN_FULL, plugins.Path() / ("COMPRESSOR_" + std::string(TEST_GUID_FULL) + ".so"));
    const auto withPlugin = Manager(plugins.Path());
    ASSERT_TRUE(withPlugin->EnableCompression(CGuid(TEST_GUID_FULL), true));
    TempDir dir;
    TqfSpectrumSpec spectrum;
    spectrum.intensities = {1.5f, 2.5f, 2.5f, 0.0f, 7.0f};
    {
        const TqfAnalysisBuilder builder;  // installs the serialization factory
        auto writer = std::make_unique<CAnalysisWriteImpl>(0, dir.Path().string(), "analysis", 0, withPlugin.get());
        writer->WriteAnalysisMetaInfo(std::make_shared<CAnalysisMetaInfoImpl>(1));
        std::uint32_t segment = 0;
        writer->AddSegment(segment, std::make_shared<CSegmentConditionImpl>());
        TqfAnalysisBuilder::AddSpectrum(*writer, spectrum);
    }
    // A folder without the plug-in, and one that could not be read, which the line names with the reason.
    const std::filesystem::path empty = dir.Path() / "no-plugins";
    std::filesystem::create_directory(empty);
    const std::filesystem::path missing = dir.Path() / "missing";
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {empty, "the following compressor is missing to read scan data : "},
        {missing, "the following compressor could not be looked for to read scan data (" + missing.string() +
                      " cannot be opened: No such file or directory) : "}};
    for (const auto& [folder, message] : cases) {
        const auto without = Manager(folder);
        try {
            CAnalysisReadImpl reader(dir.Path().string(), without.get());
            ADD_FAILURE() << "no exception";
        } catch (const CQADOCompressionException& e) {
            EXPECT_EQ(1798, e.GetCode());
            EXPECT_EQ(0u, e.GetMessage().find(message)) << e.GetMessage();
            EXPECT_EQ(CGuid(TEST_GUID_FULL).ToString(), e.GetCompressorDescription());
        }
    }
    CAnalysisReadImpl reader(dir.Path().string(), withPlugin.get());
    READ::ScanSpectrumPtr scan;
    std::uint32_t block = 0;
    reader.GetSpectrumParts(scan, block, 0);
    std::vector<float> intensities;
    scan->GetIntensities(intensities);
    EXPECT_EQ(spectrum.intensities, intensities);
}

// Nobody writes the analysis any more: a record that does not read, names another spectrum or contradicts itself
// costs its spectrum where it is loaded, and the spectrum stays out.
TEST(TqfAnalysisReader, ARecordThatDoesNotReadCostsOnlyWhatNeedsIt)
{
    TempDir dir;
    const std::string directory = dir.Path().string();
    TqfAnalysisBuilder().Build(directory, ThreeSpectra());
    testsupport::ForgetTqfClosingTables(directory);
    const std::string data = directory + "/analysis.tqf";
    // The condition of spectrum 1 names spectrum 3; the line record of spectrum 2 claims 9 peaks in its head; the
    // calibration block of spectrum 3 is of another type, so the spectrum has no calibration to convert with.
    Overwrite(data, EntryOffset(directory, kTypeSpectrumCondition, 1) + 16, U32Bytes(3));
    Overwrite(data, EntryOffset(directory, kTypeLineSpectrum, 2) + 24, U32Bytes(9));
    Overwrite(data, EntryOffset(directory, kTypeSpectrumCondition, 3) + 40 + 4, U32Bytes(0xBFA00007u));
    CAnalysisReadImpl reader(directory);
    std::vector<std::uint32_t> positions;
    reader.GetSpectrumConditionPositions(positions);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2}), positions);

    READ::SpectrumConditionPtr condition;
    std::uint32_t spectrumIndex = 0;
    std::uint32_t segmentIndex = 0;
    reader.GetSpectrum(condition, spectrumIndex, segmentIndex, 0);
    EXPECT_FALSE(condition);
    // It stays listed, without parameters or data, and is said to be lost: every export leaves it out.
    reader.GetSpectrumConditionPositions(positions);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2}), positions);
    reader.GetSpectraLostWhenLoaded(positions);
    EXPECT_EQ((std::vector<std::uint32_t>{0}), positions);

    // The line record of spectrum 2, asked for before any of its data, costs the spectrum: its condition too.
    reader.GetSpectrum(condition, spectrumIndex, segmentIndex, 1);
    EXPECT_TRUE(condition);
    READ::LineSpectrumPtr line;
    std::uint32_t block = 0;
    reader.GetSpectrumParts(line, block, 1);
    EXPECT_FALSE(line);
    reader.GetSpectrum(condition, spectrumIndex, segmentIndex, 1);
    EXPECT_FALSE(condition);

    reader.GetSpectrum(condition, spectrumIndex, segmentIndex, 2);
    EXPECT_FALSE(condition);
    READ::ScanSpectrumPtr scan;
    reader.GetSpectrumParts(scan, block, 2);
    EXPECT_FALSE(scan);
    // Asked again, the spectrum is still left out (not an error).
    reader.GetSpectrum(condition, spectrumIndex, segmentIndex, 2);
    EXPECT_FALSE(condition);
    reader.GetSpectraLostWhenLoaded(positions);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2}), positions);
}

// A closed analysis takes each entry from the side file, whose frames carry a checksum, unless its record does not
// verify and the index table's does; an entry of the table that names no record of its own number counts nothing.
TEST(TqfAnalysisReader, AClosedAnalysisTakesEachIndexEntryWhereItsRecordVerifies)
{
    TempDir dir;
    const std::string directory = dir.Path().string();
    BuildClosed(directory);
    const std::string data = directory + "/analysis.tqf";
    const std::string bytes = testsupport::ReadTqfFileBytes(data);
    const auto table = testsupport::TqfValueAt<std::uint64_t>(bytes, 28);
    // The identifier of the first scan entry of the table (list 2) becomes 4097.
    const auto scans = testsupport::TqfValueAt<std::uint32_t>(bytes, table + 8 + 2 * 8 + 4);
    Overwrite(data, table + scans, U32Bytes(4097));
    // The side file names the line record of spectrum 2 for spectrum 1, with a right checksum.
    const std::uint64_t second = EntryOffset(directory, kTypeLineSpectrum, 2);
    testsupport::RewriteTqfIndex(directory, [&](IndexFileEntry& entry) {
        if (entry.resourceType == kTypeLineSpectrum && entry.identifier == 1) {
            entry.offset = second;
        }
        return true;
    });
    testsupport::QADOLogCapture log;
    CAnalysisReadImpl reader(directory);
    std::uint32_t count = 0;
    reader.GetNumberOfSpectra(count);
    EXPECT_EQ(3u, count);
    // Spectrum 1 has its own line record (the table's) and its scan record (the side file's).
    bool present = false;
    reader.HasScanSpectrum(present, 0);
    EXPECT_TRUE(present);
    READ::SpectrumConditionPtr condition;
    std::uint32_t spectrumIndex = 9;
    READ::LineSpectrumPtr line;
    std::uint32_t lineBlock = 9;
    READ::ScanSpectrumPtr scan;
    std::uint32_t scanBlock = 9;
    std::uint32_t segmentIndex = 9;
    reader.GetSpectrumParts(condition, spectrumIndex, line, lineBlock, scan, scanBlock, segmentIndex, 0);
    EXPECT_TRUE(line);
    EXPECT_TRUE(scan);
    EXPECT_EQ(0u, lineBlock);
    EXPECT_EQ(1u, log.Lines().Count("do not agree for spectrum 1;", kQADOLogWarning));
}

// Segments are merged by their identifiers, as spectra by their numbers: a closed analysis whose index side file
// lacks the entry of its first segment takes it from the index table, and each segment keeps its own place.
TEST(TqfAnalysisReader, AClosedAnalysisMergesItsSegmentsByIdentifier)
{
    TempDir dir;
    const std::string directory = dir.Path().string();
    BuildClosed(directory);
    testsupport::RewriteTqfIndex(directory, [](IndexFileEntry& entry) {
        return !(entry.resourceType == kTypeSegmentCondition && entry.identifier == 1);
    });
    testsupport::QADOLogCapture log;
    CAnalysisReadImpl reader(directory);
    std::uint32_t count = 0;
    reader.GetNumberOfSegments(count);
    ASSERT_EQ(2u, count);
    for (std::uint32_t pos = 0; pos < count; ++pos) {
        std::uint32_t segmentIndex = 9;
        READ::SegmentConditionPtr condition;
        reader.GetSegment(segmentIndex, condition, pos);
        EXPECT_TRUE(condition);
        EXPECT_EQ(pos, segmentIndex);
    }
}

// Nobody appends to the index side file of a stopped acquisition: its entries cannot go on beyond what the records
// of "analysis.tqf" can fill (a sparse file of zeros is not read to its end), so entries placed beyond that are not
// looked for.
TEST(TqfAnalysisReader, AStoppedAcquisitionsIndexIsReadNoFurtherThanItsDataFileCanHoldRecords)
{
    for (const bool beyond : {false, true}) {
        SCOPED_TRACE(beyond ? "entries beyond the bound" : "entries before the bound");
        TempDir dir;
        const std::string directory = dir.Path().string();
        BuildClosed(directory);
        testsupport::AbandonTqfAcquisition(directory);
        const std::string index = directory + "/analysis.tqf_idx";
        const std::string original = testsupport::ReadTqfFileBytes(index);
        const std::uint64_t bound =
            IndexEntriesEndAtTheLatest(std::filesystem::file_size(directory + "/analysis.tqf"));
        // Opening records that do not read, then zeros, then the head record and the entries.
        const std::string entries = original.substr(kSideFileFirstRecord);
        const std::uint64_t start = beyond ? bound : bound - entries.size() - 48;
        std::string damaged(kSideFileFirstRecord, '\x5a');
        damaged.resize(static_cast<std::size_t>(start), '\0');
        damaged += entries;
        std::ofstream(index, std::ios::binary | std::ios::trunc) << damaged;
        testsupport::QADOLogCapture log;
        if (beyond) {
            ExpectCode(164,
                       index + " has opening records that do not read, and its entries do not name records of " +
                           directory + "/analysis.tqf",
                       [&] { CAnalysisReadImpl reader(directory); });
        } else {
            CAnalysisReadImpl reader(directory);
            std::uint32_t count = 0;
            reader.GetNumberOfSpectra(count);
            EXPECT_EQ(3u, count);
        }
    }
}

}  // namespace analysis_reader_test

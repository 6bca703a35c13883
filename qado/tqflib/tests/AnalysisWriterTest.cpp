/*
 * Tests that the analysis writer lays down a .tqf file with fixed opening records, hands out
 * segment and spectrum numbers through reference arguments, indexes each record and closes itself
 * when disk space runs short. Each writer test works in a fresh temporary directory and passes in
 * a compressor manager that the writer borrows as a raw pointer, so the manager must outlive the
 * writer. After the writer's scope ends, the files are read back with the support helpers
 * `ReadAll`, `ReadIndexTable` and `LoadLineSpectrum`. The last test checks that the builder's
 * output has the same shape.
 */
#include "tqflib/TqfAnalysisWriter.h"

#include "tqflib/AcquisitionReadableFile.h"

#include "TqfTestSupport.h"
#include "qadodef/QADOException.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/TempDir.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace analysis_writer_test {

using namespace tqftest;
using KVRA::QADO::TESTING::LinearTestTransformator;
using testsupport::TempDir;

namespace {

// A compressor manager without plug-ins.
std::unique_ptr<CompressorManager> NoCompression(const TempDir& dir)
{
    return std::make_unique<CompressorManager>(dir.Path() / "no-plugins", [](const std::string&) { return std::string(); });
}

// `AddSpectrum` throws `CQADOCalibrationException` for a condition with no calibration, so every
// spectrum these tests expect to be accepted takes its condition from here.
std::shared_ptr<CSpectrumConditionImpl> Calibrated()
{
    auto condition = std::make_shared<CSpectrumConditionImpl>(1);
    condition->SetCalibration(LinearTestTransformator::Create(0.0, 1.0));
    return condition;
}

}  // namespace

// The file holds five records at offsets 0, 36, 112, 124 and 144, and the last one is 64 bytes
// long, so it ends at exactly 208.
TEST(TqfAnalysisWriter, AnAnalysisClosedAtOnceHoldsItsOpeningRecordsAndEmptyTables)
{
    TempDir dir;
    const auto manager = NoCompression(dir);
    {
        CAnalysisWriteImpl writer(0, dir.Path().string(), "analysis", 0, manager.get());
        EXPECT_TRUE(IsFileBeingWritten(dir.File("analysis.tqf")));
        writer.Close();
        const std::string data = ReadAll(dir.File("analysis.tqf"));
        ASSERT_EQ(208u, data.size());
        EXPECT_EQ(Hex(U32(36) + U32(0xBFA00009u) + U32(0xBFA00005u) + std::string(8, '\0') + U32(124) +
                      std::string(4, '\0') + U32(144) + std::string(4, '\0')),
                  Hex(data.substr(0, 36)));
        EXPECT_EQ(Hex(U32(12) + U32(0xBFA04003u) + std::string("\x0c\0\0\0", 4)), Hex(data.substr(112, 12)));
        EXPECT_EQ(Hex(U32(20) + U32(0xBFA00008u)), Hex(data.substr(124, 8)));
        EXPECT_EQ(Hex(U32(64) + U32(0xBFA0000Au)), Hex(data.substr(144, 8)));
        // The 76 bytes from offset 36 to offset 112 form the header record, and the run GUID
        // parsed from them must match the writer's own.
        EXPECT_EQ(writer.GetRunGuid(), HeaderRecordGuid([&] {
                      std::array<std::uint8_t, kHeaderRecordSize> header{};
                      std::copy(data.begin() + 36, data.begin() + 112, header.begin());
                      return header;
                  }()));
        EXPECT_FALSE(IsFileBeingWritten(dir.File("analysis.tqf")));
    }
    // The side files are measured only after the block has destroyed the writer.
    EXPECT_EQ(206u, ReadAll(dir.File("analysis.tqf_idx")).size());
    EXPECT_EQ(208u, ReadAll(dir.File("analysis.tqf_xtr")).size());
}

TEST(TqfAnalysisWriter, SpectraAreNumberedAndIndexed)
{
    KVRA::QADO::TESTING::InstallTestSerializationFactory();
    TempDir dir;
    const auto manager = NoCompression(dir);
    {
        CAnalysisWriteImpl writer(0, dir.Path().string(), "analysis", 0, manager.get());
        // Each number is seeded with 9, so a result of 0 proves the writer overwrote it rather
        // than leaving it alone.
        std::uint32_t segment = 9;
        writer.AddSegment(segment, std::make_shared<CSegmentConditionImpl>());
        EXPECT_EQ(0u, segment);
        std::uint32_t spectrum = 9;
        writer.AddSpectrum(spectrum, 0, Calibrated());
        EXPECT_EQ(0u, spectrum);
        auto line = std::make_shared<CLineSpectrumImpl>(kLineFloatFloat);
        line->SetPositions(std::vector<double>{1.0, 2.0});
        line->SetIntensities(std::vector<double>{3.0, 4.0});
        std::uint32_t lineNumber = 9;
        // The line-spectrum overload fills in both numbers, so the spectrum counter advances to 1
        // and the line counter starts at 0.
        writer.AddSpectrum(spectrum, lineNumber, 0, Calibrated(), line);
        EXPECT_EQ(1u, spectrum);
        EXPECT_EQ(0u, lineNumber);

        // A condition without calibration is refused, and its number is used up.
        EXPECT_THROW(writer.AddSpectrum(spectrum, 0, std::make_shared<CSpectrumConditionImpl>(1)),
                     CQADOCalibrationException);
        // The refused call used up number 2, so this spectrum gets 3.
        writer.AddSpectrum(spectrum, 0, Calibrated());
        EXPECT_EQ(3u, spectrum);
        // A missing record raises with the interface's readable name.
        try {
            // A null condition throws with code 1 and a message naming the missing interface.
            writer.AddSpectrum(spectrum, 0, nullptr);
            FAIL() << "no exception";
        } catch (const CQADOBaseException& e) {
            EXPECT_EQ(1, e.GetCode());
            EXPECT_NE(std::string::npos, e.GetMessage().find("WRITE::ISpectrumCondition"));
        }
    }
    // Index entries hold one-based IDs: spectra 0, 1 and 3 appear as 1, 2 and 4, and the single
    // segment appears as 1.
    const IndexTable table = ReadIndexTable(dir.File("analysis.tqf"));
    ASSERT_EQ(1u, table.lists[0].size());
    EXPECT_EQ(1u, table.lists[0][0].first);
    ASSERT_EQ(3u, table.lists[1].size());
    EXPECT_EQ(1u, table.lists[1][0].first);
    EXPECT_EQ(2u, table.lists[1][1].first);
    EXPECT_EQ(4u, table.lists[1][2].first);  // the refused spectrum left a gap
    ASSERT_EQ(1u, table.lists[3].size());
    EXPECT_EQ(2u, table.lists[3][0].first);
    EXPECT_TRUE(table.lists[2].empty());

    CFileAccessLOWSTDIO file;
    ASSERT_TRUE(file.Open(dir.File("analysis.tqf"), CFileAccessLOWSTDIO::ReadShared));
    // Each entry's second member is a file offset, so seeking there reaches the stored line
    // spectrum, whose saved IDs match its index entry.
    SetFilePosition(file, table.lists[3][0].second);
    CLineSpectrumImpl loaded(kvra::calibration::ICalibrationTransformatorPtr{});
    LoadLineSpectrum(file, loaded);
    EXPECT_EQ(2u, loaded.spectrumId);
    EXPECT_EQ(1u, loaded.blockId);
}

TEST(TqfAnalysisWriter, TooLittleDiskSpaceClosesTheAnalysis)
{
    KVRA::QADO::TESTING::InstallTestSerializationFactory();
    TempDir dir;
    const auto manager = NoCompression(dir);
    CAnalysisWriteImpl writer(0, dir.Path().string(), "analysis", 0, manager.get());
    std::uint32_t spectrum = 0;
    writer.AddSpectrum(spectrum, 0, Calibrated());
    ScopedSeams seams;
    // The seam replaces the disk-space query for the rest of the test.
    seams.SetDisk([](DiskSpaceInfo& info) {
        info = {1000100, 4000000, 1000100};  // enough for a side-file append, too little for a spectrum
        return true;
    });
    try {
        writer.AddSpectrum(spectrum, 0, Calibrated());
        FAIL() << "no exception";
    } catch (const CQADOFileException& e) {
        // A failure for lack of space throws code 121 and leaves the writer closed, while the
        // spectrum written earlier stays in the index.
        EXPECT_EQ(121, e.GetCode());
    }
    EXPECT_TRUE(writer.IsClosed());
    const IndexTable table = ReadIndexTable(dir.File("analysis.tqf"));
    EXPECT_EQ(1u, table.lists[1].size());
    try {
        // Once closed, the writer refuses any further spectrum with code 1281.
        writer.AddSpectrum(spectrum, 0, Calibrated());
        FAIL() << "no exception";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ(1281, e.GetCode());
        EXPECT_EQ("analysis already finished", e.GetMessage());
    }
}

TEST(TqfAnalysisBuilder, BuildsAClosedAnalysisWithItsSpectra)
{
    TempDir dir;
    testsupport::TqfAnalysisSpec spec;
    spec.spectra.resize(3);
    // Spectrum 1 is not a scan, so list 2 holds two entries while lists 1 and 3 hold all three.
    spec.spectra[1].scan = false;
    spec.spectra[2].parentMasses = {400.5f};
    testsupport::TqfAnalysisBuilder().Build(dir.Path().string(), spec);
    const IndexTable table = ReadIndexTable(dir.File("analysis.tqf"));
    EXPECT_EQ(3u, table.lists[1].size());
    EXPECT_EQ(2u, table.lists[2].size());
    EXPECT_EQ(3u, table.lists[3].size());
    CAcquisitionReadableFile index(SideFileKind::Index);
    // The index side file must open with result 0, and the calibration file must sit beside the
    // analysis.
    EXPECT_EQ(0, index.Open(dir.Path().string(), "analysis.tqf_idx"));
    EXPECT_TRUE(std::filesystem::exists(dir.File("calib.bin")));
}

}  // namespace analysis_writer_test

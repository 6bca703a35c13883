#include "calibration/CalibratorCbxReader.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kvra::io::CalibratorCbxReader;

class CalibratorCbxReaderTest : public ::testing::Test {
protected:

    std::filesystem::path WriteFile(const std::vector<std::uint8_t>& bytes)
    {
        const std::filesystem::path path = dir / "Calibrator.cbx";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    testsupport::TempDir temp{"cbx-reader-test"};
    const std::filesystem::path& dir = temp.Path();
};

TEST_F(CalibratorCbxReaderTest, UnusableFilesLeaveTheReaderClosed)
{
    CalibratorCbxReader reader;
    EXPECT_FALSE(reader.isOpen());

    EXPECT_FALSE(reader.open(dir / "Calibrator.cbx"));              // missing
    EXPECT_FALSE(reader.open(boost::filesystem::path(dir.string())));  // a directory
    EXPECT_FALSE(reader.isOpen());
}

TEST_F(CalibratorCbxReaderTest, HeaderVersionDecides)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Versions other than 1 never open: 2 because its records are not read yet.
    const std::vector<Case> cases{
        {"empty file reads as version 0", {}},
        {"short header", {2, 0}},
        {"version 3", {3, 0, 0, 0, 0, 0, 0, 0}},
        {"version 2 little-endian", {2, 0, 0, 0, 7, 0, 0, 0, 0xAA}},
        {"big-endian 2 is another version", {0, 0, 0, 2, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibratorCbxReader reader;
        EXPECT_FALSE(reader.open(WriteFile(c.bytes)));
        EXPECT_FALSE(reader.isOpen());
    }

    CalibratorCbxReader reader;
    try {
        reader.open(WriteFile({1, 0, 0, 0, 0, 0, 0, 0}));
        FAIL() << "version 1 accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Untested code path.");
    }
    EXPECT_FALSE(reader.isOpen());
}

TEST_F(CalibratorCbxReaderTest, ClosedReaderHasNoCalibrator)
{
    const CalibratorCbxReader reader;
    kvra::calibration::ICalibrationTransformatorPtr calibrator;
    try {
        reader.getCalibrator(0, CalibratorCbxReader::ePositive, calibrator);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No Calibrator.cbx opened.");
    }
}

}  // namespace

#include "korinio/TarvelIoTOF.h"

#include "testsupport/TempDir.h"
#include "ztl/LittleEndian.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <vector>

namespace output_layer_test {

using namespace KVRA::KORINIO;
using KVRA::ZTL::GENERIC::DecodeLittleEndian;
namespace fs = std::filesystem;

namespace {

std::vector<std::int32_t> Values(const std::string& bytes)
{
    std::vector<std::int32_t> values(bytes.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = DecodeLittleEndian<std::int32_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4 * i);
    }
    return values;
}

bool HasLine(const std::string& file, const std::string& line)
{
    return testsupport::TempDir::Read(file).find(line + "\r\n") != std::string::npos;
}

class OutputLayerTest : public ::testing::Test {
protected:
    std::string Root() const { return m_dir.Path().string(); }
    testsupport::TempDir m_dir;
};

}  // namespace

TEST(ScaleRule, Exponents)
{
    const struct {
        std::vector<double> values;
        int exponent;
        double minimum;
        double maximum;
    } cases[] = {
        {{1000, 2000}, -19, 524288000, 1048576000},
        {{0, 0, 0}, -49, 0, 562949953},
        {{3e9}, 1, 1500000000, 1500000000},
        {{1503238554.0}, 0, 1503238554.0, 1503238554.0},
        {{536870912.0}, 0, 536870912.0, 536870912.0},
        {{-4000, 1000}, -18, -1048576000, 1048576000},
    };
    for (const auto& c : cases) {
        const ScaleResult r = ComputeScaleExponent(c.values.data(), static_cast<int>(c.values.size()));
        EXPECT_EQ(r.exponent, c.exponent) << c.values[0];
        EXPECT_EQ(r.scaledMinimum, c.minimum) << c.values[0];
        EXPECT_EQ(r.scaledMaximum, c.maximum) << c.values[0];
    }
    const double infinite[] = {1.0 / 0.0, 2.0};  // never loops forever
    EXPECT_EQ(ComputeScaleExponent(infinite, 2).exponent, -28);
}

TEST_F(OutputLayerTest, RawWrite)
{
    std::vector<std::int32_t> values(1000);
    std::iota(values.begin(), values.end(), -500);
    {
        CTarvelIoTOF writer(0);
        ASSERT_EQ(writer.setLocation(Root().c_str(), "sample", "1Lin", "1", true, true), 0);
        EXPECT_EQ(writer.writeDataVec(values.data(), 1000, -500, 499), 0);
        EXPECT_EQ(writer.close(true), 0);
    }
    const fs::path spectrum = m_dir.Path() / "sample" / "1Lin";
    const std::string trn = testsupport::TempDir::Read((spectrum / "trn").string());
    EXPECT_EQ(trn.size(), 4000u);
    EXPECT_EQ(testsupport::TempDir::Read((spectrum / "wdat" / "1" / "k1").string()), trn);
    EXPECT_EQ(Values(trn), values);
    EXPECT_EQ(testsupport::TempDir::Read((spectrum / "mvtag").string()), "tof");
    const std::string mpar = (spectrum / "mpar").string();
    const std::string zpar = (spectrum / "wdat" / "1" / "zpar").string();
    EXPECT_TRUE(HasLine(mpar, "##$TD= 1000 "));
    EXPECT_TRUE(HasLine(mpar, "##$YMAX_a= 499 "));
    EXPECT_TRUE(HasLine(mpar, "##$YMIN_a= -500 "));
    EXPECT_TRUE(HasLine(mpar, "##$AQ_mod= 0 "));
    EXPECT_TRUE(HasLine(zpar, "##$SI= 1000 "));
    EXPECT_TRUE(HasLine(zpar, "##$NC_proc= 0 "));
    EXPECT_EQ(testsupport::TempDir::Read(mpar + "s"), testsupport::TempDir::Read(mpar));
    EXPECT_EQ(testsupport::TempDir::Read(zpar + "s"), testsupport::TempDir::Read(zpar));
}

TEST_F(OutputLayerTest, ProcessedWrite)
{
    const std::vector<double> values{1000, 2000};
    {
        CTarvelIoTOF writer(1);
        ASSERT_EQ(writer.setLocation(Root().c_str(), "g", "DRIM", "1", false, true), 0);
        EXPECT_EQ(writer.WriteDatak1(values.data(), 2), 0);
    }  // the destructor closes
    const fs::path spectrum = m_dir.Path() / "g" / "DRIM";
    EXPECT_FALSE(fs::exists(spectrum / "trn"));
    EXPECT_EQ(testsupport::TempDir::Read((spectrum / "mvtag").string()), "psd");
    EXPECT_EQ(Values(testsupport::TempDir::Read((spectrum / "wdat" / "1" / "k1").string())),
              (std::vector<std::int32_t>{524288000, 1048576000}));
    const std::string zpar = (spectrum / "wdat" / "1" / "zpar").string();
    EXPECT_TRUE(HasLine(zpar, "##$NC_proc= -19 "));
    EXPECT_TRUE(HasLine(zpar, "##$YMAX_p= 1048576000 "));
    EXPECT_TRUE(HasLine(zpar, "##$YMIN_p= 524288000 "));
    EXPECT_TRUE(HasLine(zpar, "##$SI= 2 "));
    for (const char* name : {"mpar", "mpars", "wdat/1/zpars"}) {
        EXPECT_TRUE(fs::exists(spectrum / name)) << name;
    }

    const std::vector<double> zeros(4, 0.0);
    CTarvelIoTOF writer(0);
    ASSERT_EQ(writer.setLocation(Root().c_str(), "g", "2Lin", "1", false, true), 0);
    writer.WriteDatak1(zeros.data(), 4);
    writer.close(true);
    const std::string zeroZpar = (m_dir.Path() / "g" / "2Lin" / "wdat" / "1" / "zpar").string();
    EXPECT_TRUE(HasLine(zeroZpar, "##$NC_proc= -49 "));
    EXPECT_TRUE(HasLine(zeroZpar, "##$YMAX_p= 562949953 "));
    EXPECT_TRUE(HasLine(zeroZpar, "##$YMIN_p= 0 "));
}

TEST_F(OutputLayerTest, NoLocationAndBadSets)
{
    const std::int32_t values[] = {1, 2};
    {
        CTarvelIoTOF writer(0);
        EXPECT_EQ(writer.writeDataVec(values, 2, 1, 2), 0);
        EXPECT_EQ(writer.close(true), 0);
    }
    EXPECT_TRUE(fs::is_empty(m_dir.Path()));

    CTarvelIoTOF writer(0);
    for (const int set : {0, 2}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(writer.storeParD(set, 0, "NS", 1), -1);
        EXPECT_EQ(writer.storeParS(set, 0, "NS", "1"), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "CTarvelIoTOF::storeParD(): invalid domain " + std::to_string(set) + " when setting parameter \n" +
                      "CTarvelIoTOF::storeParD(): invalid domain " + std::to_string(set) + " when setting parameter \n");
    }
    EXPECT_EQ(writer.storeParS(1, 0, "NS", "4"), 0);
    EXPECT_EQ(writer.storeParS(1, 0, "CurrSpecFile", "x"), -1);
}

TEST_F(OutputLayerTest, LongDirectoryPathsStayWhole)
{
    const std::string group(150, 'g');
    const std::string spectrumName(150, 's');
    const std::int32_t values[] = {5};
    {
        CTarvelIoTOF writer(0);
        ASSERT_EQ(writer.setLocation(Root().c_str(), group.c_str(), spectrumName.c_str(), "1", true, true), 0);
        EXPECT_GT(writer.GetProcessedDirectory().size(), 300u);
        writer.writeDataVec(values, 1, 5, 5);
        writer.close(true);
    }
    const fs::path spectrum = m_dir.Path() / group / spectrumName;
    for (const char* name : {"trn", "mvtag", "mpar", "mpars", "wdat/1/k1", "wdat/1/zpar", "wdat/1/zpars"}) {
        EXPECT_TRUE(fs::exists(spectrum / name)) << name;
    }
}

// A parameter file that does not take its bytes (here: a full device behind its name) or a marker that cannot be
// created fails the close; the other files are still written.
TEST_F(OutputLayerTest, UnwritableParameterFilesFailTheClose)
{
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    const std::int32_t values[] = {1, 2};
    const std::vector<std::string> parameterFiles = {"mpar", "mpars", "wdat/1/zpar", "wdat/1/zpars"};
    for (std::size_t i = 0; i < parameterFiles.size(); ++i) {
        const std::string& full = parameterFiles[i];
        const std::string name = "full" + std::to_string(i);
        const fs::path spectrum = m_dir.Path() / "g" / name;
        fs::create_directories(spectrum / "wdat" / "1");
        fs::create_symlink("/dev/full", spectrum / full);
        CTarvelIoTOF writer(0);
        ASSERT_EQ(writer.setLocation(Root().c_str(), "g", name.c_str(), "1", true, true), 0);
        EXPECT_EQ(writer.writeDataVec(values, 2, 1, 2), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(writer.close(true), -1) << full;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "CTarvelPar::Savepar(): Can't write file " + (spectrum / full).string() + "\n");
        for (const std::string& other : parameterFiles) {
            if (other != full) {
                EXPECT_TRUE(HasLine((spectrum / other).string(), "##END=")) << full << ": " << other;
            }
        }
    }

    // A marker that does not take its bytes (they reach the file when it is closed) is no marker either: no
    // parameter files; every message ends its line.
    {
        const fs::path spectrum = m_dir.Path() / "g" / "fullmarker";
        fs::create_directories(spectrum / "wdat" / "1");
        fs::create_symlink("/dev/full", spectrum / "mvtag");
        CTarvelIoTOF writer(0);
        ASSERT_EQ(writer.setLocation(Root().c_str(), "g", "fullmarker", "1", true, true), 0);
        EXPECT_EQ(writer.writeDataVec(values, 2, 1, 2), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(writer.close(true), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Can't write MVTAG file: " + (spectrum / "mvtag").string() + "\n");
        EXPECT_FALSE(fs::exists(spectrum / "mpar"));
        EXPECT_FALSE(fs::exists(spectrum / "wdat" / "1" / "zpar"));
    }

    // The marker's name is taken by a directory: no marker, hence no parameter files.
    const fs::path spectrum = m_dir.Path() / "g" / "marker";
    fs::create_directories(spectrum / "mvtag");
    CTarvelIoTOF writer(0);
    ASSERT_EQ(writer.setLocation(Root().c_str(), "g", "marker", "1", true, true), 0);
    EXPECT_EQ(writer.writeDataVec(values, 2, 1, 2), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(writer.close(true), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't create MVTAG file: " + (spectrum / "mvtag").string() + "\n");
    EXPECT_FALSE(fs::exists(spectrum / "mpar"));
}

}  // namespace output_layer_test

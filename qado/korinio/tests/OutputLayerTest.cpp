/*
 * Exercises CTarvelIoTOF and ComputeScaleExponent against a fresh temporary folder per test. A
 * writer is located with setLocation, given integer or floating data, then closed explicitly or by
 * its destructor; the tests then read the files it left, decoding data as little-endian 32-bit
 * words and finding parameter lines that end in "\r\n". Failure cases cap the file size or put a
 * folder where a file must go, capture the error stream, and compare whole folder trees before and
 * after to show that nothing half-written remains.
 */
#include "korinio/TarvelIoTOF.h"

#include "testsupport/FileSizeLimit.h"
#include "testsupport/TempDir.h"
#include "ztl/LittleEndian.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace output_layer_test {

using namespace KVRA::KORINIO;
using KVRA::ZTL::GENERIC::DecodeLittleEndian;
namespace fs = std::filesystem;

namespace {

// Decodes consecutive 4-byte little-endian words; trailing bytes short of a full word are dropped,
// so 4000 bytes give 1000 values.
std::vector<std::int32_t> Values(const std::string& bytes)
{
    std::vector<std::int32_t> values(bytes.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = DecodeLittleEndian<std::int32_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4 * i);
    }
    return values;
}

/// Every entry below `directory` with its bytes, by its path relative to it (a folder with "/" at its end).
std::map<std::string, std::string> Tree(const fs::path& directory)
{
    std::map<std::string, std::string> entries;
    // Because std::map orders its keys, joining them gives a stable listing, and comparing two
    // maps checks structure and bytes at once.
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const std::string name = fs::relative(entry.path(), directory).string();
        if (entry.is_directory()) {
            entries[name + "/"] = "";
        } else {
            entries[name] = testsupport::TempDir::Read(entry.path().string());
        }
    }
    return entries;
}

// Parameter lines are written as "##$NAME= value \r\n" with a blank before the line end, so
// callers include that blank in line.
bool HasLine(const std::string& file, const std::string& line)
{
    return testsupport::TempDir::Read(file).find(line + "\r\n") != std::string::npos;
}

// Each test gets its own TempDir; Root passes its path to setLocation as a C string.
class OutputLayerTest : public ::testing::Test {
protected:
    std::string Root() const { return m_dir.Path().string(); }
    testsupport::TempDir m_dir;
};

}  // namespace

// Each row gives the inputs, the expected exponent and the scaled extremes; in the first, 1000 and
// 2000 times 2^19 give 524288000 and 1048576000, matching exponent -19.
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
    // A value of infinity must still end the search with a finite exponent.
    EXPECT_EQ(ComputeScaleExponent(infinite, 2).exponent, -28);
}

// Writes 1000 values from -500 to 499 and checks the raw file, its copy under wdat/1, the marker,
// both parameter files and the exact set of files produced.
TEST_F(OutputLayerTest, RawWrite)
{
    std::vector<std::int32_t> values(1000);
    std::iota(values.begin(), values.end(), -500);
    {
        CTarvelIoTOF writer(0);
        // The paths checked below show the layout: root/group/spectrum, with the fourth argument
        // naming the folder under wdat.
        ASSERT_EQ(writer.setLocation(Root().c_str(), "sample", "1Lin", "1", true, true), 0);
        EXPECT_EQ(writer.writeDataVec(values.data(), 1000, -500, 499), 0);
        // The inner block destroys the writer before its files are read.
        EXPECT_EQ(writer.close(true), 0);
    }
    const fs::path spectrum = m_dir.Path() / "sample" / "1Lin";
    const std::string trn = testsupport::TempDir::Read((spectrum / "trn").string());
    // 1000 values of 4 bytes each give the 4000 bytes of trn.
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
    // Each parameter file has a byte-identical companion whose name adds an "s".
    EXPECT_EQ(testsupport::TempDir::Read(mpar + "s"), testsupport::TempDir::Read(mpar));
    EXPECT_EQ(testsupport::TempDir::Read(zpar + "s"), testsupport::TempDir::Read(zpar));
    std::string names;
    for (const auto& [name, bytes] : Tree(spectrum)) {
        names += name + " ";
    }
    // The listing is sorted by Tree's map, with folders marked by a trailing "/".
    EXPECT_EQ(names, "mpar mpars mvtag trn wdat/ wdat/1/ wdat/1/k1 wdat/1/zpar wdat/1/zpars ");
}

// Floating input is scaled like ComputeScaleExponent: 1000 and 2000 take exponent -19, stored as
// NC_proc, and become the words 524288000 and 1048576000 in k1; no trn file is written.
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

    // Four zeros give the same exponent and maximum as the all-zero row of the scale table.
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

// Without setLocation, writing and closing report success but create nothing in the folder.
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
    // Sets 0 and 2 are rejected by both store calls with -1 and one error line each; set 1 is
    // accepted below, while "CurrSpecFile" is refused.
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

// Two 150-character names push the processed path past 300 characters; every file must still
// appear at the full path.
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

// A spectrum whose writing fails leaves nothing of its own: closing fails, the message names the file, the folders the
// writer made are gone again, and what was there before stays as it was.
TEST_F(OutputLayerTest, AFailedWriteLeavesNoHalfWrittenSpectrum)
{
    const std::int32_t values[] = {1, 2};
    fs::create_directories(m_dir.Path() / "g");

    // The device full while the data, the marker or the parameter files are written.
    struct Full {
        const char* what;
        bool whileData;  ///< the limit holds while the data are written, else while the writer closes
        rlim_t limit;
        std::string message;  ///< the first line on the error stream, <spectrum> for the spectrum folder
    };
    // limit is the cap passed to ScopedFileSizeLimit; 4 stops the data file, 2 the marker, 1000
    // the first parameter file.
    const Full full[] = {
        {"the data", true, 4, "CTarvelIoTOF::writeTrn, Error, writing trn failed\n"},
        {"the marker", false, 2, "Can't write MVTAG file: <spectrum>/mvtag\n"},
        {"a parameter file", false, 1000, "CTarvelPar::Savepar(): Can't write file <spectrum>/mpar\n"},
    };
    for (const Full& c : full) {
        SCOPED_TRACE(c.what);
        // Each case uses its description as the spectrum name, so the cases do not share a folder.
        const fs::path spectrum = m_dir.Path() / "g" / c.what;
        CTarvelIoTOF writer(0);
        ASSERT_EQ(writer.setLocation(Root().c_str(), "g", c.what, "1", true, true), 0);
        testsupport::PipedStandardError captured;
        {
            // The optional lets the cap cover only one of the two phases; it is lifted when the
            // block ends.
            std::optional<testsupport::ScopedFileSizeLimit> limit;
            if (c.whileData) {
                limit.emplace(c.limit);
            }
            EXPECT_EQ(writer.writeDataVec(values, 2, 1, 2), c.whileData ? -1 : 0);
        }
        {
            std::optional<testsupport::ScopedFileSizeLimit> limit;
            if (!c.whileData) {
                limit.emplace(c.limit);
            }
            // Closing fails in every case, including the one where the data write already failed.
            EXPECT_EQ(writer.close(true), -1);
        }
        std::string message = c.message;
        // 10 is the length of "<spectrum>", which is replaced by the real folder path.
        if (const std::size_t at = message.find("<spectrum>"); at != std::string::npos) {
            message.replace(at, 10, spectrum.string());
        }
        // rfind at position 0 returning 0 means the captured text begins with the expected first
        // line.
        EXPECT_EQ(captured.Text().rfind(message, 0), 0u);
        EXPECT_FALSE(fs::exists(spectrum));
    }
    // Only the spectrum folders are removed; the group folder made before the loop stays.
    EXPECT_TRUE(fs::is_directory(m_dir.Path() / "g"));

    // A file's name taken by a folder: the writer cannot locate itself (data files) or closing fails (marker and
    // parameter files); the spectrum folder keeps just what it held.
    struct Taken {
        const char* name;
        bool locates;
        const char* message;  ///< followed by the path
    };
    const Taken taken[] = {
        {"trn", false, ""},
        {"wdat/1/k1", false, ""},
        {"mvtag", true, "Can't create MVTAG file: "},
        {"mpar", true, "CTarvelPar::Savepar(): Can't create file "},
        {"mpars", true, "CTarvelPar::Savepar(): Can't create file "},
        {"wdat/1/zpar", true, "CTarvelPar::Savepar(): Can't create file "},
        {"wdat/1/zpars", true, "CTarvelPar::Savepar(): Can't create file "},
    };
    for (std::size_t i = 0; i < std::size(taken); ++i) {
        const Taken& c = taken[i];
        SCOPED_TRACE(c.name);
        const std::string name = "taken" + std::to_string(i);
        const fs::path spectrum = m_dir.Path() / "g" / name;
        // A folder at the file's own path keeps the writer from creating that file.
        fs::create_directories(spectrum / c.name);
        const auto before = Tree(spectrum);
        CTarvelIoTOF writer(0);
        testsupport::PipedStandardError captured;
        // An occupied data path makes setLocation fail with no message; the other paths let it
        // locate and fail only at close, printing the message and the path.
        EXPECT_EQ(writer.setLocation(Root().c_str(), "g", name.c_str(), "1", true, true), c.locates ? 0 : -1);
        if (c.locates) {
            EXPECT_EQ(writer.writeDataVec(values, 2, 1, 2), 0);
            EXPECT_EQ(writer.close(true), -1);
        }
        EXPECT_EQ(captured.Text(),
                  c.locates ? c.message + (spectrum / c.name).string() + "\n" : std::string());
        // The tree, including the occupying folder, must match the snapshot taken before.
        EXPECT_EQ(Tree(spectrum), before);
    }

    // A spectrum written before, written again while the device is full: its files stay as they were.
    const fs::path spectrum = m_dir.Path() / "g" / "kept";
    {
        CTarvelIoTOF writer(0);
        ASSERT_EQ(writer.setLocation(Root().c_str(), "g", "kept", "1", true, true), 0);
        // The first write succeeds, so a complete spectrum exists to be protected.
        ASSERT_EQ(writer.writeDataVec(values, 2, 1, 2), 0);
        ASSERT_EQ(writer.close(true), 0);
    }
    const auto before = Tree(spectrum);
    const std::int32_t others[] = {7, 8, 9};
    CTarvelIoTOF writer(0);
    ASSERT_EQ(writer.setLocation(Root().c_str(), "g", "kept", "1", true, true), 0);
    // Three new values are accepted in memory; the capped close then fails, yet every file keeps
    // its earlier bytes.
    EXPECT_EQ(writer.writeDataVec(others, 3, 7, 9), 0);
    testsupport::PipedStandardError captured;
    {
        testsupport::ScopedFileSizeLimit limit(1000);
        EXPECT_EQ(writer.close(true), -1);
    }
    EXPECT_NE(captured.Text(), "");
    EXPECT_EQ(Tree(spectrum), before);
}

}  // namespace output_layer_test

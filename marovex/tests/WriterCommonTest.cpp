#include "marovex/WriterCommon.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace writer_common_test {

using namespace KVRA::MRV;

TEST(WriterCommon, NumberTexts)
{
    const std::pair<double, const char*> doubles[] = {
        {123.456789, "123.45678900"}, {0.0, "0.00000000"}, {-1.5, "-1.50000000"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& [value, text] : doubles) {
        EXPECT_EQ(FormatDouble(value), text);
    }
    EXPECT_EQ(FormatDuration(0.5), "PT0.50000000S");
    EXPECT_EQ(FormatDuration(61.25), "PT61.25000000S");
    EXPECT_EQ(FormatDuration(-2.5), "-PT2.50000000S");
    EXPECT_EQ(FormatG17(1234.5), "1234.5");
    EXPECT_EQ(FormatG17(0.1), "0.10000000000000001");
    EXPECT_EQ(DigestToHex({0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
    EXPECT_EQ(JoinWithBlank("a", "b"), "a b");
}

TEST(WriterCommon, NumberTextIgnoresGlobalLocale)
{
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    EXPECT_EQ(FormatDouble(12345.5), "12345.50000000");
    std::locale::global(previous);
}

TEST(WriterCommon, FileUris)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\My Data\\run 1.d", "C:/My%20Data/run%201.d"},
        {"/data/100%#.d", "/data/100%25%23.d"},
        {"/data/\xc3\xa9t\xc3\xa9", "/data/%c3%a9t%c3%a9"},
        {"/d/\xe2\x82\xac", "/d/%e2%82%ac"},
        {"/d/\xf0\x9f\x98\x80", "/d/%f0%9f%98%80"},
        // Not UTF-8 (an overlong "/"): each byte is the Latin-1 character it names, never a separator.
        {"/d/\xc0\xaf", "/d/%c3%80%c2%af"},
        {"a-_.!~*'():b", "a-_.!~*'():b"},
    };
    for (const auto& [path, uri] : cases) {
        EXPECT_EQ(PathToFileURI(path), uri) << path;
    }
}

TEST(WriterCommon, BasePeak)
{
    std::string mz = "keep";
    std::string intensity = "keep";
    FindBasePeak(mz, intensity, {100, 200}, {});
    EXPECT_EQ(mz, "keep");
    FindBasePeak(mz, intensity, {100, 200, 300}, {5, 9, 9});
    EXPECT_EQ(mz, "200.00000000");
    EXPECT_EQ(intensity, "9.00000000");
    mz = "keep";
    FindBasePeak(mz, intensity, {100}, {1, 7});  // maximum beyond the m/z values
    EXPECT_EQ(mz, "keep");
}

TEST(WriterCommon, WritesAreChecked)
{
    ResetWriterState();
    EXPECT_EQ(GetOutputDescriptor(), -1);
    EXPECT_THROW(WriteLine("x"), std::runtime_error);

    const testsupport::TempDir dir("writer-common");
    const std::string path = dir.File("out.xml");
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    SetOutputDescriptor(fd);
    WriteToOutput("<a>");
    WriteLine("</a>");
    ::close(fd);
    EXPECT_EQ(testsupport::ReadFile(path), "<a></a>\r\n");

    const int full = ::open("/dev/full", O_WRONLY);
    if (full >= 0) {
        SetOutputDescriptor(full);
        EXPECT_THROW(WriteLine("no space"), std::runtime_error);
        ::close(full);
    }
    ResetWriterState();
}

TEST(WriterCommon, BufferedWritesKeepPositionsAndReportFailures)
{
    ResetWriterState();
    const auto path = std::filesystem::temp_directory_path() / ("writer-buffer-" + std::to_string(::getpid()));
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    SetOutputDescriptor(fd);
    WriteLine("head");  // before the buffered writes: written at once
    {
        const BufferedOutput buffered;
        WriteToOutput("<a>");
        // The position counts what is still pending.
        EXPECT_EQ(GetOutputPosition(), 9);
        const std::string block(3 << 20, 'x');  // more than the buffer holds: goes out on the way
        WriteToOutput(block);
        EXPECT_EQ(GetOutputPosition(), 9 + (3 << 20));
        WriteLine("</a>");
        // A writer that fails here leaves what it wrote in the file, as unbuffered writes did.
    }
    ::close(fd);
    EXPECT_EQ(std::filesystem::file_size(path), 9u + (3u << 20) + 6u);
    std::filesystem::remove(path);

    const int full = ::open("/dev/full", O_WRONLY);
    if (full >= 0) {
        SetOutputDescriptor(full);
        {
            const BufferedOutput buffered;
            WriteLine("no space");
            EXPECT_THROW(FlushOutput(), std::runtime_error);
        }
        ::close(full);
    }
    ResetWriterState();
}

TEST(WriterCommon, MinutesKeepEnoughDigitsToGiveTheSecondsBack)
{
    // Short times keep the default six digits.
    EXPECT_EQ(FormatMinutes(90.0), "1.5");
    EXPECT_EQ(FormatMinutes(1234.5), "20.575");
    EXPECT_EQ(FormatMinutes(0.0), "0");
    EXPECT_EQ(FormatMinutes(6e7), "1e+06");
    // A 2-hour run at 50 ms spacing: every scan keeps its own time, and the text gives the seconds back
    // (exactly where any double does: not every time in seconds is 60 times a double).
    std::string previous;
    int exact = 0;
    for (int scan = 0; scan < 144000; ++scan) {
        const double seconds = 0.05 * scan;
        const std::string text = FormatMinutes(seconds);
        ASSERT_NE(text, previous) << scan;
        const double back = std::stod(text) * 60.0;
        ASSERT_LE(std::abs(back - seconds), std::nextafter(seconds, 1e9) - seconds) << text;
        exact += back == seconds ? 1 : 0;
        previous = text;
    }
    EXPECT_GT(exact, 144000 * 9 / 10);
}

}  // namespace writer_common_test

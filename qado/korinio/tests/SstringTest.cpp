/*
 * Checks the korinio bounded string helpers with case tables, filling each buffer with 'x' first
 * so the assertions see both the text written and whether bytes past the size limit changed. The
 * cases fix the return convention: the length written on success, -1 where the text was cut to
 * fit, and -2 where BoundedPrint rejects a call. ReadNumber cases fix which number syntax it
 * accepts and how many characters it consumes, and the last test pairs MallocV with FreeV.
 */
#include "korinio/sstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace sstring_test {

using namespace KVRA::KORINIO;

TEST(BoundedStrings, CopyAppendCopyNInsert)
{
    // Each row holds a source, a size limit, the expected text and the expected result; a source
    // that does not fit in size-1 characters is cut to size-1 characters plus a terminator and
    // returns -1, so "abcdef" with size 4 leaves "abc".
    const struct {
        const char* source;
        int size;
        const char* text;
        int result;
    } copies[] = {{"abcdef", 4, "abc", -1}, {"abcdef", 7, "abcdef", 6}, {"abcdef", 6, "abcde", -1}, {"", 1, "", 0}};
    for (const auto& c : copies) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(BoundedCopy(buffer, c.source, c.size), c.result) << c.source << " " << c.size;
        EXPECT_STREQ(buffer, c.text);
        // The byte at index size still holds its 'x', so the text and its terminator stayed within
        // size bytes.
        EXPECT_EQ(buffer[c.size], 'x') << "written beyond the size";
    }

    char buffer[8] = "abc";
    EXPECT_EQ(BoundedAppend(buffer, "de", 8), 5);
    EXPECT_STREQ(buffer, "abcde");
    // Appending "fghij" to "abcde" within 8 bytes keeps only "fg", the 7 characters that fit
    // before the terminator, and returns -1.
    EXPECT_EQ(BoundedAppend(buffer, "fghij", 8), -1);
    EXPECT_STREQ(buffer, "abcdefg");

    EXPECT_EQ(BoundedCopyN(buffer, "abcdef", 3, 8), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(BoundedCopyN(buffer, "ab", 5, 8), 2);  // the source's length
    // Asking for 9 characters within 8 bytes cuts the result to 7 characters and returns -1,
    // although the source has 10.
    EXPECT_EQ(BoundedCopyN(buffer, "abcdefghij", 9, 8), -1);
    EXPECT_STREQ(buffer, "abcdefg");

    char insert[8] = "abef";
    EXPECT_EQ(BoundedInsert(insert, "cd", 2, 8), 6);
    EXPECT_STREQ(insert, "abcdef");
    // Inserting "XYZ" in front of the 6 characters of "abcdef" would need 10 bytes; the front is
    // kept, so "ef" drops off the end.
    EXPECT_EQ(BoundedInsert(insert, "XYZ", 0, 8), -1);
    EXPECT_STREQ(insert, "XYZabcd");
    // Position 8 in an 8-byte buffer returns -1; the buffer's content is not checked afterwards.
    EXPECT_EQ(BoundedInsert(insert, "a", 8, 8), -1);
}

TEST(BoundedStrings, Print)
{
    char buffer[32];
    // Result -1 marks output cut to size-1 characters; -2 marks a rejected call: the unknown
    // conversion %q keeps the text before it, %n leaves an empty string, and size 0 is checked
    // only for its result.
    const struct {
        int size;
        int result;
        const char* text;
        int (*print)(char*, int);
    } cases[] = {
        {5, -1, "1234", [](char* b, int s) { return BoundedPrint(b, s, "%d", 123456); }},
        {32, 6, "123456", [](char* b, int s) { return BoundedPrint(b, s, "%d", 123456); }},
        {32, -2, "ab", [](char* b, int s) { return BoundedPrint(b, s, "ab%q", 1); }},
        {0, -2, nullptr, [](char* b, int s) { return BoundedPrint(b, s, "%d", 1); }},
        {32, 11, "0.079999998", [](char* b, int s) { return BoundedPrint(b, s, "%.8G", double(0.08f)); }},
        {32, 7, "<ab> 5%", [](char* b, int s) { return BoundedPrint(b, s, "<%s> %D%%", "ab", 5); }},
        {32, 6, "  -3.0", [](char* b, int s) { return BoundedPrint(b, s, "%*.*f", 6, 1, -3.0); }},
        {32, 3, "0X1", [](char* b, int s) { return BoundedPrint(b, s, "%#X", 1); }},
        {32, 2, "-1", [](char* b, int s) { return BoundedPrint(b, s, "%ld", -1L); }},
        {32, 3, "abc", [](char* b, int s) { return BoundedPrint(b, s, "%ls", "abc"); }},
        {32, 1, "2", [](char* b, int s) { return BoundedPrint(b, s, "%.-3f", 2.25); }},
        {32, -2, "", [](char* b, int s) { return BoundedPrint(b, s, "%n", nullptr); }},
    };
    for (const auto& c : cases) {
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(c.print(buffer, c.size), c.result) << c.text;
        if (c.text != nullptr) {
            EXPECT_STREQ(buffer, c.text);
        }
    }
}

// A leading 0 reads octal and 0x reads hex, stopping at the first digit outside the base ("08"
// gives 0 after one character); 0xFFFFFFFF, 0x123456789, 037777777777 and 0777777777777 all give
// -1. A plus sign, bare letters, "0x", ".", "-" and "" consume nothing, a leading blank counts as
// consumed, and an exponent without digits is left unread ("3e" gives 3 after one character).
TEST(BoundedStrings, ReadNumber)
{
    const struct {
        const char* text;
        double value;
        std::size_t consumed;
    } cases[] = {
        {"12.5e3", 12500.0, 6}, {"010", 8.0, 3},     {"0x1F", 31.0, 4},      {"-7", -7.0, 2},
        {"08", 0.0, 1},         {"+3", 0.0, 0},      {"FFFFFFFF", 0.0, 0},   {"0xFFFFFFFF", -1.0, 10},
        {"0x123456789", -1.0, 11}, {"0x", 0.0, 0},   {" 2.5kg", 2.5, 4},     {".5", 0.5, 2},
        {".", 0.0, 0},          {"3e", 3.0, 1},      {"3e-2", 0.03, 4},      {"0.25", 0.25, 4},
        {"037777777777", -1.0, 12}, {"0777777777777", -1.0, 13}, {"", 0.0, 0}, {"-", 0.0, 0},
    };
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_DOUBLE_EQ(ReadNumber(c.text, &end), c.value) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.consumed) << c.text;
    }
}

// Both calls take the caller's file and line; the test checks only that a 600-byte block comes
// back non-null and can be freed.
TEST(BoundedStrings, AllocationPair)
{
    void* block = MallocV(600, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    FreeV(block, __FILE__, __LINE__);
}

}  // namespace sstring_test

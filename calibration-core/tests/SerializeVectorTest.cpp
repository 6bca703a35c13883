// The number vector of calibration texts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "calibration/utilities/SerializeVector.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "testsupport/VisibleText.h"

namespace kvra::calibration {
namespace serialize_vector_test {

// Serializes through SerializeVector and also checks that the stream is left at precision 18,
// which is enough significant digits for any double to read back exactly.
std::string Written(const std::vector<double>& v)
{
    std::ostringstream out;
    SerializeVector(v, out);
    EXPECT_EQ(out.precision(), 18);
    return out.str();
}

// v starts as {99.0}, so a reader that appends instead of replacing, or that leaves the vector
// alone, shows up. When `rest` is given, it receives the unread remainder up to the next newline.
std::vector<double> Read(const std::string& text, std::string* rest = nullptr)
{
    std::istringstream in(text);
    std::vector<double> v = {99.0};
    DeserializeVector(v, in);
    if (rest != nullptr) {
        std::getline(in, *rest);
    }
    return v;
}

TEST(SerializeVectorTest, WritesVersionCountAndElements)
{
    // The expected texts still use a "." decimal point while the global comma locale is in force.
    const testsupport::GlobalCommaLocale comma;
    // The count and every element are each followed by one space, even when the vector is empty.
    EXPECT_EQ(Written({}), "V1.0VectorDouble 0 ");
    // With 18 significant digits, 0.1 shows its binary value 0.100000000000000006 instead of a
    // rounded 0.1.
    EXPECT_EQ(Written({0.1}), "V1.0VectorDouble 1 0.100000000000000006 ");
    // 1e12 is written in full, without an exponent, and -2.5 needs no padding digits.
    EXPECT_EQ(Written({1e12, -2.5}), "V1.0VectorDouble 2 1000000000000 -2.5 ");
}

TEST(SerializeVectorTest, RoundTripsBitForBit)
{
    // The values include the smallest subnormal, the largest double and negative zero.
    const std::vector<double> values = {0.1, 1.0 / 3.0, -2.0 / 7.0, 1e-300, 5e-324, 1.7976931348623157e308, -0.0};
    // The appended "tail" checks that reading stops after the last element.
    const std::vector<double> back = Read(Written(values) + "tail");
    ASSERT_EQ(back.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // memcmp compares the bytes, so -0.0 read back as 0.0 would fail here, although EXPECT_EQ
        // on doubles would accept it.
        EXPECT_EQ(std::memcmp(&back[i], &values[i], sizeof(double)), 0) << i;
    }
}

TEST(SerializeVectorTest, ReadsTheOlderScalarFormAndConsumesOnlyItsWord)
{
    std::string rest;
    // A bare number becomes a one-element vector; the reader takes only that word and leaves the
    // following space in the stream.
    EXPECT_EQ(Read("2.5 next words", &rest), std::vector<double>{2.5});
    EXPECT_EQ(rest, " next words");
    EXPECT_EQ(Read("V1.0VectorDouble 0 after", &rest), std::vector<double>{});
    EXPECT_EQ(rest, " after");
    EXPECT_EQ(Read("V1.0VectorDouble 0"), std::vector<double>{});
}

TEST(SerializeVectorTest, MissingElementsReadAsZero)
{
    // Unlike "3 1 2" below, which is rejected, this count passes the capacity check, and the one
    // element the text lacks is read as 0.0.
    EXPECT_EQ(Read("V1.0VectorDouble 3 1.5 2.5"), (std::vector<double>{1.5, 2.5, 0.0}));
}

TEST(SerializeVectorTest, BadInputIsRejected)
{
    try {
        // Whitespace only gives neither a version word nor a number, so the plain error with an
        // attached stack trace is thrown.
        Read("   ");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "vector deserialization");
        EXPECT_NE(kvra::diag::attachedStackTrace(e), nullptr);
    }
    // Counts the rest of the text cannot hold (more numbers than words can follow) are the text's fault: they fail
    // with the deserialization error before anything is reserved, and leave the vector as it was.
    // The count is said as the text writes it, also beyond what 64 bits hold.
    for (const auto& [text, count] : std::vector<std::pair<const char*, const char*>>{
             {"V1.0VectorDouble 1000000000 1 2 3", "1000000000"},
             {"V1.0VectorDouble -1 1", "-1"},
             {"V1.0VectorDouble 5 1 2", "5"},
             {"V1.0VectorDouble 3 1 2", "3"},
             {"V1.0VectorDouble 99999999999999 1", "99999999999999"},
             {"V1.0VectorDouble 99999999999999999999 1", "99999999999999999999"},
             {"V1.0VectorDouble  -99999999999999999999 1", "-99999999999999999999"},
             {"V1.0VectorDouble 2", "2"}}) {
        std::vector<double> v = {7.0};
        std::istringstream in(text);
        try {
            DeserializeVector(v, in);
            ADD_FAILURE() << "read: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "vector deserialization: a count of " + std::string(count) +
                                                 " numbers that the rest of the text cannot hold")
                << text;
        }
        EXPECT_EQ(v, std::vector<double>{7.0}) << text;
    }
}

}  // namespace serialize_vector_test
}  // namespace kvra::calibration

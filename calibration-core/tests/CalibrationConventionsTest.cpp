// The conventions every calibration class follows: closeness, number texts in the classic locale, cloning.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "calibration/constants/corvane/CalibrationConstantsFunctionalCorvane.h"
#include "calibration/constants/corvane/CalibrationConstantsPhysicalCorvane.h"
#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/Closeness.h"
#include "testsupport/VisibleText.h"

namespace kvra::calibration {
namespace calibration_conventions_test {

using namespace Constants;
using testsupport::Visible;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ClosenessCase {
    double a;
    double b;
    bool close;
};

// Each value within two steps of x counts as close, yet a relative gap of 1e-14 does not, and 0
// against 1e-300 fails too, so no absolute tolerance applies near zero. NaN and infinities are
// never close, even to themselves, while 0.0 and -0.0 are.
TEST(CalibrationConventionsTest, ClosenessToleratesTwoUlpsButNotRelativeDifferences)
{
    const double x = 1234.5678;
    // Each case carries the value AreClose must report, so a tolerance change shows up as a
    // failing pair.
    const ClosenessCase cases[] = {
        {x, x, true},
        {x, std::nextafter(x, kInf), true},
        {x, std::nextafter(std::nextafter(x, kInf), kInf), true},
        {x, x * (1.0 + 1e-14), false},
        {0.0, 0.0, true},
        {0.0, -0.0, true},
        {0.0, 1e-300, false},
        {kNaN, kNaN, false},
        {kNaN, 1.0, false},
        {1.0, kNaN, false},
        {kInf, kInf, false},
        {-kInf, -kInf, false},
    };
    for (const auto& c : cases) {
        // Every pair is also checked in reverse order, so AreClose must be symmetric.
        EXPECT_EQ(AreClose(c.a, c.b), c.close) << c.a << " vs " << c.b;
        EXPECT_EQ(AreClose(c.b, c.a), c.close) << c.b << " vs " << c.a;
    }
}

// Starts from an empty string so the result is the section alone; the serializer appends to
// whatever text it is given.
std::string SectionOf(const ICalibrationSerializationConstants& constants)
{
    std::string text;
    constants.SerializeConstantsToString(text);
    return text;
}

TEST(CalibrationConventionsTest, SectionsAreTheSameUnderACommaDecimalLocale)
{
    // Held for the whole test so every write and read below runs under a comma decimal separator.
    const testsupport::GlobalCommaLocale comma;
    // The four arguments reappear in order in the section: "0.5 1000000000000 0 2 ".
    CalibrationConstantsFunctionalTOF1 shifted(0.5, 1e12, 0.0, 2);
    CalibrationConstantsFunctionalTOF2 third;
    third.SetC0(1.0 / 3.0);

    // The defaults are c0 = 0, c1 = 1e12 written out in full digits, c2 = 0 and mode -1, and every
    // number is followed by one space.
    EXPECT_EQ(SectionOf(CalibrationConstantsFunctionalTOF1()), "0 1000000000000 0 -1 ");
    EXPECT_EQ(SectionOf(shifted), "0.5 1000000000000 0 2 ");
    EXPECT_EQ(SectionOf(CalibrationConstantsFunctionalTOF2()), "0 1000000000000 0 0 0 -1 ");
    EXPECT_EQ(SectionOf(CalibrationConstantsFunctionalLinear()), "0 1 ");
    EXPECT_EQ(SectionOf(CalibrationConstantsFunctionalCorvane()), "0 1 0 ");
    // Sections use 18 significant digits, so 1e-7 shows its binary value 9.99999999999999955e-08
    // while 0.125 stays exact.
    EXPECT_EQ(SectionOf(CalibrationConstantsPhysicalTOF(1e-7, 0.125)), "9.99999999999999955e-08 0.125 ");
    EXPECT_EQ(Visible(CalibrationConstantsFunctionalTOF2().ToString()),
              Visible("\tCalibrationConstantsFunctionalTOF2[ c0 = 0, c1 = 1000000000000, c2 = 0, c3 = 0, c4 = 0, "
                      "calibMode = -1] \n"));
    // The TOF2 dump keeps 15 digits (1/3 as 0.333333333333333 and c1 as 1000000000000), unlike the
    // six-digit dumps of the next test.
    EXPECT_NE(third.ToString().find("c0 = 0.333333333333333, "), std::string::npos) << third.ToString();

    // Reading is not affected either.
    CalibrationConstantsPhysicalTOF read;
    // The two numbers are read as time delay, then time base, with a period separator despite the
    // comma locale.
    read.DeserializeConstantsFromString("1.5 2000 ");
    EXPECT_EQ(read.GetTimeDelay(), 1.5);
    EXPECT_EQ(read.GetTimeBase(), 2000.0);
}

// These dumps round to six significant digits, so 1e12 prints as 1e+12 and 1/3 as 0.333333, while
// the section of the same object keeps 18 digits.
TEST(CalibrationConventionsTest, DumpsUseSixDigits)
{
    const testsupport::GlobalCommaLocale comma;
    EXPECT_EQ(Visible(CalibrationConstantsFunctionalTOF1().ToString()),
              Visible("\tCalibrationConstantsFunctionalTOF1[ c0 = 0, c1 = 1e+12, c2 = 0, calibMode = -1 "
                      "(corresponding to a1 = 1)] \n"));
    EXPECT_EQ(Visible(CalibrationConstantsPhysicalTOF().ToString()),
              Visible("\tCalibrationConstantsPhysicalTOF[ time delay = 0, time base = 1] \n"));
    // The constructor takes the begin raw mass first, but the dump lists measurements per raw mass
    // first.
    EXPECT_EQ(Visible(CalibrationConstantsPhysicalCorvane(100.0, 4.0).ToString()),
              Visible("\tCalibrationConstantsPhysicalCorvane[ measurements per raw mass = 4, begin raw mass = 100] \n"));
    CalibrationConstantsFunctionalCorvane trap(1.0 / 3.0, 2.0, 3.0);
    trap.SetCalibMode(7);
    EXPECT_EQ(Visible(trap.ToString()),
              Visible("\tCalibrationConstantsFunctionalCorvane[ c0 = 0.333333, c1 = 2, c2 = 3, calibMode = 7] \n"));
    EXPECT_EQ(SectionOf(trap), "0.333333333333333315 2 3 ");
}

// A mode token that fits in int is truncated toward zero (2.9 to 2, -1.7 to -1, 2147483647.5 to
// 2147483647). Out-of-range, NaN, non-numeric and empty tokens leave the mode as it was.
TEST(CalibrationConventionsTest, ModeTokensOutsideIntKeepTheMode)
{
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {{"2.9", 2}, {"-1.7", -1}, {"1e300", 5}, {"-1e300", 5}, {"nan", 5},
                          {"x", 5},   {"", 5},      {"2147483647.5", 2147483647}, {"2147483648", 5}};
    for (const auto& c : cases) {
        // Reset to 5 for every case so that an untouched mode can be told apart from a parsed one.
        int mode = 5;
        auto in = SectionReader(c.text);
        ReadModeToken(in, mode);
        EXPECT_EQ(mode, c.expected) << c.text;
    }
}

TEST(CalibrationConventionsTest, CloneCopiesTheWholeObjectIntoANewOwner)
{
    const auto source = std::make_shared<CalibrationConstantsFunctionalTOF2>(1.0, 2e12, 3.0, 4.0, 5.0);
    const auto clone = CloneCast<ICalibrationConstantsFunctionalTOF2>(source);
    // The clone must be a separate object, not the source pointer returned again.
    ASSERT_NE(clone.get(), source.get());
    EXPECT_TRUE(clone->IsEqual(source));
    // A clone obtained through the TOF2 interface still offers the serialization interface.
    EXPECT_NE(std::dynamic_pointer_cast<ICalibrationSerializationConstants>(clone), nullptr);
    clone->SetComputationShift(6.0);
    // 5.0 is the fifth constructor argument; changing the clone's shift must leave the source
    // alone.
    EXPECT_EQ(source->GetComputationShift(), 5.0);
    EXPECT_FALSE(clone->IsEqual(source));
}

}  // namespace calibration_conventions_test
}  // namespace kvra::calibration

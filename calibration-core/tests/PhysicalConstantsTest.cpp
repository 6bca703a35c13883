// TOF, linear and ion-trap physical constants: linear view, raw range, index offset, sections and equality.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "calibration/constants/corvane/CalibrationConstantsPhysicalCorvane.h"
#include "calibration/constants/linear/CalibrationConstantsPhysicalLinear.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "testsupport/VisibleText.h"

namespace kvra::calibration {
namespace physical_constants_test {

using namespace Constants;
using testsupport::Visible;

// Each row gives a delay, a base and a raw start, and the delay it should hold after
// AdjustRawRange. The grid is delay + k * base, and the new delay is the last grid point at or
// below the raw start: 10 + 6 * 0.5 = 13.0 ≤ 13.3 < 13.5, and 0.5 + 3 * 2 = 6.5 ≤ 7.3. The delay
// stays unchanged for a zero or 1e-300 base, a NaN start, and starts about 3e9 steps away.
TEST(PhysicalConstantsTest, TofRawRangeSnapsTheDelayToTheSamplingGrid)
{
    struct Case {
        double delay;
        double base;
        double rawStart;
        double expectedDelay;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {10.0, 0.5, 13.3, 13.0},
        {0.5, 2.0, 7.3, 6.5},
        {0.0, 1.0, -2.5, -3.0},
        {0.0, 0.5, 2.0, 2.0},
        // No usable grid step: the delay stays.
        {3.0, 0.0, 7.0, 3.0},
        {3.0, 0.0, 3.0, 3.0},
        {0.0, 1e-300, 1.0, 0.0},
        {0.0, 1.0, nan, 0.0},
        {0.0, 1.0, 3e9, 0.0},
        {0.0, 1.0, -3e9, 0.0},
    };
    // Each row builds a fresh object, so no adjustment carries over into the next row.
    for (const auto& c : cases) {
        CalibrationConstantsPhysicalTOF tof(c.delay, c.base);
        tof.AdjustRawRange(c.rawStart, 99.0);
        // The streamed inputs name the failing row. The time base is expected to stay as given in
        // every row.
        EXPECT_EQ(tof.GetTimeDelay(), c.expectedDelay) << c.delay << " " << c.base << " " << c.rawStart;
        EXPECT_EQ(tof.GetTimeBase(), c.base);
    }
}

// TOF: a0 = 10 + 4 * 0.5 = 12 and a1 stays 0.5. Ion trap (100, 4): a0 = 100 / 4 = 25 and a1 = 1/4.
// The offset 8 is added to the begin raw mass (108), so a0 becomes 108 / 4 = 27. Linear starts at
// a0 0 and a1 1, and the offset adds straight to a0.
TEST(PhysicalConstantsTest, IndexOffsetFoldsIntoTheAxis)
{
    CalibrationConstantsPhysicalTOF tof(10.0, 0.5);
    tof.AssimilateIndexOffset(4.0);
    EXPECT_EQ(tof.GetA0(), 12.0);
    EXPECT_EQ(tof.GetA1(), 0.5);

    CalibrationConstantsPhysicalCorvane trap(100.0, 4.0);
    EXPECT_EQ(trap.GetA0(), 25.0);
    EXPECT_EQ(trap.GetA1(), 0.25);
    trap.AssimilateIndexOffset(8.0);
    EXPECT_EQ(trap.GetBeginRawMass(), 108.0);
    EXPECT_EQ(trap.GetA0(), 27.0);

    CalibrationConstantsPhysicalLinear linear;
    EXPECT_EQ(linear.GetA0(), 0.0);
    EXPECT_EQ(linear.GetA1(), 1.0);
    linear.AssimilateIndexOffset(3.0);
    EXPECT_EQ(linear.GetA0(), 3.0);
}

// In the linear view the negative start leaves a0 at 0, while the start 3 moves it to 3. In the
// exact ion-trap case the begin raw mass is 30 * 4 = 120, so a0 is exactly 30.
TEST(PhysicalConstantsTest, LinearAndIonTrapRawRangeMoveTheStart)
{
    CalibrationConstantsPhysicalLinear linear;
    linear.AdjustRawRange(-5.0, 10.0);
    EXPECT_EQ(linear.GetA0(), 0.0);
    linear.AdjustRawRange(3.0, 1.0);
    EXPECT_EQ(linear.GetA0(), 3.0);
    EXPECT_EQ(linear.GetA1(), 1.0);

    CalibrationConstantsPhysicalCorvane exact(100.0, 4.0);
    exact.AdjustRawRange(30.0, 0.0);
    EXPECT_EQ(exact.GetBeginRawMass(), 120.0);
    EXPECT_EQ(exact.GetA0(), 30.0);
    // The start moves in whole raw-mass steps of B: the axis begins at rawStart or at most one step before it.
    for (const double rawStart : {25.0, 0.3, 1234.567, -7.1}) {
        CalibrationConstantsPhysicalCorvane trap(100.0, 3.0);
        trap.AdjustRawRange(rawStart, 0.0);
        EXPECT_LE(trap.GetA0(), rawStart) << rawStart;
        // The 1e-12 slack absorbs rounding in 1 / 3, the step of B = 3.
        EXPECT_GT(trap.GetA0(), rawStart - 1.0 / 3.0 - 1e-12) << rawStart;
        EXPECT_EQ(trap.GetMeasurementsPerRawMass(), 3.0);
    }
}

// TOF and ion trap append their two numbers, "0 1 " by default, to whatever the string holds.
// Reading takes two numbers and returns the rest of that line, dropping what follows the newline.
// The trap reads 100 and 4, so a0 = 25. The linear view writes nothing, returns its input
// unchanged and keeps a0 at 0.
TEST(PhysicalConstantsTest, SectionsAndReaders)
{
    CalibrationConstantsPhysicalTOF tof;
    std::string text;
    tof.SerializeConstantsToString(text);
    EXPECT_EQ(text, "0 1 ");
    EXPECT_EQ(Visible(tof.DeserializeConstantsFromString("2.5 0.125 7 8\nz")), Visible(" 7 8"));
    EXPECT_EQ(tof.GetTimeDelay(), 2.5);
    EXPECT_EQ(tof.GetTimeBase(), 0.125);

    CalibrationConstantsPhysicalCorvane trap;
    text = "x ";
    trap.SerializeConstantsToString(text);
    EXPECT_EQ(text, "x 0 1 ");
    EXPECT_EQ(trap.DeserializeConstantsFromString("100 4 rest\nnext"), " rest");
    EXPECT_EQ(trap.GetA0(), 25.0);

    CalibrationConstantsPhysicalLinear linear;
    text = "kept";
    linear.SerializeConstantsToString(text);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(linear.DeserializeConstantsFromString("1 2\n3"), "1 2\n3");
    EXPECT_EQ(linear.GetA0(), 0.0);
    EXPECT_EQ(Visible(linear.ToString()), Visible("\tCalibrationConstantsPhysicalLinear[ a0 = 0, a1 = 1] \n"));
}

// The linear view accepts any physical constants as equal, but no family accepts it back. TOF and
// ion trap refuse each other and null.
TEST(PhysicalConstantsTest, EqualityAcceptsOnlyTheFamilyExceptForTheLinearView)
{
    const auto tof = std::make_shared<CalibrationConstantsPhysicalTOF>(0.0, 1.0);
    const auto linear = std::make_shared<CalibrationConstantsPhysicalLinear>();
    const auto trap = std::make_shared<CalibrationConstantsPhysicalCorvane>(0.0, 1.0);
    EXPECT_TRUE(linear->IsEqual(tof));
    EXPECT_TRUE(linear->IsEqual(trap));
    EXPECT_FALSE(tof->IsEqual(linear));
    EXPECT_FALSE(trap->IsEqual(linear));
    EXPECT_FALSE(tof->IsEqual(trap));
    EXPECT_FALSE(tof->IsEqual(nullptr));

    const auto a = std::make_shared<CalibrationConstantsPhysicalTOF>(1.0, 0.5);
    EXPECT_TRUE(a->IsEqual(CloneCast<ICalibrationConstantsPhysical>(a)));
    // A difference of one ulp still counts as equal, while 1e-14 (some 45 ulps at 1.0) does not,
    // in both the TOF and the ion-trap case.
    EXPECT_TRUE(a->IsEqual(std::make_shared<CalibrationConstantsPhysicalTOF>(std::nextafter(1.0, 2.0), 0.5)));
    EXPECT_FALSE(a->IsEqual(std::make_shared<CalibrationConstantsPhysicalTOF>(1.0 + 1e-14, 0.5)));
    EXPECT_FALSE(trap->IsEqual(std::make_shared<CalibrationConstantsPhysicalCorvane>(0.0, 1.0 + 1e-14)));
}

}  // namespace physical_constants_test
}  // namespace kvra::calibration

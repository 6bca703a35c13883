// TOF1, TOF2, linear and ion-trap functional constants: computation views, readers and equality.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "calibration/constants/corvane/CalibrationConstantsFunctionalCorvane.h"
#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"
#include "testsupport/VisibleText.h"

namespace kvra::calibration {
namespace functional_constants_test {

using namespace Constants;
using testsupport::Visible;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double NextUp(double x)
{
    return std::nextafter(x, kInf);
}

TEST(FunctionalConstantsTest, TofLinearCoefficientIsStoredAsItsReciprocal)
{
    CalibrationConstantsFunctionalTOF1 tof1;
    EXPECT_EQ(tof1.GetComputationC1(), 1.0);
    EXPECT_EQ(tof1.GetComputationSquareTerm(), 1e-12);
    EXPECT_FALSE(tof1.GetQuadraticFlag());
    EXPECT_EQ(tof1.GetCalibMode(), -1);
    EXPECT_EQ(tof1.GetCalibrationStrategy(), 1);
    tof1.SetComputationC1(2.0);
    EXPECT_EQ(tof1.GetC1(), 5e11);
    EXPECT_EQ(tof1.GetComputationC1(), 2.0);
    tof1.SetComputationC1(0.0);
    EXPECT_EQ(tof1.GetC1(), kInf);

    // Stored C1 2e12 gives computation C1 1e12 / 2e12 = 0.5. The fourth and fifth arguments come
    // back as computation C3 and shift, and TOF2 reports strategy 12.
    CalibrationConstantsFunctionalTOF2 tof2(1.0, 2e12, 3.0, 4.0, 5.0);
    EXPECT_EQ(tof2.GetComputationC1(), 0.5);
    EXPECT_EQ(tof2.GetComputationC3(), 4.0);
    EXPECT_EQ(tof2.GetComputationShift(), 5.0);
    EXPECT_EQ(tof2.GetCalibMode(), -1);
    EXPECT_EQ(tof2.GetCalibrationStrategy(), 12);
    tof2.SetComputationC1(4.0);
    EXPECT_EQ(tof2.GetC1(), 2.5e11);
    // Assimilating an index offset leaves the stored C1 at 2.5e11.
    tof2.AssimilateIndexOffset(5.0);
    EXPECT_EQ(tof2.GetC1(), 2.5e11);
    EXPECT_EQ(CalibrationConstantsFunctionalTOF2().GetComputationSquareTerm(), 1e-12);
}

TEST(FunctionalConstantsTest, LinearAndIonTrapComputeWithTheirStoredCoefficients)
{
    // The ion-trap constants keep their coefficients as given. The square term here is 9.0, which
    // is C1 = 3.0 squared, and the quadratic flag is set, unlike in TOF1.
    CalibrationConstantsFunctionalCorvane trap(1.0, 3.0, 2.0);
    EXPECT_EQ(trap.GetComputationC1(), 3.0);
    EXPECT_EQ(trap.GetComputationC2(), 2.0);
    EXPECT_EQ(trap.GetComputationSquareTerm(), 9.0);
    EXPECT_TRUE(trap.GetQuadraticFlag());
    EXPECT_EQ(trap.GetCalibrationStrategy(), 2);
    CalibrationConstantsFunctionalLinear linear(2.0, 0.5);
    EXPECT_EQ(linear.GetComputationC0(), 2.0);
    EXPECT_EQ(linear.GetComputationC1(), 0.5);
    EXPECT_EQ(linear.GetCalibrationStrategy(), 4);
    // The mode is set, but the serialized text holds only C0 and C1, appended to the existing text
    // with a trailing space. The mode shows up only in ToString.
    linear.SetCalibMode(7);
    std::string section = "kept ";
    linear.SerializeConstantsToString(section);
    EXPECT_EQ(section, "kept 2 0.5 ");
    EXPECT_NE(linear.ToString().find("calibMode = 7]"), std::string::npos);
}

TEST(FunctionalConstantsTest, ReadersSetTheirFieldsAndReturnTheRestOfTheFirstLine)
{
    CalibrationConstantsFunctionalTOF1 tof1;
    // TOF1 reads C0, C1, C2 and the mode. What follows on the first line is returned with its
    // leading space, and the newline and everything after it are dropped.
    EXPECT_EQ(Visible(tof1.DeserializeConstantsFromString("1.5 2e12 0.25 3 x\ny")), Visible(" x"));
    EXPECT_EQ(tof1.GetC0(), 1.5);
    EXPECT_EQ(tof1.GetC1(), 2e12);
    EXPECT_EQ(tof1.GetC2(), 0.25);
    EXPECT_EQ(tof1.GetCalibMode(), 3);

    CalibrationConstantsFunctionalTOF2 tof2;
    // TOF2 reads six values: C0, C1, C2, C3, shift and mode. The mode is read as a double and
    // truncated, so 2.7 gives 2.
    EXPECT_EQ(Visible(tof2.DeserializeConstantsFromString("0.1 1e12 0.2 0.3 0.4 2.7 more words\nnext")),
              Visible(" more words"));
    EXPECT_EQ(tof2.GetC0(), 0.1);
    EXPECT_EQ(tof2.GetC3(), 0.3);
    EXPECT_EQ(tof2.GetComputationShift(), 0.4);
    EXPECT_EQ(tof2.GetCalibMode(), 2);
    // 1e300 lies outside the int range, so the previous mode 2 is kept.
    tof2.DeserializeConstantsFromString("0 1 0 0 0 1e300 ");
    EXPECT_EQ(tof2.GetCalibMode(), 2);
    // Truncation goes toward zero: -1.5 gives -1, not -2.
    tof2.DeserializeConstantsFromString("0 1 0 0 0 -1.5 ");
    EXPECT_EQ(tof2.GetCalibMode(), -1);

    CalibrationConstantsFunctionalCorvane trap;
    // Ion-trap text holds three values and no mode, so " 4 5" is returned and the mode stays at
    // its default -1.
    EXPECT_EQ(Visible(trap.DeserializeConstantsFromString("1 2 3 4 5\n6")), Visible(" 4 5"));
    EXPECT_EQ(trap.GetC2(), 3.0);
    EXPECT_EQ(trap.GetCalibMode(), -1);

    CalibrationConstantsFunctionalLinear linear;
    // Linear text holds no mode either, so the 4 set beforehand survives the read.
    linear.SetCalibMode(4);
    linear.DeserializeConstantsFromString("2.5 0.125 ");
    EXPECT_EQ(linear.GetC0(), 2.5);
    EXPECT_EQ(linear.GetC1(), 0.125);
    EXPECT_EQ(linear.GetCalibMode(), 4);
}

TEST(FunctionalConstantsTest, TruncatedSectionsKeepTheFieldsNotRead)
{
    // Reading stops at the first value that fails to parse. C0 takes 1.5 and the empty string is
    // returned, while C1, C2 and the mode keep the constructed 8.0, 9.0 and 4 even though 3 and 4
    // follow.
    CalibrationConstantsFunctionalTOF1 tof1(7.0, 8.0, 9.0, 4);
    EXPECT_EQ(tof1.DeserializeConstantsFromString("1.5 oops 3 4"), "");
    EXPECT_EQ(tof1.GetC0(), 1.5);
    EXPECT_EQ(tof1.GetC1(), 8.0);
    EXPECT_EQ(tof1.GetC2(), 9.0);
    EXPECT_EQ(tof1.GetCalibMode(), 4);
}

TEST(FunctionalConstantsTest, SectionsReadBackBitForBit)
{
    // These values need every digit. 1/3 and 2/7 have no short decimal form, -1e-300 lies near the
    // bottom of the normal range and 5e-324 is the smallest subnormal, so the text must carry
    // enough digits to read back exactly.
    CalibrationConstantsFunctionalTOF2 source(1.0 / 3.0, 2.0 / 7.0 * 1e12, -1e-300, 5e-324, 0.1);
    source.SetCalibMode(3);
    std::string text;
    source.SerializeConstantsToString(text);
    CalibrationConstantsFunctionalTOF2 read;
    read.DeserializeConstantsFromString(text);
    EXPECT_EQ(read.GetC0(), source.GetC0());
    EXPECT_EQ(read.GetC1(), source.GetC1());
    EXPECT_EQ(read.GetC2(), source.GetC2());
    EXPECT_EQ(read.GetC3(), source.GetC3());
    EXPECT_EQ(read.GetComputationShift(), source.GetComputationShift());
    EXPECT_EQ(read.GetCalibMode(), 3);
}

/// A functional constants object, and the way to make a changed copy of it.
struct EqualityCase {
    // Label printed with every failing expectation of the case.
    const char* name;
    // Builds a fresh source object for the case.
    std::function<ICalibrationConstantsFunctionalPtr()> make;
    // Alters a clone of the source through the family's own interface.
    std::function<void(ICalibrationConstantsFunctional&)> change;
    // Expected IsEqual result after the change, checked from both sides.
    bool equalAfterChange;
};

// Adapts a change written against one family's interface to the common interface. The dynamic_cast
// to a reference throws std::bad_cast if a case pairs a change with the wrong family.
template <class Face>
std::function<void(ICalibrationConstantsFunctional&)> Change(std::function<void(Face&)> f)
{
    return [f](ICalibrationConstantsFunctional& c) { f(dynamic_cast<Face&>(c)); };
}

TEST(FunctionalConstantsTest, EqualityFollowsEachFamilysRule)
{
    using TOF1 = ICalibrationConstantsFunctionalTOF1;
    using TOF2 = ICalibrationConstantsFunctionalTOF2;
    using Trap = ICalibrationConstantsFunctionalCorvane;
    using Linear = ICalibrationConstantsFunctionalLinear;
    const auto tof1 = [] { return std::make_shared<CalibrationConstantsFunctionalTOF1>(1.5, 2e12, 0.25, 3); };
    const auto tof2 = [] { return std::make_shared<CalibrationConstantsFunctionalTOF2>(0.1, 1e12, 0.2, 0.3, 0.4); };
    const auto trap = [] { return std::make_shared<CalibrationConstantsFunctionalCorvane>(1.0, 2.0, 3.0); };
    const auto linear = [] { return std::make_shared<CalibrationConstantsFunctionalLinear>(1.0, 2.0); };
    // TOF1, TOF2 and linear constants tolerate one or two ulps. A relative change of 1e-14 in TOF1
    // C2 or 1e-10 in the TOF2 shift makes them unequal, and so does a mode change. Ion-trap
    // constants must match exactly.
    const EqualityCase cases[] = {
        {"tof1 one ulp", tof1, Change<TOF1>([](TOF1& c) { c.SetC1(NextUp(c.GetC1())); }), true},
        {"tof1 two ulps", tof1, Change<TOF1>([](TOF1& c) { c.SetC0(NextUp(NextUp(c.GetC0()))); }), true},
        {"tof1 1e-14", tof1, Change<TOF1>([](TOF1& c) { c.SetC2(c.GetC2() * (1 + 1e-14)); }), false},
        {"tof1 mode", tof1, Change<TOF1>([](TOF1& c) { c.SetCalibMode(2); }), false},
        {"tof2 mode", tof2, Change<TOF2>([](TOF2& c) { c.SetCalibMode(3); }), false},
        {"tof2 shift 1e-10", tof2,
         Change<TOF2>([](TOF2& c) { c.SetComputationShift(c.GetComputationShift() * (1 + 1e-10)); }), false},
        {"tof2 c3 one ulp", tof2, Change<TOF2>([](TOF2& c) { c.SetC3(NextUp(c.GetC3())); }), true},
        {"ion trap one ulp", trap, Change<Trap>([](Trap& c) { c.SetC1(NextUp(c.GetC1())); }), false},
        {"ion trap NaN", trap, Change<Trap>([](Trap& c) { c.SetC0(kNaN); }), false},
        {"linear one ulp", linear, Change<Linear>([](Linear& c) { c.SetC1(NextUp(c.GetC1())); }), true},
        {"linear mode", linear, Change<Linear>([](Linear& c) { c.SetCalibMode(1); }), false},
    };
    // Each case checks three things: a clone equals its source, null is not equal, and the changed
    // clone compares the same way from either side.
    for (const auto& c : cases) {
        const auto source = c.make();
        EXPECT_TRUE(source->IsEqual(CloneCast<ICalibrationConstantsFunctional>(source))) << c.name;
        EXPECT_FALSE(source->IsEqual(nullptr)) << c.name;
        const auto changed = CloneCast<ICalibrationConstantsFunctional>(source);
        c.change(*changed);
        EXPECT_EQ(source->IsEqual(changed), c.equalAfterChange) << c.name;
        EXPECT_EQ(changed->IsEqual(source), c.equalAfterChange) << c.name;
    }

    // Two ion-trap objects holding NaN are never equal, not even to themselves.
    const auto nan = std::make_shared<CalibrationConstantsFunctionalCorvane>(kNaN, 1.0);
    // The same pointer on both sides still gives false, so IsEqual does not return early on
    // identity.
    EXPECT_FALSE(nan->IsEqual(nan));

    // Families never compare equal to one another.
    const ICalibrationConstantsFunctionalPtr all[] = {tof1(), tof2(), trap(), linear()};
    // Every object is compared with every other one. The a != b test compares pointers and skips
    // only each object against itself.
    for (const auto& a : all) {
        for (const auto& b : all) {
            if (a != b) {
                EXPECT_FALSE(a->IsEqual(b)) << a->ToString() << b->ToString();
            }
        }
    }
    // This ion trap has C2 = 0, so it holds the same C0 and C1 as the linear constants, but it is
    // still a different family.
    const auto sameAsLinear = std::make_shared<CalibrationConstantsFunctionalCorvane>(1.0, 2.0, 0.0);
    EXPECT_FALSE(std::make_shared<CalibrationConstantsFunctionalLinear>(1.0, 2.0)->IsEqual(sameAsLinear));
}

}  // namespace functional_constants_test
}  // namespace kvra::calibration

#include "calibration/transformation/MonotonicRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "TestCalibrationObjects.h"
#include "testsupport/ExceptionText.h"

namespace kvra::calibration {
namespace monotonic_range_test {

using testsupport::messageOf;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLargest = std::numeric_limits<double>::max();

vigra::Polynomial<double> poly(std::vector<double> c)
{
    return vigra::Polynomial<double>(c.begin(), static_cast<unsigned int>(c.size() - 1));
}

TEST(MonotonicPolyShiftedSqrtRange, SquaresTheXRangeBackToMasses)
{
    // t = x^3 - 3x with x = sqrt(m + shift): increasing for x > 1, that is m > 1 - shift.
    const auto p = poly({0.0, -3.0, 0.0, 1.0});
    auto r = monotonicPolyShiftedSqrtRange(p, 3.0, 1.0);
    EXPECT_NEAR(r.first, 0.0, 1e-12);
    EXPECT_EQ(r.second, kInf);
    // A lower x end below 0 counts as 0: the lower mass is -shift.
    r = monotonicPolyShiftedSqrtRange(poly({0.0, 1.0}), 10.0, 2.5);
    EXPECT_EQ(r, std::make_pair(-2.5, kInf));
    // The decreasing branch of x^3 - 3x near x = 0.5 is refused.
    EXPECT_EQ(messageOf([&] { monotonicPolyShiftedSqrtRange(p, 0.25, 0.0); }),
              "Polynomial not strictly monotonously increasing at x0.");
    // A finite upper x end: t = 4x - x^2 rises up to x = 2, that is m = 4 - shift.
    r = monotonicPolyShiftedSqrtRange(poly({0.0, 4.0, -1.0}), 1.0, 0.5);
    EXPECT_EQ(r.first, -0.5);
    EXPECT_NEAR(r.second, 3.5, 1e-12);
}

TEST(MonotonicPolyShiftedSqrtRange, MassBelowMinusShiftIsRefused)
{
    const double shift = 4.0;
    EXPECT_THROW(monotonicPolyShiftedSqrtRange(poly({0.0, 1.0}), -shift - 1.0, shift), std::runtime_error);
    EXPECT_EQ(messageOf([&] { monotonicPolyShiftedSqrtRange(poly({0.0, 1.0}), -shift - 1.0, shift); }),
              "Mass->time mapping not defined for specified value of 'm0'");
    EXPECT_NO_THROW(monotonicPolyShiftedSqrtRange(poly({0.0, 1.0}), -shift, shift));
}

/// Converts masses inside [validFrom, validTo] only; counts the conversions.
class PartlyValidTransformator : public testing::SimpleTransformator {
public:
    PartlyValidTransformator(double validFrom, double validTo)
        : SimpleTransformator(std::make_shared<testing::LinearFunctional>(0.0, 1.0),
                              std::make_shared<testing::LinearPhysical>(0.0, 1.0)),
          m_from(validFrom), m_to(validTo)
    {
    }
    using SimpleTransformator::MassToRaw;
    double MassToRaw(double mass) const override
    {
        ++calls;
        if (!(mass >= m_from && mass <= m_to)) {
            throw std::domain_error("outside");
        }
        return SimpleTransformator::MassToRaw(mass);
    }

    mutable int calls = 0;

private:
    double m_from;
    double m_to;
};

TEST(FindValidSubRange, WalksBothEndsIntoTheValidPart)
{
    const auto t = std::make_shared<PartlyValidTransformator>(10.05, 50.0);
    const auto [lo, hi] = findValidSubRange(*t, 0.0, 100.0);
    EXPECT_GE(lo, 10.05);
    EXPECT_LT(lo, 10.05 + 0.1 + 1e-9);
    EXPECT_LE(hi, 50.0);
    EXPECT_GT(hi, 50.0 - 0.1 - 1e-9);

    // Above 10 000 the steps are 1e-5 of the mass.
    const auto heavy = std::make_shared<PartlyValidTransformator>(20100.0, 1e9);
    const auto r = findValidSubRange(*heavy, 20000.0, 30000.0);
    EXPECT_GE(r.first, 20100.0);
    EXPECT_LT(r.first, 20100.0 + 0.21);
    EXPECT_EQ(r.second, 30000.0);
}

TEST(FindValidSubRange, EdgeCases)
{
    const auto t = std::make_shared<PartlyValidTransformator>(-kLargest, kLargest);
    EXPECT_EQ(findValidSubRange(*t, 5.0, 5.0), std::make_pair(5.0, 5.0));
    EXPECT_EQ(t->calls, 0);
    // Infinite ends are invalid and start their walks at the largest finite doubles.
    EXPECT_EQ(findValidSubRange(*t, -kInf, kInf), std::make_pair(-kLargest, kLargest));
    // Invalid throughout: the ends meet.
    const auto none = std::make_shared<PartlyValidTransformator>(1.0, 0.0);
    const auto r = findValidSubRange(*none, 0.0, 3.0);
    EXPECT_EQ(r.first, r.second);
    EXPECT_EQ(r.first, 3.0);
}

TEST(FindValidSubRange, AWalkThatWouldNotEndIsRefused)
{
    // Converting only from 1000 upward: from minus infinity the walk would take some 7e7 conversions.
    const auto t = std::make_shared<PartlyValidTransformator>(1000.0, kLargest);
    EXPECT_EQ(messageOf([&] { findValidSubRange(*t, -kInf, 2000.0); }),
              "findValidSubRange: the transformator converts no mass within 1000 steps from -1.79769e+308 toward "
              "2000; the range cannot be narrowed.");
    EXPECT_LE(t->calls, MaxWalkSteps + 2);
    const auto below = std::make_shared<PartlyValidTransformator>(-kLargest, -1000.0);
    EXPECT_EQ(messageOf([&] { findValidSubRange(*below, -2000.0, kInf); }),
              "findValidSubRange: the transformator converts no mass within 1000 steps from 1.79769e+308 toward "
              "-2000; the range cannot be narrowed.");
    EXPECT_LE(below->calls, MaxWalkSteps + 3);

    // A walk within the limit still ends in the valid part: 999 steps of 0.1 from 0.
    const auto near = std::make_shared<PartlyValidTransformator>(99.85, 1000.0);
    const auto [lo, hi] = findValidSubRange(*near, 0.0, 500.0);
    EXPECT_GE(lo, 99.85);
    EXPECT_LT(lo, 99.95);
    EXPECT_EQ(hi, 500.0);
}

}  // namespace monotonic_range_test
}  // namespace kvra::calibration

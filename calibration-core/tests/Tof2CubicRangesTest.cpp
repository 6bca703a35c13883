// Exact inversion and usable ranges of the TOF2 cubic transformator; the bracketing root finder.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"
#include "calibration/transformation/tof2/CalibrationTransformatorTOF2.h"
#include "calibration/transformation/tof2/FindZeroInRange.h"

namespace kvra::calibration {
namespace tof2_cubic_ranges_test {

using namespace Constants;
using namespace Transformation;

std::shared_ptr<CalibrationTransformatorTOF2Cubic> Cubic(double c0, double c1, double c2, double c3, double dm)
{
    return std::make_shared<CalibrationTransformatorTOF2Cubic>(
        std::make_shared<CalibrationConstantsFunctionalTOF2>(c0, c1, c2, c3, dm),
        std::make_shared<CalibrationConstantsPhysicalTOF>());
}

TEST(Tof2CubicRangesTest, ExactInversion)
{
    const auto t = Cubic(10.0, 2.5e11, 1.0, 0.1, 0.5);
    const double time = t->MassToRaw(99.5);
    EXPECT_NEAR(t->exactRawToMass(time, 0.0, 1000.0), 99.5, 1e-9);

    // No admissible root (lower above upper): the bound on the side of the time against the mean time.
    const double mean = (t->MassToRaw(200.0) + t->MassToRaw(300.0)) * 0.5;
    EXPECT_EQ(t->exactRawToMass(mean, 300.0, 200.0), 200.0);
    EXPECT_EQ(t->exactRawToMass(std::nextafter(mean, 0.0), 300.0, 200.0), 300.0);

    // Without the cubic term the quadratic is solved; without both the order is too low.
    EXPECT_NEAR(Cubic(10.0, 2.5e11, 1.0, 0.0, 0.0)->exactRawToMass(25.0, 0.0, 100.0), 9.0, 1e-12);
    try {
        Cubic(10.0, 2.5e11, 0.0, 0.0, 0.0)->exactRawToMass(25.0, 0.0, 100.0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to determine roots of polynomial: order < 2.");
    }
}

TEST(Tof2CubicRangesTest, RoundTripsInsideTheUsableRange)
{
    struct Constants {
        double c0, c1, c2, c3, dm, mass;
    };
    const Constants table[] = {{1000.0, 4e8, 0.02, 1e-5, 0.0, 2000.0},
                               {-50.0, 1e9, -0.001, 2e-6, 1.0, 1000.0}};
    for (const auto& c : table) {
        const auto t = Cubic(c.c0, c.c1, c.c2, c.c3, c.dm);
        const auto range = t->usableMassRange(c.mass, 1e-6);
        ASSERT_LT(range.first, c.mass);
        ASSERT_GT(range.second, c.mass);
        for (int i = 0; i <= 20; ++i) {
            // An infinite monotonic range keeps its (huge) upper end: the round-trip error is NaN there, so only the
            // neighbourhood of the given mass is checked.
            const double upper = std::min(range.second, 2.0 * c.mass);
            const double m = range.first + (upper - range.first) * i / 20.0;
            EXPECT_NEAR(t->RawToMass(t->MassToRaw(m)), m, 1e-6) << c.c0 << " " << m;
        }
    }
    // A cubic term this large leaves the fixed-cost inverse off by about 1e-4 already at the given mass.
    try {
        Cubic(10.0, 2.5e11, 1.0, 0.1, 0.5)->usableMassRange(500.0, 1e-6);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "usableMassRange(): round-trip error at specified mass inside range already too large");
    }
    // Without an acceptable error only the monotonic range, inverted exactly and shrunk by 1.0, remains.
    const auto wide = Cubic(10.0, 2.5e11, 1.0, 0.1, 0.5)->usableMassRange(500.0, 0.0);
    EXPECT_NEAR(wide.first, 0.5, 1e-9);
    EXPECT_EQ(wide.second, std::numeric_limits<double>::max() - 1.0);
}

TEST(Tof2CubicRangesTest, FindZeroInRange)
{
    const auto line = [](double x) { return x - 2.0; };
    unsigned iterations = 0;
    EXPECT_NEAR(findZeroInRange(0.0, 5.0, line, 0.0, 1000, &iterations), 2.0, 1e-15);
    EXPECT_GT(iterations, 0u);
    EXPECT_EQ(findZeroInRange(0.0, 5.0, line, 0.0, 0), 5.0);
    try {
        findZeroInRange(5.0, 5.0, line, 0.0, 10);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "findZeroInRange(): b <= a.");
    }
    EXPECT_THROW(findZeroInRange(0.0, 5.0, line, -1.0, 10), std::runtime_error);
}

}  // namespace tof2_cubic_ranges_test
}  // namespace kvra::calibration

// The TOF2 cubic transformator's fixed-cost inverse.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"
#include "calibration/transformation/tof2/CalibrationTransformatorTOF2.h"

namespace kvra::calibration {
namespace tof2_cubic_test {

using namespace Constants;
using namespace Transformation;

template <class T>
std::shared_ptr<T> Make(double c2, double c3, double dm)
{
    return std::make_shared<T>(std::make_shared<CalibrationConstantsFunctionalTOF2>(10.0, 2.5e11, c2, c3, dm),
                               std::make_shared<CalibrationConstantsPhysicalTOF>());
}

TEST(Tof2CubicTest, WithoutCubicTermItIsTheQuadraticInverseBitForBit)
{
    for (const double c2 : {1.0, -0.01, 0.0}) {
        const auto cubic = Make<CalibrationTransformatorTOF2Cubic>(c2, 0.0, 0.25);
        const auto quadratic = Make<CalibrationTransformatorTOF2Quadratic>(c2, 0.0, 0.25);
        for (double t = 0.0; t < 40.0; t += 0.37) {
            const double a = cubic->RawToMass(t);
            const double b = quadratic->RawToMass(t);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof(double)), 0) << c2 << " " << t;
            if (t >= 10.0) {  // below the time offset the cubic law keeps c2 x^2 positive, the quadratic one c2 x|x|
                ASSERT_NEAR(cubic->MassToRaw(a), quadratic->MassToRaw(a), 1e-12) << c2 << " " << t;
            }
        }
    }
}

TEST(Tof2CubicTest, StepsOfTheInverse)
{
    const auto t = Make<CalibrationTransformatorTOF2Cubic>(1.0, 0.1, 0.0);
    EXPECT_EQ(t->MassToRaw(9.0), 27.700000000000003);
    // Quadratic start 3.324349662087931, rescaled by the cubic time, two Newton steps with one derivative.
    EXPECT_EQ(t->RawToMass(27.700000000000003), 8.999892178013138);
    // Below the time offset the start is negative and returned unrefined; at the offset the mass is -dm.
    const auto shifted = Make<CalibrationTransformatorTOF2Cubic>(1.0, 0.1, 0.5);
    EXPECT_EQ(shifted->RawToMass(10.0), -0.5);
    const auto quadratic = Make<CalibrationTransformatorTOF2Quadratic>(1.0, 0.0, 0.5);
    EXPECT_EQ(shifted->RawToMass(7.0), quadratic->RawToMass(7.0));
    EXPECT_THROW(Make<CalibrationTransformatorTOF2Cubic>(-1.0, 0.1, 0.0)->RawToMass(12.0), std::logic_error);
    EXPECT_EQ(t->GetSerializationTypeId(), 9);
    EXPECT_EQ(t->monotonicMassRange(1.0).first, 0.0);
}

}  // namespace tof2_cubic_test
}  // namespace kvra::calibration

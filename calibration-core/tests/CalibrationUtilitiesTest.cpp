// Calibration utilities: mass errors, standard deviations and decorator-chain handling.

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "TestCalibrationObjects.h"
#include "calibration/transformation/CalibrationTransformatorBoundsChecker.h"
#include "calibration/utilities/CalibrationUtilities.h"

namespace calibration_utilities_test {

namespace {

using kvra::calibration::CreateCalibrationUtilities;
using kvra::calibration::ICalibrationTransformator;
using kvra::calibration::ICalibrationTransformatorConstPtr;
using kvra::calibration::ICalibrationTransformatorPtr;
using kvra::calibration::testing::LinearFunctional;
using kvra::calibration::testing::LinearPhysical;
using kvra::calibration::testing::SimpleTransformator;
using kvra::calibration::Transformation::CalibrationTransformatorIndexBoundsChecker;
using kvra::calibration::Transformation::CalibrationTransformatorRawBoundsChecker;

/// mass = raw
std::shared_ptr<SimpleTransformator> Identity()
{
    return std::make_shared<SimpleTransformator>(std::make_shared<LinearFunctional>(0.0, 1.0),
                                                 std::make_shared<LinearPhysical>(0.0, 1.0));
}

class Failing : public SimpleTransformator {
public:
    using SimpleTransformator::SimpleTransformator;
    using SimpleTransformator::RawToMass;
    void RawToMass(const std::vector<double>&, std::vector<double>&) const override
    {
        throw std::runtime_error("bad calibration");
    }
};

TEST(CalibrationUtilities, MassErrors)
{
    const auto u = CreateCalibrationUtilities();
    const auto t = Identity();
    EXPECT_NEAR(u->CalculateMassErrorPpm(t, 1000.001, 1000.0), 1.0, 1e-6);
    EXPECT_EQ(u->CalculateMassErrorPpm(t, 1000.001, 0.0), 0.0);
    EXPECT_EQ(u->CalculateMassErrorPpm(t, 1000.001, -5.0), 0.0);
    std::vector<double> errors{42.0, 42.0, 42.0, 42.0, 42.0, 42.0};
    u->CalculateMassErrorsPpm(t, {100.0, 200.0, 300.0, 400.0, 500.0}, {100.0, 100.0, 0.0}, errors);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], 0.0);
    EXPECT_EQ(errors[1], 1000000.0);
    EXPECT_EQ(errors[2], 0.0);
}

TEST(CalibrationUtilities, StandardDeviations)
{
    const auto u = CreateCalibrationUtilities();
    const auto t = Identity();
    // Two pairs with residuals +1 and -1, no parameters: sqrt(0.5) G(0.5) / G(1) * 1.
    EXPECT_NEAR(u->CalculateCorrectedStandardDeviation(t, {99.0, 101.0}, {100.0, 100.0}, 0), 1.2533141373155, 1e-12);
    EXPECT_EQ(u->CalculateCorrectedStandardDeviation(t, {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}, 3), -1.0);
    EXPECT_EQ(u->CalculateCorrectedStandardDeviation(t, {99.0}, {100.0}, 0), -1.0);  // gamma pole
    const std::vector<double> many(400, 100.0);
    EXPECT_EQ(u->CalculateCorrectedStandardDeviation(t, many, many, 0), -1.0);  // gamma overflow
    EXPECT_GT(u->CalculateCorrectedStandardDeviation(t, std::vector<double>(300, 1.0), std::vector<double>(300, 2.0), 1),
              0.0);

    EXPECT_EQ(u->CalculateStandardDeviation(t, {99.0}, {100.0}), 0.0);
    EXPECT_DOUBLE_EQ(u->CalculateStandardDeviation(t, {99.0, 101.0, 7.0}, {100.0, 100.0}), std::sqrt(2.0));
    // A zero reference counts as (0 - m)^2 in the plain form and as a zero residual in the corrected ones.
    EXPECT_DOUBLE_EQ(u->CalculateStandardDeviation(t, {3.0, 4.0}, {0.0, 4.0}), 3.0);
    EXPECT_DOUBLE_EQ(u->CalculateStandardDeviationPpm(t, {3.0, 101.0}, {0.0, 100.0}), 10000.0);
    EXPECT_NEAR(u->CalculateCorrectedStandardDeviationPpm(t, {3.0, 101.0}, {0.0, 100.0}, 0),
                std::sqrt(0.5) * std::tgamma(0.5) * std::sqrt(1e8 / 2.0), 1e-6);

    const auto failing = std::make_shared<Failing>(std::make_shared<LinearFunctional>(0.0, 1.0),
                                                   std::make_shared<LinearPhysical>(0.0, 1.0));
    EXPECT_EQ(u->CalculateStandardDeviation(failing, {1.0}, {1.0}), -1.0);
    EXPECT_EQ(u->CalculateStandardDeviationPpm(failing, {1.0, 2.0}, {1.0, 2.0}), -1.0);
    EXPECT_EQ(u->CalculateCorrectedStandardDeviation(failing, {1.0, 2.0}, {1.0, 2.0}, 0), -1.0);
    EXPECT_EQ(u->CalculateCorrectedStandardDeviationPpm(failing, {1.0, 2.0}, {1.0, 2.0}, 0), -1.0);
}

TEST(CalibrationUtilities, BoundsInChains)
{
    const auto u = CreateCalibrationUtilities();
    const auto t = Identity();
    double lower = -7.0;
    double upper = -7.0;
    EXPECT_FALSE(u->GetRawBounds(t, lower, upper));
    EXPECT_EQ(lower, -7.0);
    EXPECT_EQ(u->GetInnermostTransformator(t), t);

    const ICalibrationTransformatorPtr raw = u->SetRawBounds(t, 1.0, 2.0);
    ASSERT_TRUE(std::dynamic_pointer_cast<CalibrationTransformatorRawBoundsChecker>(raw));
    EXPECT_NE(u->GetInnermostTransformator(raw), t);  // wraps a clone
    EXPECT_TRUE(u->GetInnermostTransformator(raw)->IsEqual(t));
    EXPECT_EQ(u->SetRawBounds(raw, 3.0, 4.0), raw);  // the same checker, new bounds
    EXPECT_TRUE(u->GetRawBounds(raw, lower, upper));
    EXPECT_EQ(lower, 3.0);
    EXPECT_EQ(upper, 4.0);

    // index checker around the raw checker
    const ICalibrationTransformatorPtr index = u->SetIndexBounds(raw, 10.9, 20.9);
    const auto indexChecker = u->FindIndexBoundsChecker(index);
    ASSERT_TRUE(indexChecker);
    int lo = 0;
    int hi = 0;
    EXPECT_TRUE(u->GetIndexBounds(index, lo, hi));
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 20);
    u->SetIndexBounds(index, -3.7, 5.0);
    EXPECT_TRUE(u->GetIndexBounds(index, lo, hi));
    EXPECT_EQ(lo, -3);
    EXPECT_TRUE(u->HasRawBoundsChecker(index));
    EXPECT_FALSE(u->HasIndexBoundsChecker(raw));
    EXPECT_FALSE(u->HasQPXDecorator(index));
    EXPECT_EQ(u->FindQPXDecorator(ICalibrationTransformatorConstPtr(index)), nullptr);

    // the search finds the checker inside the chain and updates it in place
    const ICalibrationTransformatorPtr updated = u->SetRawBounds(index, 5.0, 6.0);
    EXPECT_EQ(updated, std::dynamic_pointer_cast<ICalibrationTransformator>(u->FindRawBoundsChecker(index)));
    EXPECT_TRUE(u->GetRawBounds(index, lower, upper));
    EXPECT_EQ(lower, 5.0);
    EXPECT_EQ(u->SetIndexBounds(index, 1, 2), index);
    double dlo = 0.0;
    double dhi = 0.0;
    EXPECT_TRUE(u->GetIndexBounds(index, dlo, dhi));
    EXPECT_EQ(dhi, 2.0);

    // removal: the outer checker itself gives its inner; an inner one is unlinked and T returned
    const ICalibrationTransformatorPtr rawInChain = indexChecker->GetTransformator();  // a clone of `raw`
    const ICalibrationTransformatorPtr bottom = u->GetInnermostTransformator(rawInChain);
    EXPECT_EQ(u->RemoveIndexBoundsChecker(index), rawInChain);
    EXPECT_EQ(u->RemoveIndexBoundsChecker(raw), raw);
    EXPECT_EQ(u->RemoveRawBoundsChecker(index), index);
    EXPECT_EQ(indexChecker->GetTransformator(), bottom);
    EXPECT_FALSE(u->HasRawBoundsChecker(index));
    EXPECT_EQ(u->RemoveRawBoundsChecker(t), t);

    EXPECT_NE(std::dynamic_pointer_cast<kvra::calibration::Utilities::CalibrationUtilities>(
                  kvra::calibration::CloneCast<kvra::calibration::ICalibrationUtilities>(u)),
              nullptr);
}

}  // namespace

}  // namespace calibration_utilities_test

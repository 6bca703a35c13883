// The temperature compensator: a reference calibrator adapted to the temperatures measured for a spectrum.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "calibration/ICalibrationTemperatureCompensator.h"
#include "calibration/MeasurementModeInfo.h"
#include "calibration/TransformatorFactories.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2TemperatureCompensation.h"
#include "calibration/temperaturecompensation/CalibrationTemperatureCompensator.h"

namespace kvra::calibration {
namespace temperature_compensator_test {

using namespace Constants;
using TOF2TC = CalibrationConstantsFunctionalTOF2TemperatureCompensation;

// Each coefficient has a distinct value, so the scaling of each one can be checked on its own.
constexpr double kC0 = 12.0;
constexpr double kC1 = 2.0;
constexpr double kC2 = 1e-4;
constexpr double kC3 = 1e-7;
constexpr double kShift = 0.25;

ICalibrationTransformatorPtr Tof2Calibrator(ICalibrationConstantsFunctionalPtr functional, double timeDelay)
{
    // The transformator is built through the factory with the given time delay, then given
    // measurement mode info whose MSMS level reads back as 2.
    auto transformator = createCalibrationTransformatorFactory()->createTransformator(
        std::move(functional), std::make_shared<CalibrationConstantsPhysicalTOF>(timeDelay, 0.5));
    transformator->SetMeasurementModeInfo(std::make_shared<Transformation::MeasurementModeInfo>(1, 0, 0, 2));
    return transformator;
}

/// Compensated TOF2 reference fitted at 30 degrees with correction factor 2.
ICalibrationTransformatorPtr Reference()
{
    // The constructor values are placeholders; the computation coefficients set below are what the
    // compensator adapts.
    auto constants = std::make_shared<TOF2TC>(0.0, 1.0, 0.0, 0.0, 0.0, std::vector<double>{30.0},
                                              std::vector<double>{2.0}, 1);
    constants->SetComputationC0(kC0);
    constants->SetComputationC1(kC1);
    constants->SetComputationC2(kC2);
    constants->SetComputationC3(kC3);
    constants->SetComputationShift(kShift);
    // The time delay is 100 here and 250 for measured calibrators, so a result shows whose
    // physical constants it took.
    return Tof2Calibrator(constants, 100.0);
}

/// A spectrum's calibrator whose constants report `temperature`.
ICalibrationTransformatorPtr MeasuredAt(double temperature)
{
    // There is one temperature and no factors, so any factors in a result come from the reference.
    return Tof2Calibrator(std::make_shared<TOF2TC>(1.0, 3.0, 0.0, 0.0, 0.0, std::vector<double>{temperature}, 2),
                          250.0);
}

ICalibrationTemperatureCompensatorPtr CompensatorFor(const ICalibrationTransformatorPtr& reference)
{
    auto compensator = createCalibrationTemperatureCompensator();
    compensator->SetReferenceCalibrator(reference);
    return compensator;
}

std::shared_ptr<TOF2TC> ConstantsOf(const ICalibrationTransformatorPtr& transformator)
{
    // The result is null when the functional constants are not compensated TOF2 constants.
    return std::dynamic_pointer_cast<TOF2TC>(transformator->GetFunctionalConstants());
}

TEST(TemperatureCompensatorTest, AdaptsTheReferenceToTheMeasuredTemperatures)
{
    const auto reference = Reference();
    const auto compensator = CompensatorFor(reference);
    const auto calibrator = MeasuredAt(25.0);

    const auto result = compensator->CompensateCalibrator(calibrator);
    ASSERT_TRUE(result);
    // The result takes the reference's calibration strategy.
    EXPECT_EQ(result->GetCalibrationStrategy(), reference->GetCalibrationStrategy());
    const auto constants = ConstantsOf(result);
    ASSERT_TRUE(constants);
    // Reference 30, measured 25, factor 2: 1 + 5 × 2 / 1e6 = 1.00001, which divides C1, C2 and C3,
    // while C0 and the shift are kept.
    const double scale = 1.0 + (30.0 - 25.0) * 2.0 / 1e6;
    EXPECT_EQ(constants->GetComputationC0(), kC0);
    EXPECT_DOUBLE_EQ(constants->GetComputationC1(), kC1 / scale);
    EXPECT_DOUBLE_EQ(constants->GetComputationC2(), kC2 / scale);
    EXPECT_DOUBLE_EQ(constants->GetComputationC3(), kC3 / scale);
    EXPECT_EQ(constants->GetComputationShift(), kShift);
    // The temperatures come from the calibrator and the factors from the reference.
    EXPECT_EQ(constants->GetTemperatures(), std::vector<double>{25.0});
    EXPECT_EQ(constants->GetCorrectionFactors(), std::vector<double>{2.0});
    EXPECT_EQ(constants->GetCompensationMode(), 1);
    // The physical constants come from the spectrum's calibrator. The result carries no
    // measurement mode info even though both inputs have one.
    EXPECT_TRUE(result->GetPhysicalConstants()->IsEqual(calibrator->GetPhysicalConstants()));
    EXPECT_FALSE(result->GetMeasurementModeInfo());

    // The held reference stays as it was: a second spectrum adapts from the same coefficients.
    const auto second = ConstantsOf(compensator->CompensateCalibrator(MeasuredAt(35.0)));
    ASSERT_TRUE(second);
    // At 35 degrees the scale is 1 + (−5) × 2 / 1e6 = 0.99999, so C1 grows instead of shrinking.
    EXPECT_DOUBLE_EQ(second->GetComputationC1(), kC1 / (1.0 + (30.0 - 35.0) * 2.0 / 1e6));
    EXPECT_TRUE(compensator->GetReferenceTransformator()->IsEqual(reference));
}

TEST(TemperatureCompensatorTest, WithoutTemperaturesTheReferenceComesBackUnchanged)
{
    const auto reference = Reference();
    const auto compensator = CompensatorFor(reference);

    // A calibrator with plain constants carries no temperatures.
    const auto plain = compensator->CompensateCalibrator(
        Tof2Calibrator(std::make_shared<CalibrationConstantsFunctionalTOF2>(1.0, 3.0, 0.0, 0.0, 0.0), 250.0));
    // The fallback is a new copy equal to the reference, with the reference's physical constants
    // and measurement mode info rather than the calibrator's.
    ASSERT_TRUE(plain);
    EXPECT_NE(plain, compensator->GetReferenceTransformator());
    EXPECT_TRUE(plain->IsEqual(reference));
    EXPECT_TRUE(plain->GetPhysicalConstants()->IsEqual(reference->GetPhysicalConstants()));
    EXPECT_TRUE(plain->GetMeasurementModeInfo());

    // A reference whose constants are not compensated cannot be adapted: a copy of it, whatever the calibrator.
    const auto plainReference =
        Tof2Calibrator(std::make_shared<CalibrationConstantsFunctionalTOF2>(5.0, 2.0, 0.0, 0.0, 0.0), 100.0);
    const auto unchanged = CompensatorFor(plainReference)->CompensateCalibrator(MeasuredAt(25.0));
    ASSERT_TRUE(unchanged);
    EXPECT_TRUE(unchanged->IsEqual(plainReference));

    // A null calibrator, or a compensator with no reference set, yields an empty pointer.
    EXPECT_FALSE(compensator->CompensateCalibrator(nullptr));
    EXPECT_FALSE(createCalibrationTemperatureCompensator()->CompensateCalibrator(MeasuredAt(25.0)));
}

TEST(TemperatureCompensatorTest, SetReferenceCalibratorKeepsAClone)
{
    const auto reference = Reference();
    auto compensator = CompensatorFor(reference);
    // The compensator holds its own clone, not the caller's pointer.
    EXPECT_NE(compensator->GetReferenceTransformator(), reference);
    EXPECT_TRUE(compensator->GetReferenceTransformator()->IsEqual(reference));
    // Temperatures and factors are read from the reference's compensated constants when the
    // reference is set.
    EXPECT_EQ(compensator->GetReferenceTemperatures(), std::vector<double>{30.0});
    EXPECT_EQ(compensator->GetTemperatureFactors(), std::vector<double>{2.0});
    ASSERT_TRUE(compensator->GetReferenceMeasurementModeInfo());
    EXPECT_EQ(compensator->GetReferenceMeasurementModeInfo()->GetMSMSLevel(), 2);

    // An empty reference changes nothing; one without compensated constants keeps temperatures and factors.
    const auto held = compensator->GetReferenceTransformator();
    compensator->SetReferenceCalibrator(nullptr);
    EXPECT_EQ(compensator->GetReferenceTransformator(), held);
    const auto plain = createCalibrationTransformatorFactory()->createTransformatorTof(0.0, 1.0, 10.0, 2.0, 0.0);
    compensator->SetReferenceCalibrator(plain);
    EXPECT_TRUE(compensator->GetReferenceTransformator()->IsEqual(plain));
    // The factory's plain TOF calibrator carries no measurement mode info, and that absence
    // replaces the earlier info.
    EXPECT_FALSE(compensator->GetReferenceMeasurementModeInfo());
    EXPECT_EQ(compensator->GetReferenceTemperatures(), std::vector<double>{30.0});
    EXPECT_EQ(compensator->GetTemperatureFactors(), std::vector<double>{2.0});
}

TEST(TemperatureCompensatorTest, CloneSharesTheReference)
{
    const auto compensator = CompensatorFor(Reference());
    const auto clone = std::dynamic_pointer_cast<ICalibrationTemperatureCompensator>(compensator->Clone());
    ASSERT_TRUE(clone);
    EXPECT_NE(clone, compensator);
    // The clone shares the held reference and mode info objects by pointer.
    EXPECT_EQ(clone->GetReferenceTransformator(), compensator->GetReferenceTransformator());
    EXPECT_EQ(clone->GetReferenceMeasurementModeInfo(), compensator->GetReferenceMeasurementModeInfo());
    EXPECT_EQ(clone->GetReferenceTemperatures(), compensator->GetReferenceTemperatures());
    clone->SetTemperatureFactors({7.0});
    // Each compensator has its own factor vector, so setting factors on the clone leaves the
    // original's at 2.
    EXPECT_EQ(compensator->GetTemperatureFactors(), std::vector<double>{2.0});
}

}  // namespace temperature_compensator_test
}  // namespace kvra::calibration

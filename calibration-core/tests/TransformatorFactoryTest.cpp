#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "calibration/constants/corvane/CalibrationConstantsFunctionalCorvane.h"
#include "calibration/constants/corvane/CalibrationConstantsPhysicalCorvane.h"
#include "calibration/constants/ftms/CalibrationConstantsFunctionalFTMS.h"
#include "calibration/constants/ftms/CalibrationConstantsPhysicalFTMS.h"
#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"
#include "calibration/constants/linear/CalibrationConstantsPhysicalLinear.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1TemperatureCompensation.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2TemperatureCompensation.h"
#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/transformation/CalibrationTransformatorCorvane.h"
#include "calibration/transformation/CalibrationTransformatorFactory.h"
#include "calibration/transformation/CalibrationTransformatorLinear.h"
#include "calibration/transformation/CalibrationTransformatorTOF.h"
#include "calibration/transformation/ftms/CalibrationTransformatorFTMS.h"
#include "calibration/transformation/tof2/CalibrationTransformatorTOF2.h"

namespace {

using namespace kvra::calibration;
using namespace kvra::calibration::Constants;
using namespace kvra::calibration::Transformation;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class T>
bool Is(const ICalibrationTransformatorPtr& t) {
    return std::dynamic_pointer_cast<T>(t) != nullptr;
}

std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

ICalibrationConstantsPhysicalPtr Tof() { return std::make_shared<CalibrationConstantsPhysicalTOF>(0.0, 1.0); }

ICalibrationTransformatorPtr Tof2(double c2, double c3, double c4) {
    return createCalibrationTransformatorFactory()->createTransformator(
        std::make_shared<CalibrationConstantsFunctionalTOF2>(10.0, 2.0, c2, c3, c4), Tof());
}

ICalibrationTransformatorPtr Trap(double c1, double c2) {
    return createCalibrationTransformatorFactory()->createTransformator(
        std::make_shared<CalibrationConstantsFunctionalCorvane>(0.0, c1, c2),
        std::make_shared<CalibrationConstantsPhysicalCorvane>(0.0, 1.0));
}

TEST(TransformatorFactory, SelectsFamilyAndVariantByKindAndValue) {
    auto factory = createCalibrationTransformatorFactory();
    EXPECT_TRUE(Is<CalibrationTransformatorTOF2Linear>(Tof2(0.0, 0.0, 0.0)));
    EXPECT_TRUE(Is<CalibrationTransformatorTOF2Cubic>(Tof2(0.0, 0.0, 1e-300)));
    EXPECT_TRUE(Is<CalibrationTransformatorTOF2Cubic>(Tof2(0.0, kNaN, 0.0)));
    EXPECT_TRUE(Is<CalibrationTransformatorTOF2Linear>(Tof2(-0.0, 0.0, 0.0)));
    EXPECT_TRUE(Is<CalibrationTransformatorTOF2Quadratic>(Tof2(1e-6, 0.0, 0.0)));
    EXPECT_TRUE(Is<CalibrationTransformatorTOFQuadratic>(
        factory->createTransformator(std::make_shared<CalibrationConstantsFunctionalTOF1>(10.0, 2.0, kNaN), Tof())));
    EXPECT_TRUE(Is<CalibrationTransformatorCorvaneLinear>(Trap(1.0, 1e-9)));
    EXPECT_TRUE(Is<CalibrationTransformatorCorvaneQuadratic>(Trap(1.0, 1.0000001e-9)));
    EXPECT_TRUE(Is<CalibrationTransformatorCorvaneQuadratic>(Trap(-1.0, 0.0)));
    EXPECT_TRUE(Is<CalibrationTransformatorCorvaneLinear>(Trap(0.0, 0.0)));
    EXPECT_TRUE(Is<CalibrationTransformatorLinear>(
        factory->createTransformator(std::make_shared<CalibrationConstantsFunctionalLinear>(1.0, 2.0),
                                     std::make_shared<CalibrationConstantsPhysicalLinear>())));
    // Temperature-compensated constants count as their base kind.
    EXPECT_TRUE(Is<CalibrationTransformatorTOF2Quadratic>(factory->createTransformator(
        std::make_shared<CalibrationConstantsFunctionalTOF2TemperatureCompensation>(
            10.0, 2.0, 1e-6, 0.0, 0.0, std::vector<double>{25.0}, 1),
        Tof())));
}

class OutOfRangeFtms : public CalibrationConstantsFunctionalFTMS04 {
public:
    explicit OutOfRangeFtms(int mode) : CalibrationConstantsFunctionalFTMS04(0.0, 1e8, 0), m_mode(mode) {}
    int GetCalibMode() const override { return m_mode; }

private:
    int m_mode;
};

TEST(TransformatorFactory, FtmsModes) {
    auto factory = createCalibrationTransformatorFactory();
    EXPECT_TRUE(Is<CalibrationTransformatorFTMS04>(
        factory->createTransformatorIcr(1000, 4, 0, false, 1e4, 1e6, 0.0, 1.0, 1e8)));
    EXPECT_TRUE(Is<CalibrationTransformatorFTMS15>(
        factory->createTransformatorIcr(1000, 5, 0, false, 1e4, 1e6, 1.0, 1.0, 1e8)));
    const std::string unknown =
        "CalibrationTransformatorFactory::createTransformatorIcr: unknown ftms mode. Expected 0..6, but CalibMode = ";
    for (int mode : {-1, 7}) {
        // The constants refuse such modes themselves; a stored object may still answer one.
        auto functional = std::make_shared<OutOfRangeFtms>(mode);
        try {
            factory->createTransformator(functional, std::make_shared<CalibrationConstantsPhysicalFTMS>());
            ADD_FAILURE() << "mode " << mode << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(unknown + std::to_string(mode), e.what());
        }
    }
}

TEST(TransformatorFactory, ErrorTexts) {
    auto factory = createCalibrationTransformatorFactory();
    const std::string differ =
        "CalibrationTransformatorFactory::createTransformator: invalid calibration constants: types differ";
    EXPECT_EQ(differ, ErrorOf([&] {
                  factory->createTransformator(std::make_shared<CalibrationConstantsFunctionalTOF1>(1.0, 2.0, 0.0),
                                               std::make_shared<CalibrationConstantsPhysicalFTMS>());
              }));
    EXPECT_EQ(differ, ErrorOf([&] {
                  factory->createTransformator(
                      std::make_shared<CalibrationConstantsFunctionalTOF2>(1.0, 2.0, 0.0, 0.0, 0.0), nullptr);
              }));
    EXPECT_EQ("CalibrationTransformatorFactory::createTransformator: invalid transformator: type unknown",
              ErrorOf([&] { factory->createTransformator(nullptr, Tof()); }));
    EXPECT_EQ("CalibrationTransformatorFactory::createDecoratedTransformator: invalid transformator: type unknown",
              ErrorOf([&] {
                  factory->createTransformator(std::make_shared<CalibrationConstantsFunctionalTOF1>(1.0, 2.0, 0.0),
                                               Tof(), nullptr);
              }));
    EXPECT_EQ("CalibrationTransformatorFactory::createTransformatorIcr: mode 3 and 6 not supported",
              ErrorOf([&] { factory->createTransformatorIcr(1000, 3, 0, false, 1e4, 1e6, 1.0, 1.0, 1e8); }));
    EXPECT_EQ("CalibrationTransformatorFactory::createConstantsFunctionalIcr: mode 2 not supported",
              ErrorOf([&] { factory->createTransformatorIcr(1000, 2, 0, false, 1e4, 1e6, 1.0, 1.0, 1e8); }));
    EXPECT_EQ("unknown icr mode in serialization",
              ErrorOf([&] { factory->createTransformatorIcr(1000, 9, 0, false, 1e4, 1e6, 1.0, 1.0, 1e8); }));
}

TEST(TransformatorFactory, NumberBuilders) {
    auto factory = createCalibrationTransformatorFactory();
    auto trap = factory->createTransformatorTrap(2.0, 3.0);
    ASSERT_TRUE(Is<CalibrationTransformatorCorvaneLinear>(trap));
    auto constants = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalCorvane>(
        trap->GetFunctionalConstants());
    ASSERT_TRUE(constants);
    EXPECT_EQ(0.0, constants->GetC0());
    EXPECT_EQ(1.0, constants->GetC1());
    EXPECT_TRUE(Is<CalibrationTransformatorTOFLinear>(factory->createTransformatorTof(0.0, 1.0, 10.0, 2.0, 0.0)));
    EXPECT_TRUE(
        Is<CalibrationTransformatorTOFQuadratic>(factory->createTransformatorTof(0.0, 1.0, 10.0, 2.0, 1e-12)));
    EXPECT_TRUE(Is<CalibrationTransformatorLinear>(factory->createTransformatorLinear(1.0, 2.0)));

    CalibrationTransformatorFactory concrete;
    auto ftms04 = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS04>(
        concrete.createConstantsFunctionalIcr(0, 4, 3, true, 99.0, 5.0, 6.0));
    ASSERT_TRUE(ftms04);
    EXPECT_EQ(5.0, ftms04->GetBeta());
    EXPECT_EQ(6.0, ftms04->GetFreqHigh());
    EXPECT_EQ(3, ftms04->GetFTMSRawMode());
    EXPECT_TRUE(std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS1356>(
        concrete.createConstantsFunctionalIcr(0, 6, 0, false, 1.0, 2.0, 3.0)));

    auto clone = std::dynamic_pointer_cast<ICalibrationTransformatorFactory>(factory->Clone());
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.get(), factory.get());
    EXPECT_TRUE(clone->createTransformatorTof(0.0, 1.0, 10.0, 2.0, 0.0)->IsEqual(
        factory->createTransformatorTof(0.0, 1.0, 10.0, 2.0, 0.0)));
}

}  // namespace

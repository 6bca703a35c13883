/*
 * Tests how the calibration transformator factory picks a transformator class and what it reports
 * when it can't. Its choice comes from the kind of functional constants and from whether their
 * higher coefficients are zero. It must give exact error texts for mismatched, null or unsupported
 * inputs. Its number builders must fill constants and polynomials from plain arguments.
 * CountingFactory overrides the TOF and HEVA number builders and counts each call. The counts show
 * that the HEVA, PSD, polynomial and HEVA2 builders get their inner parts through those
 * overridable builders, so a subclass's override is what they reach.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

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
#include "calibration/transformation/heva/CalibrationTransformatorHEVA1.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA2.h"
#include "calibration/transformation/heva/ICalibrationPolynomialHEVA.h"
#include "calibration/transformation/psd/CalibrationTransformatorPSD.h"
#include "calibration/transformation/psd/ICalibrationPolynomialPSD.h"
#include "calibration/transformation/qpx/ICalibrationTransformatorQPX.h"
#include "calibration/transformation/tof2/CalibrationTransformatorTOF2.h"

namespace transformator_factory_test {

namespace {

using namespace kvra::calibration;
using namespace kvra::calibration::Constants;
using namespace kvra::calibration::Transformation;

// NaN is passed as a higher coefficient to show that it selects the curved variant: NaN compares
// unequal to zero, so it is never taken as a zero term.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Also yields false for a null pointer, because dynamic_pointer_cast of a null shared_ptr is null.
template <class T>
bool Is(const ICalibrationTransformatorPtr& t) {
    return std::dynamic_pointer_cast<T>(t) != nullptr;
}

// Only std::exception-derived errors are caught; anything else thrown by `call` leaves the test. A
// normal return gives the sentinel text, so an expected error that never comes fails as a text
// mismatch.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// Physical TOF constants with time delay 0 and time base 1; the TOF and TOF2 cases below share
// them.
ICalibrationConstantsPhysicalPtr Tof() { return std::make_shared<CalibrationConstantsPhysicalTOF>(0.0, 1.0); }

// A fresh factory is made on each call. Only c2, c3 and c4 vary: all zero gives the linear class,
// a non-zero c2 the quadratic one, and a non-zero c4 or a NaN c3 the cubic one.
ICalibrationTransformatorPtr Tof2(double c2, double c3, double c4) {
    return createCalibrationTransformatorFactory()->createTransformator(
        std::make_shared<CalibrationConstantsFunctionalTOF2>(10.0, 2.0, c2, c3, c4), Tof());
}

// Ion-trap constants with c0 fixed at 0, so only c1 and c2 steer the linear/quadratic choice
// tested below.
ICalibrationTransformatorPtr Trap(double c1, double c2) {
    return createCalibrationTransformatorFactory()->createTransformator(
        std::make_shared<CalibrationConstantsFunctionalCorvane>(0.0, c1, c2),
        std::make_shared<CalibrationConstantsPhysicalCorvane>(0.0, 1.0));
}

TEST(TransformatorFactory, SelectsFamilyAndVariantByKindAndValue) {
    auto factory = createCalibrationTransformatorFactory();
    EXPECT_TRUE(Is<CalibrationTransformatorTOF2Linear>(Tof2(0.0, 0.0, 0.0)));
    // Even a c4 of 1e-300 selects cubic, so TOF2 has no tolerance band around zero.
    EXPECT_TRUE(Is<CalibrationTransformatorTOF2Cubic>(Tof2(0.0, 0.0, 1e-300)));
    EXPECT_TRUE(Is<CalibrationTransformatorTOF2Cubic>(Tof2(0.0, kNaN, 0.0)));
    // Negative zero compares equal to 0.0, so it still counts as a missing term.
    EXPECT_TRUE(Is<CalibrationTransformatorTOF2Linear>(Tof2(-0.0, 0.0, 0.0)));
    EXPECT_TRUE(Is<CalibrationTransformatorTOF2Quadratic>(Tof2(1e-6, 0.0, 0.0)));
    // TOF1 constants follow the same rule: a NaN c2 is not zero and gives the quadratic class.
    EXPECT_TRUE(Is<CalibrationTransformatorTOFQuadratic>(
        factory->createTransformator(std::make_shared<CalibrationConstantsFunctionalTOF1>(10.0, 2.0, kNaN), Tof())));
    // For ion-trap constants the cut lies between c2 = 1e-9, still linear, and 1.0000001e-9,
    // already quadratic.
    EXPECT_TRUE(Is<CalibrationTransformatorCorvaneLinear>(Trap(1.0, 1e-9)));
    EXPECT_TRUE(Is<CalibrationTransformatorCorvaneQuadratic>(Trap(1.0, 1.0000001e-9)));
    // A negative c1 forces the quadratic class even with c2 at zero.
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

// The constant's own constructor rejects modes outside 0..6, so this subclass overrides only the
// mode getter. That is the one way to get the factory's own range check to run.
class OutOfRangeFtms : public CalibrationConstantsFunctionalFTMS04 {
public:
    explicit OutOfRangeFtms(int mode) : CalibrationConstantsFunctionalFTMS04(0.0, 1e8, 0), m_mode(mode) {}
    int GetCalibMode() const override { return m_mode; }

private:
    int m_mode;
};

TEST(TransformatorFactory, FtmsModes) {
    auto factory = createCalibrationTransformatorFactory();
    // Mode 4 builds the FTMS04 transformator; mode 5 at 377 builds FTMS15.
    EXPECT_TRUE(Is<CalibrationTransformatorFTMS04>(
        factory->createTransformatorIcr(1000, 4, 0, false, 1e4, 1e6, 0.0, 1.0, 1e8)));
    EXPECT_TRUE(Is<CalibrationTransformatorFTMS15>(
        factory->createTransformatorIcr(1000, 5, 0, false, 1e4, 1e6, 1.0, 1.0, 1e8)));
    // The mode is appended as a plain decimal, so -1 shows as "-1".
    const std::string unknown =
        "CalibrationTransformatorFactory::createTransformatorIcr: unknown ftms mode. Expected 0..6, but CalibMode = ";
    // Both neighbours of the accepted range 0..6 are checked.
    for (int mode : {-1, 7}) {
        // The constants refuse such modes themselves; a stored object may still answer one.
        auto functional = std::make_shared<OutOfRangeFtms>(mode);
        try {
            factory->createTransformator(functional, std::make_shared<CalibrationConstantsPhysicalFTMS>());
            // ADD_FAILURE rather than FAIL, so the loop still tries the other mode.
            ADD_FAILURE() << "mode " << mode << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(unknown + std::to_string(mode), e.what());
        }
    }
}

TEST(TransformatorFactory, ErrorTexts) {
    auto factory = createCalibrationTransformatorFactory();
    // The same text covers two cases: functional and physical constants of different kinds, and a
    // null physical part.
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
    // A null functional part gets a different message than a null physical part.
    EXPECT_EQ("CalibrationTransformatorFactory::createTransformator: invalid transformator: type unknown",
              ErrorOf([&] { factory->createTransformator(nullptr, Tof()); }));
    // The three-argument overload with a null third argument reports under
    // createDecoratedTransformator, the path that call takes.
    EXPECT_EQ("CalibrationTransformatorFactory::createDecoratedTransformator: invalid transformator: type unknown",
              ErrorOf([&] {
                  factory->createTransformator(std::make_shared<CalibrationConstantsFunctionalTOF1>(1.0, 2.0, 0.0),
                                               Tof(), nullptr);
              }));
    // Mode 3 is refused by createTransformatorIcr itself. Mode 2 at 414 is refused earlier, where
    // the ICR path builds its functional constants.
    EXPECT_EQ("CalibrationTransformatorFactory::createTransformatorIcr: mode 3 and 6 not supported",
              ErrorOf([&] { factory->createTransformatorIcr(1000, 3, 0, false, 1e4, 1e6, 1.0, 1.0, 1e8); }));
    EXPECT_EQ("CalibrationTransformatorFactory::createConstantsFunctionalIcr: mode 2 not supported",
              ErrorOf([&] { factory->createTransformatorIcr(1000, 2, 0, false, 1e4, 1e6, 1.0, 1.0, 1e8); }));
    // An unknown mode such as 9 surfaces as a serialization error text.
    EXPECT_EQ("unknown icr mode in serialization",
              ErrorOf([&] { factory->createTransformatorIcr(1000, 9, 0, false, 1e4, 1e6, 1.0, 1.0, 1e8); }));
}

TEST(TransformatorFactory, NumberBuilders) {
    auto factory = createCalibrationTransformatorFactory();
    // The arguments 2.0 and 3.0 do not show up as C0 and C1: the result holds c0 = 0 and c1 = 1,
    // as checked below.
    auto trap = factory->createTransformatorTrap(2.0, 3.0);
    ASSERT_TRUE(Is<CalibrationTransformatorCorvaneLinear>(trap));
    auto constants = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalCorvane>(
        trap->GetFunctionalConstants());
    ASSERT_TRUE(constants);
    EXPECT_EQ(0.0, constants->GetC0());
    EXPECT_EQ(1.0, constants->GetC1());
    // The TOF builder has no threshold: c2 = 0 gives the linear class and 1e-12 already gives the
    // quadratic one.
    EXPECT_TRUE(Is<CalibrationTransformatorTOFLinear>(factory->createTransformatorTof(0.0, 1.0, 10.0, 2.0, 0.0)));
    EXPECT_TRUE(
        Is<CalibrationTransformatorTOFQuadratic>(factory->createTransformatorTof(0.0, 1.0, 10.0, 2.0, 1e-12)));
    EXPECT_TRUE(Is<CalibrationTransformatorLinear>(factory->createTransformatorLinear(1.0, 2.0)));

    // createConstantsFunctionalIcr is called on the concrete class.
    CalibrationTransformatorFactory concrete;
    // In mode 4 the last two numbers become beta (5) and the high frequency (6), and the third
    // argument becomes the raw mode (3).
    auto ftms04 = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS04>(
        concrete.createConstantsFunctionalIcr(0, 4, 3, true, 99.0, 5.0, 6.0));
    ASSERT_TRUE(ftms04);
    EXPECT_EQ(5.0, ftms04->GetBeta());
    EXPECT_EQ(6.0, ftms04->GetFreqHigh());
    EXPECT_EQ(3, ftms04->GetFTMSRawMode());
    // Mode 6 builds FTMS1356 constants here, although createTransformatorIcr refuses mode 6.
    EXPECT_TRUE(std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS1356>(
        concrete.createConstantsFunctionalIcr(0, 6, 0, false, 1.0, 2.0, 3.0)));

    // Clone returns a distinct object that still builds transformators equal to the original's.
    auto clone = std::dynamic_pointer_cast<ICalibrationTransformatorFactory>(factory->Clone());
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.get(), factory.get());
    EXPECT_TRUE(clone->createTransformatorTof(0.0, 1.0, 10.0, 2.0, 0.0)->IsEqual(
        factory->createTransformatorTof(0.0, 1.0, 10.0, 2.0, 0.0)));
}

// Flight time = index: time delay 0, time base 1 and c1 = 2e9 make the TOF part an identity in time.
constexpr double kDelay = 0.0;
constexpr double kBase = 1.0;
// kC0 and kC1 are passed as the TOF c0 and c1 to every composite builder below.
constexpr double kC0 = 1.0;
constexpr double kC1 = 2.0e9;

/// Counts the number builders the fragment builders reach through the interface, and forwards.
class CountingFactory : public CalibrationTransformatorFactory {
public:
    using CalibrationTransformatorFactory::createTransformatorTof;
    // Counts the call, then forwards unchanged, so the built objects match the base factory's.
    ICalibrationTransformatorPtr createTransformatorTof(double timeDelay, double timeBase, double c0, double c1,
                                                        double c2) const override {
        ++tofCalls;
        return CalibrationTransformatorFactory::createTransformatorTof(timeDelay, timeBase, c0, c1, c2);
    }
    // The HEVA builder is counted the same way; the polynomial builder's counts show whether it
    // goes through this method.
    ICalibrationTransformatorPtr createTransformatorHeva(double timeDelay, double timeBase, double c0, double c1,
                                                         double c2, double parentMass, double time,
                                                         const std::vector<double>& hevaCoefficients,
                                                         double calibrationParentMass, double lowerCalibrationTime,
                                                         double upperCalibrationTime, std::int32_t lowerIndex,
                                                         std::int32_t upperIndex) const override {
        ++hevaCalls;
        return CalibrationTransformatorFactory::createTransformatorHeva(
            timeDelay, timeBase, c0, c1, c2, parentMass, time, hevaCoefficients, calibrationParentMass,
            lowerCalibrationTime, upperCalibrationTime, lowerIndex, upperIndex);
    }
    // Mutable because the counted builders are const; plain ints are enough since each test drives
    // the factory from one thread.
    mutable int tofCalls = 0;
    mutable int hevaCalls = 0;
};

// The factory is taken through the interface, so the virtual call reaches CountingFactory's
// overrides. The fixed parent mass 600, time 5, coefficients and calibration times 10 and 900 are
// what the test below expects to find in the polynomial.
ICalibrationTransformatorPtr Heva(const ICalibrationTransformatorFactory& factory, double c2, std::int32_t lowerIndex,
                                  std::int32_t upperIndex) {
    return factory.createTransformatorHeva(kDelay, kBase, kC0, kC1, c2, 600.0, 5.0, {0.0, 1.0, 0.5}, 500.0, 10.0,
                                           900.0, lowerIndex, upperIndex);
}

TEST(TransformatorFactory, HevaBuilderFillsThePolynomial) {
    CountingFactory factory;
    // Both the pair {0, 0} and {20, 800} must keep the index bounds active for HEVA1. HEVA2 at 570
    // treats {0, 0} differently.
    for (const auto& [lower, upper] : {std::pair{0, 0}, std::pair{20, 800}}) {
        auto heva = std::dynamic_pointer_cast<CalibrationTransformatorHEVA1>(Heva(factory, 0.0, lower, upper));
        ASSERT_TRUE(heva);
        auto polynomial = std::dynamic_pointer_cast<ICalibrationPolynomialHEVA1>(heva->GetPolynomial());
        ASSERT_TRUE(polynomial);
        EXPECT_FALSE(polynomial->GetIgnoreIndexBounds()) << lower << ", " << upper;
        EXPECT_EQ(lower, polynomial->GetMinIndex());
        EXPECT_EQ(upper, polynomial->GetMaxIndex());
        // The single time argument 5.0 fills both the correction time and the HEVA time.
        EXPECT_EQ(5.0, polynomial->GetCorrectionTime());
        EXPECT_EQ(5.0, polynomial->GetHevaTime());
        EXPECT_EQ(600.0, polynomial->GetParentMass());
        EXPECT_EQ(500.0, polynomial->GetCalibrationParentMass());
        EXPECT_EQ((std::vector<double>{0.0, 1.0, 0.5}), polynomial->GetHevaCoefficients());
        // The lower calibration time becomes the polynomial's minimum argument, and the upper one
        // its maximum calibration time.
        EXPECT_EQ(10.0, polynomial->GetMinArg());
        EXPECT_EQ(900.0, polynomial->GetMaxCalibTime());
    }
    // Two builds made two TOF calls, so the HEVA builder makes its TOF part through
    // createTransformatorTof.
    EXPECT_EQ(2, factory.tofCalls);
    // The TOF part is the number builder's: its c2 arrives there.
    auto constants = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTOF1>(
        Heva(factory, 1e-12, 20, 800)->GetFunctionalConstants());
    ASSERT_TRUE(constants);
    EXPECT_EQ(1e-12, constants->GetC2());
}

TEST(TransformatorFactory, PsdBuilderDecoratesTheTofPart) {
    CountingFactory factory;
    // Among the PSD arguments, the integers 3 and 9 become the polynomial's argument bounds as
    // doubles. The first {0, 1} becomes the SPC coefficients.
    auto psd = std::dynamic_pointer_cast<CalibrationTransformatorPSD>(factory.createTransformatorPsd(
        kDelay, kBase, kC0, kC1, 0.0, 1.0, 1.0, 500.0, 500.0, 3, 9, {0.0, 1.0}, {0.0, 0.0}));
    ASSERT_TRUE(psd);
    EXPECT_EQ(1, factory.tofCalls);
    // c2 = 0 makes the wrapped TOF part linear; the call at 526 with c2 = 1e-12 makes it
    // quadratic.
    EXPECT_TRUE(Is<CalibrationTransformatorTOFLinear>(psd->GetTransformator()));
    auto polynomial = std::dynamic_pointer_cast<ICalibrationPolynomialPSDDRIM>(psd->GetPolynomial());
    ASSERT_TRUE(polynomial);
    EXPECT_EQ(3.0, polynomial->GetMinArg());
    EXPECT_EQ(9.0, polynomial->GetMaxArg());
    EXPECT_EQ(500.0, polynomial->GetParentMass());
    EXPECT_EQ((std::vector<double>{0.0, 1.0}), polynomial->GetSPCCoefficients());
    EXPECT_TRUE(Is<CalibrationTransformatorTOFQuadratic>(
        std::dynamic_pointer_cast<CalibrationTransformatorPSD>(
            factory.createTransformatorPsd(kDelay, kBase, kC0, kC1, 1e-12, 1.0, 1.0, 500.0, 500.0, 3, 9, {0.0, 1.0},
                                           {0.0, 0.0}))
            ->GetTransformator()));
}

TEST(TransformatorFactory, PolynomialBuilderIsQpxOverHeva) {
    CountingFactory factory;
    // Both values of the enable flag are built, to show it is passed through unchanged rather than
    // fixed.
    for (const bool enabled : {false, true}) {
        auto qpx = std::dynamic_pointer_cast<ICalibrationTransformatorQPX>(factory.createTransformatorPolynomial(
            kDelay, kBase, kC0, kC1, 0.0, 600.0, 5.0, {0.0, 1.0, 0.5}, 500.0, 10.0, 900.0, 20, 800, {0.0, 1.0, 1e-6},
            0.5, 0.25, 100.0, 3000.0, enabled));
        ASSERT_TRUE(qpx);
        EXPECT_EQ(enabled, qpx->IsEnabled());
        EXPECT_TRUE(Is<CalibrationTransformatorHEVA1>(qpx->GetTransformator()));
        auto polynomial = qpx->GetPolynomial();
        EXPECT_EQ((std::vector<double>{0.0, 1.0, 1e-6}), polynomial->GetCoefficients());
        EXPECT_EQ(0.5, polynomial->GetC0());
        EXPECT_EQ(0.25, polynomial->GetC2());
        EXPECT_EQ(100.0, polynomial->GetMinMass());
        EXPECT_EQ(3000.0, polynomial->GetMaxMass());
    }
    // Each of the two builds made one HEVA call and one TOF call. The polynomial builder reaches
    // TOF only through the HEVA builder, not directly.
    EXPECT_EQ(2, factory.hevaCalls);
    EXPECT_EQ(2, factory.tofCalls);
}

std::shared_ptr<CalibrationTransformatorHEVA2> Heva2(const ICalibrationTransformatorFactory& factory,
                                                     const std::vector<kvra::vlqlegacy::CCalibPolynomial>& parents,
                                                     std::int32_t lowerIndex, std::int32_t upperIndex) {
    // The test reads the four fields back as coefficients, parent mass, minimum argument and
    // maximum argument. So the global polynomial has parent mass 1000 and argument range 0..5000.
    const kvra::vlqlegacy::CCalibPolynomial global{{0.0, 1.0}, 1000.0, 0.0, 5000.0};
    // The arguments after the global polynomial are the VC0 coefficients, interpolation mode 3,
    // measured parent mass 1000 and time 5.0, all checked below.
    return std::dynamic_pointer_cast<CalibrationTransformatorHEVA2>(factory.createTransformatorHeva2(
        kDelay, kBase, kC0, kC1, 0.0, parents, global, {0.0, 0.5}, 3, 1000.0, 5.0, lowerIndex, upperIndex));
}

TEST(TransformatorFactory, Heva2BuilderFillsThePolynomial) {
    CountingFactory factory;
    const std::vector<kvra::vlqlegacy::CCalibPolynomial> parents{{{0.0, 1.0}, 800.0, 10.0, 50.0},
                                                                 {{0.5, 1.0, 1e-3}, 1200.0, 12.0, 60.0}};
    const auto heva2 = Heva2(factory, parents, 0, 0);
    ASSERT_TRUE(heva2);
    EXPECT_EQ(1, factory.tofCalls);
    auto polynomial = std::dynamic_pointer_cast<ICalibrationPolynomialHEVA2>(heva2->GetPolynomial());
    ASSERT_TRUE(polynomial);
    // For HEVA2 the index pair {0, 0} switches the index bounds off, unlike HEVA1.
    EXPECT_TRUE(polynomial->GetIgnoreIndexBounds());
    EXPECT_EQ(5.0, polynomial->GetCorrectionTime());
    EXPECT_EQ(5.0, polynomial->GetHevaTime());
    EXPECT_EQ(3, polynomial->GetInterpolationMode());
    EXPECT_EQ(1000.0, polynomial->GetMeasuredParentMass());
    EXPECT_EQ((std::vector<double>{0.0, 0.5}), polynomial->GetVC0Coefficients());
    // The parent polynomials must come back in count and order, field for field.
    ASSERT_EQ(2u, polynomial->GetParentPolynomials().size());
    for (std::size_t i = 0; i < parents.size(); ++i) {
        const auto& parent = polynomial->GetParentPolynomials()[i];
        EXPECT_EQ(parents[i].coefficients, parent->GetCoefficients()) << i;
        EXPECT_EQ(parents[i].parentMass, parent->GetParentMass()) << i;
        EXPECT_EQ(parents[i].minArg, parent->GetMinArg()) << i;
        EXPECT_EQ(parents[i].maxArg, parent->GetMaxArg()) << i;
    }
    ASSERT_TRUE(polynomial->GetGlobalPolynomial());
    EXPECT_EQ(5000.0, polynomial->GetGlobalPolynomial()->GetMaxArg());

    // A non-zero upper index (5) turns the bounds on again and is kept as the maximum index.
    const auto bounded = Heva2(factory, parents, 0, 5);
    ASSERT_TRUE(bounded);
    auto boundedPolynomial = std::dynamic_pointer_cast<ICalibrationPolynomialHEVA>(bounded->GetPolynomial());
    EXPECT_FALSE(boundedPolynomial->GetIgnoreIndexBounds());
    EXPECT_EQ(5, boundedPolynomial->GetMaxIndex());
}

}  // namespace

}  // namespace transformator_factory_test

// The QPX correction decorator over a linear test transformator (mass = 210 + 20 index, raw = 100 + 10 index).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestCalibrationObjects.h"
#include "calibration/transformation/CalibrationTransformatorBoundsChecker.h"
#include "calibration/transformation/CalibrationTransformatorLinear.h"
#include "calibration/transformation/qpx/CalibrationPolynomialQPX.h"
#include "calibration/transformation/qpx/CalibrationTransformatorQPX.h"
#include "calibration/utilities/CalibrationUtilities.h"
#include "testsupport/ExceptionText.h"
#include "testsupport/VisibleText.h"

namespace calibration_transformator_qpx_test {

namespace {

using kvra::calibration::CloneCast;
using kvra::calibration::CreateCalibrationUtilities;
using kvra::calibration::ICalibrationTransformator;
using kvra::calibration::ICalibrationTransformatorPtr;
using kvra::calibration::ICalibrationTransformatorQPX;
using kvra::calibration::testing::BitEqual;
using kvra::calibration::testing::LinearFunctional;
using kvra::calibration::testing::LinearPhysical;
using kvra::calibration::testing::LoopThreads;
using kvra::calibration::testing::SimpleTransformator;
using kvra::calibration::Transformation::CalibrationPolynomialQPX;
using kvra::calibration::Transformation::CalibrationTransformatorIndexBoundsChecker;
using kvra::calibration::Transformation::CalibrationTransformatorQPX;
using testsupport::messageOf;

// The message of the scalar inversion. The batch forms raise BatchFailed instead, except when they
// run nested inside another loop.
const std::string NotInvertible = "qpx polynomial could not be inverted in a unique way";
const std::string BatchFailed = "a transformation failed, most likely due to bad calibration constants";

// Gives mass = 10 + 2 raw and raw = 100 + 10 index, which is the 210 + 20 index of the header
// comment. For example, index 5 gives raw 150 and mass 310.
std::shared_ptr<SimpleTransformator> Inner()
{
    return std::make_shared<SimpleTransformator>(std::make_shared<LinearFunctional>(10.0, 2.0),
                                                 std::make_shared<LinearPhysical>(100.0, 10.0));
}

// Every test polynomial has the mass range 100 to 3000 and zeros for the two middle arguments.
// Only the coefficients vary.
std::shared_ptr<CalibrationPolynomialQPX> Polynomial(std::vector<double> coefficients)
{
    return std::make_shared<CalibrationPolynomialQPX>(coefficients, 0.0, 0.0, 100.0, 3000.0);
}

// The default argument is evaluated on each call, so each decorator gets its own inner unless a
// test passes one to compare against.
std::shared_ptr<CalibrationTransformatorQPX> Qpx(std::vector<double> coefficients,
                                                 ICalibrationTransformatorPtr inner = Inner())
{
    return std::make_shared<CalibrationTransformatorQPX>(inner, Polynomial(coefficients));
}

TEST(CalibrationTransformatorQPX, DisabledDecoratorConvertsLikeItsInnerTransformator)
{
    const auto inner = Inner();
    const auto qpx = Qpx({0.5, 1e-4, 1e-7}, inner);
    qpx->SetEnabled(false);
    const std::vector<double> masses{150.0, 1000.0, 2999.0, 5000.0};
    const std::vector<double> indices{-2.0, 0.0, 17.25, 300.0};
    const std::vector<int> ints{-3, 0, 5, 140};
    std::vector<double> a;
    std::vector<double> b;
    std::vector<int> ia;
    std::vector<int> ib;
    for (const double m : masses) {
        EXPECT_EQ(qpx->MassToRaw(m), inner->MassToRaw(m));
        EXPECT_EQ(qpx->MassToIndex(m), inner->MassToIndex(m));
        EXPECT_EQ(qpx->MassToDIndex(m), inner->MassToDIndex(m));
        EXPECT_EQ(qpx->RawToMass(m), inner->RawToMass(m));
        EXPECT_EQ(qpx->RawToDIndex(m), inner->RawToDIndex(m));
        EXPECT_EQ(qpx->RawToIndex(m), inner->RawToIndex(m));
        EXPECT_EQ(qpx->PreciseMassToMass(m), m);
        EXPECT_EQ(qpx->MassToPreciseMass(m), m);
        EXPECT_EQ(qpx->IndexWidthToMassWidth(m, 3.0), inner->IndexWidthToMassWidth(m, 3.0));
    }
    for (const double d : indices) {
        EXPECT_EQ(qpx->DIndexToMass(d), inner->DIndexToMass(d));
        EXPECT_EQ(qpx->DIndexToRaw(d), inner->DIndexToRaw(d));
    }
    for (const int i : ints) {
        EXPECT_EQ(qpx->IndexToMass(i), inner->IndexToMass(i));
        EXPECT_EQ(qpx->IndexToRaw(i), inner->IndexToRaw(i));
    }
    // The batch overloads are checked in three forms: into an output vector, from an index range,
    // and in place. Each compares the decorator with the same overload of the inner transformator.
    qpx->MassToRaw(masses, a);
    inner->MassToRaw(masses, b);
    EXPECT_EQ(a, b);
    qpx->RawToMass(masses, a);
    inner->RawToMass(masses, b);
    EXPECT_EQ(a, b);
    qpx->MassToDIndex(masses, a);
    inner->MassToDIndex(masses, b);
    EXPECT_EQ(a, b);
    qpx->DIndexToMass(indices, a);
    inner->DIndexToMass(indices, b);
    EXPECT_EQ(a, b);
    qpx->IndexToMass(-3, 9, a);
    inner->IndexToMass(-3, 9, b);
    EXPECT_EQ(a, b);
    qpx->IndexToMass(ints, a);
    inner->IndexToMass(ints, b);
    EXPECT_EQ(a, b);
    qpx->MassToIndex(masses, ia);
    inner->MassToIndex(masses, ib);
    EXPECT_EQ(ia, ib);
    // Each in-place call starts from an identical copy, because the previous call overwrote a and
    // b.
    a = masses;
    b = masses;
    qpx->MassToRaw(a);
    inner->MassToRaw(b);
    EXPECT_EQ(a, b);
    a = masses;
    b = masses;
    qpx->RawToMass(a);
    inner->RawToMass(b);
    EXPECT_EQ(a, b);
    a = indices;
    b = indices;
    qpx->DIndexToMass(a);
    inner->DIndexToMass(b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qpx->MassWidthToIndexWidth(1000.0, 40.0), inner->MassWidthToIndexWidth(1000.0, 40.0));
}

TEST(CalibrationTransformatorQPX, ConstantShiftAndItsInverse)
{
    // A constant coefficient of 0.5 shifts every mass inside 100 to 3000 by exactly 0.5, and
    // MassToPreciseMass undoes the shift exactly.
    const auto qpx = Qpx({0.5});
    for (const double m : {100.0, 150.25, 1000.0, 2999.0}) {
        EXPECT_EQ(qpx->PreciseMassToMass(m), m + 0.5);
        EXPECT_EQ(qpx->MassToPreciseMass(m + 0.5), m);
    }
    // Through the inner transformator: mass 1000.5 of the inner is precise mass 1000.
    EXPECT_EQ(qpx->MassToRaw(1000.0), Inner()->MassToRaw(1000.5));
    EXPECT_EQ(qpx->RawToMass(Inner()->MassToRaw(1000.5)), 1000.0);
    // Far outside the range F approaches the identity.
    EXPECT_NEAR(qpx->PreciseMassToMass(1e5), 1e5, 1e-9);
    // Just above maxMass the shift lies strictly between 0 and the full 0.5, so the correction
    // fades out rather than stopping at the range edge.
    EXPECT_GT(qpx->PreciseMassToMass(3001.0) - 3001.0, 0.0);
    EXPECT_LT(qpx->PreciseMassToMass(3001.0) - 3001.0, 0.5);
    // NaN passes through the inversion without hanging it.
    EXPECT_TRUE(std::isnan(qpx->MassToPreciseMass(std::numeric_limits<double>::quiet_NaN())));
    // P = 0: the identity, answered by the first guess.
    const auto zero = Qpx({0.0, 0.0});
    EXPECT_EQ(zero->MassToPreciseMass(1234.5), 1234.5);
    EXPECT_EQ(zero->PreciseMassToMass(5000.0), 5000.0);
    // A correction that needs the iteration: P(m) = 1e-4 m^2 / 1000 inverted to 1e-6.
    const auto curved = Qpx({0.0, 0.0, 1e-7});
    const double m = curved->MassToPreciseMass(2000.0);
    EXPECT_NEAR(curved->PreciseMassToMass(m), 2000.0, 1e-6);
}

TEST(CalibrationTransformatorQPX, FailedInversionsAndBatches)
{
    // With a shift of -5, the masses 500 and 600 invert to 505 and 605, but 2999, close to
    // maxMass, has no unique precise mass.
    const auto qpx = Qpx({-5.0});
    EXPECT_EQ(messageOf([&] { qpx->MassToPreciseMass(2999.0); }), NotInvertible);
    EXPECT_THROW(qpx->MassToPreciseMass(2999.0), std::logic_error);
    // RawToMass goes through the same inversion, so it raises the same message as the scalar call.
    EXPECT_EQ(messageOf([&] { qpx->RawToMass(Inner()->MassToRaw(2999.0)); }), NotInvertible);  // slot 19 passes it

    std::vector<double> values{500.0, 2999.0, 600.0};
    // The in-place batch reports the general BatchFailed text. It still writes the elements it
    // converted and leaves the failing one as it was.
    EXPECT_EQ(messageOf([&] { qpx->MassesToPreciseMasses(values); }), BatchFailed);
    EXPECT_EQ(values, (std::vector<double>{505.0, 2999.0, 605.0}));
    std::vector<double> out{7.0};
    // The output form replaces the old content of out and gives it the size of the input. The
    // failing slot holds 0.0.
    EXPECT_THROW(qpx->MassesToPreciseMasses({500.0, 2999.0, 600.0}, out), std::logic_error);
    EXPECT_EQ(out, (std::vector<double>{505.0, 0.0, 605.0}));

    // On a thread of another loop (an element of a batch on two threads) the loop is serial and the element's own
    // error passes.
    std::string inside;
    {
        const LoopThreads two(2);
        // Twice ElementsPerThread elements make the outer loop use both threads. The single 1.0 in
        // the middle is the element that runs the inner batch.
        std::vector<double> outer(2 * kvra::calibration::Functors::ElementsPerThread, 0.0);
        outer[outer.size() / 2] = 1.0;
        kvra::calibration::Functors::BatchTransformation(
            [&](double x) {
                if (x == 1.0) {
                    std::vector<double> serial;
                    inside = messageOf([&] { qpx->MassesToPreciseMasses({500.0, 2999.0, 600.0}, serial); });
                    // Inside the nested loop the serial batch stops at the failing element, so it
                    // holds only the 505 computed before that element.
                    if (serial != std::vector<double>{505.0}) {
                        inside += " (partial result wrong)";
                    }
                }
                return x;
            },
            outer);
    }
    EXPECT_EQ(inside, NotInvertible);

    // Any exception of the scalar operation is flagged, not only logic errors.
    class Throwing : public CalibrationTransformatorQPX {
    public:
        using CalibrationTransformatorQPX::CalibrationTransformatorQPX;
        double PreciseMassToMass(double preciseMass) const override
        {
            if (preciseMass > 2000.0) {
                throw std::runtime_error("broken");
            }
            return CalibrationTransformatorQPX::PreciseMassToMass(preciseMass);
        }
    };
    const auto throwing = std::make_shared<Throwing>(Inner(), Polynomial({0.5}));
    values = {500.0, 2999.0, 600.0};
    EXPECT_EQ(messageOf([&] { throwing->MassesToPreciseMasses(values); }), BatchFailed);
    // 500 and 600 invert to 499.5 and 599.5, and 2999 stays unconverted in place.
    EXPECT_EQ(values, (std::vector<double>{499.5, 2999.0, 599.5}));
    values = {500.0, 2999.0, 600.0};
    // The output form of PreciseMassesToMasses raises its own QPX text, while its in-place form,
    // checked below, raises BatchFailed.
    EXPECT_EQ(messageOf([&] { throwing->PreciseMassesToMasses(values, out); }),
              "QPX transformation failed, most likely due to bad calibration constants");
    EXPECT_EQ(out, (std::vector<double>{500.5, 0.0, 600.5}));
    EXPECT_EQ(messageOf([&] { throwing->PreciseMassesToMasses(values); }), BatchFailed);

    // Out of memory on a thread of the loop is the machine's, not a calibration that failed: it is raised as it is,
    // on one thread and on several.
    class OutOfMemory : public CalibrationTransformatorQPX {
    public:
        using CalibrationTransformatorQPX::CalibrationTransformatorQPX;
        double PreciseMassToMass(double preciseMass) const override
        {
            if (preciseMass > 2000.0) {
                throw std::bad_alloc();
            }
            return CalibrationTransformatorQPX::PreciseMassToMass(preciseMass);
        }
    };
    const auto outOfMemory = std::make_shared<OutOfMemory>(Inner(), Polynomial({0.5}));
    // The two sources give both a small batch and one of SplitAcrossThreads elements, which the
    // four-thread setting spreads over several threads.
    std::vector<double> many(kvra::calibration::testing::SplitAcrossThreads, 500.0);
    many[many.size() / 2] = 2999.0;
    for (const unsigned threads : {1U, 4U}) {
        const LoopThreads loop(threads);
        for (const std::vector<double>& source : {std::vector<double>{500.0, 2999.0, 600.0}, many}) {
            std::vector<double> inPlace = source;
            EXPECT_THROW(outOfMemory->PreciseMassesToMasses(inPlace), std::bad_alloc) << threads;
            EXPECT_THROW(outOfMemory->PreciseMassesToMasses(source, out), std::bad_alloc) << threads;
        }
    }

    // Empty vectors: the destination is cleared, nothing raised.
    qpx->MassesToPreciseMasses({}, out);
    EXPECT_TRUE(out.empty());
    // Source and destination the same vector.
    values = {500.0, 600.0};
    // When the source and destination are the same vector the result is still correct: 500 - 5 =
    // 495 and 600 - 5 = 595.
    qpx->PreciseMassesToMasses(values, values);
    EXPECT_EQ(values, (std::vector<double>{495.0, 595.0}));
}

TEST(CalibrationTransformatorQPX, BatchesAreTheSameForOneAndFourThreads)
{
    const auto qpx = Qpx({0.3, 2e-4, -3e-8});
    std::vector<double> masses;
    for (std::size_t i = 0; i < kvra::calibration::testing::SplitAcrossThreads; ++i) {
        // The masses start at 50, below minMass, so the batch covers both the fade-out zone and
        // the polynomial's range.
        masses.push_back(50.0 + 0.0137 * static_cast<double>(i));
    }
    std::vector<double> scalar;
    for (const double m : masses) {
        scalar.push_back(qpx->MassToPreciseMass(m));
    }
    std::vector<double> results[2];
    int k = 0;
    for (const unsigned threads : {1U, 4U}) {
        const LoopThreads loop(threads);
        qpx->MassesToPreciseMasses(masses, results[k]);
        std::vector<double> inPlace = masses;
        qpx->MassesToPreciseMasses(inPlace);
        // The in-place and output forms agree bit for bit, and both agree with the scalar loop on
        // either thread count. So splitting the work across threads changes no result.
        EXPECT_TRUE(BitEqual(inPlace, results[k]));
        ++k;
    }
    EXPECT_TRUE(BitEqual(results[0], results[1]));
    EXPECT_TRUE(BitEqual(results[0], scalar));
}

TEST(CalibrationTransformatorQPX, ClonesAndRangeWeight)
{
    const auto qpx = Qpx({5.0});
    qpx->SetEnabled(false);
    const auto clone = CloneCast<CalibrationTransformatorQPX>(qpx);
    // Cloning copies the inner transformator rather than sharing it, and the clone still compares
    // equal.
    EXPECT_NE(clone->GetTransformator(), qpx->GetTransformator());
    EXPECT_TRUE(clone->IsEqual(qpx));
    qpx->SetEnabled(true);
    clone->SetEnabled(true);
    // 3004 lies above the range and 50 below it, so the clone also reproduces the fade-out on both
    // sides.
    EXPECT_EQ(clone->PreciseMassToMass(3004.0), qpx->PreciseMassToMass(3004.0));
    EXPECT_EQ(clone->PreciseMassToMass(50.0), qpx->PreciseMassToMass(50.0));

    // Enabled flag and factor take no part in equality; the polynomial and the inner transformator do.
    clone->SetFactor(3.0);
    clone->SetEnabled(false);
    EXPECT_TRUE(qpx->IsEqual(clone));
    EXPECT_FALSE(qpx->IsEqual(Qpx({5.5})));
    EXPECT_FALSE(qpx->IsEqual(Inner()));
    const auto otherInner = std::make_shared<SimpleTransformator>(std::make_shared<LinearFunctional>(10.0, 2.5),
                                                                  std::make_shared<LinearPhysical>(100.0, 10.0));
    EXPECT_FALSE(qpx->IsEqual(Qpx({5.0}, otherInner)));
    const auto checker = std::make_shared<CalibrationTransformatorIndexBoundsChecker>(Inner(), 0.0, 10.0);
    EXPECT_FALSE(qpx->IsEqual(checker));
}

TEST(CalibrationTransformatorQPX, PolynomialHandling)
{
    const auto polynomial = Polynomial({0.5});
    const auto qpx = std::make_shared<CalibrationTransformatorQPX>(Inner(), polynomial);
    polynomial->SetCoefficients({9.0});  // the decorator keeps its own clone
    EXPECT_EQ(qpx->PreciseMassToMass(1000.0), 1000.5);
    EXPECT_EQ(qpx->GetPolynomial()->GetCoefficients(), std::vector<double>{0.5});
    // Each call returns a new clone, so changing the returned polynomial cannot alter the
    // decorator.
    EXPECT_NE(qpx->GetPolynomial(), qpx->GetPolynomial());

    // A polynomial without coefficients removes the correction.
    qpx->SetPolynomial(Polynomial({}));
    // An empty coefficient vector has order -1.
    EXPECT_EQ(qpx->GetPolynomial()->GetOrder(), -1);
    EXPECT_EQ(qpx->PreciseMassToMass(1000.0), 1000.0);
    EXPECT_EQ(qpx->MassToPreciseMass(1000.0), 1000.0);
    EXPECT_EQ(Qpx({})->RawToMass(500.0), Inner()->RawToMass(500.0));

    // An unordered mass range is refused and changes nothing.
    qpx->SetPolynomial(Polynomial({0.25}));
    // The range is given as 3000 to 100, with min above max, which is rejected. A NaN minMass is
    // rejected as well.
    auto reversed = std::make_shared<CalibrationPolynomialQPX>(std::vector<double>{1.0}, 0.0, 0.0, 3000.0, 100.0);
    EXPECT_THROW(qpx->SetPolynomial(reversed), std::invalid_argument);
    reversed->SetMinMass(std::numeric_limits<double>::quiet_NaN());
    EXPECT_THROW(qpx->SetPolynomial(reversed), std::invalid_argument);
    // Both rejected calls left the earlier polynomial, with coefficient 0.25, in place.
    EXPECT_EQ(qpx->PreciseMassToMass(1000.0), 1000.25);
    EXPECT_EQ(qpx->GetPolynomial()->GetCoefficients(), std::vector<double>{0.25});
}

TEST(CalibrationTransformatorQPX, ForwardingIdentityAndDump)
{
    const auto inner = Inner();
    const auto qpx = Qpx({0.5, -0.25}, inner);
    EXPECT_EQ(qpx->GetTransformator(), inner);  // shared, not cloned
    // The calibration mode is passed through to the shared inner transformator.
    qpx->SetCalibMode(3);
    EXPECT_EQ(inner->GetCalibMode(), 3);
    // The type id and string prefix are the ones expected for this decorator over a
    // SimpleTransformator. The prefix is the same text that the data section starts with below.
    EXPECT_EQ(qpx->GetSerializationTypeId(), 4098);
    EXPECT_EQ(qpx->GetStringPrefix(), "V3.0CLinearCalibrationConstants");
    EXPECT_EQ(qpx->GetCalibrationStrategy(), inner->GetCalibrationStrategy());
    EXPECT_EQ(messageOf([&] { qpx->monotonicMassRange(1000.0); }),
              "monotonicMassRange() not yet implemented for this particular transformator.");
    std::string data = "x";
    // The string starts as "x", and the expected result lacks it, so the data section replaces the
    // string and holds only the inner data.
    qpx->SerializeDataToString(data);
    EXPECT_EQ(data, "V3.0CLinearCalibrationConstants data ");
    // Both sides go through Visible, so a difference in whitespace or line breaks shows in the
    // failure output.
    EXPECT_EQ(testsupport::Visible(qpx->ToString()),
              testsupport::Visible("CalibrationTransformatorQPX[ V3.0CLinearCalibrationConstants\n"
                                   "SimpleTransformator\n" +
                                   Polynomial({0.5, -0.25})->ToString() + "] \n"));

    // Utilities find it in a chain and unlink an index checker below it.
    const auto u = CreateCalibrationUtilities();
    // The chain is decorator → checker → inner. Removing the checker returns the top of the chain
    // and links the decorator straight to the checker's inner.
    const auto checker = std::make_shared<CalibrationTransformatorIndexBoundsChecker>(inner, 0.0, 100.0);
    const auto chained = Qpx({0.5}, checker);
    const auto innermost = checker->GetTransformator();
    EXPECT_EQ(u->FindQPXDecorator(ICalibrationTransformatorPtr(chained)), chained);
    EXPECT_EQ(u->RemoveIndexBoundsChecker(chained), chained);
    EXPECT_EQ(chained->GetTransformator(), innermost);
    // Removing the QPX decorator returns what lay below it.
    EXPECT_EQ(u->RemoveQPXDecorator(chained), innermost);
}

TEST(CalibrationTransformatorQPX, DefaultLinearInner)
{
    // With only a polynomial given, the decorator creates a CalibrationTransformatorLinear as its
    // inner.
    const auto qpx = std::make_shared<CalibrationTransformatorQPX>(Polynomial({0.5}));
    const auto inner = qpx->GetTransformator();
    ASSERT_TRUE(std::dynamic_pointer_cast<kvra::calibration::Transformation::CalibrationTransformatorLinear>(inner));
    EXPECT_EQ(qpx->RawToMass(inner->MassToRaw(1000.5)), 1000.0);
    EXPECT_EQ(qpx->GetStringPrefix(), "V3.0CLinearCalibrationConstants");
}

TEST(CalibrationTransformatorQPX, Block)
{
    const auto qpx = Qpx({0.5, -0.25});
    qpx->SetEnabled(false);
    std::vector<unsigned char> blob;
    qpx->SerializeToBlob(blob);
    // The blob holds four leading bytes, then a 40-byte block, then 8 bytes for each of the two
    // coefficients.
    ASSERT_EQ(blob.size(), 4u + 40u + 16u);
    EXPECT_EQ(std::vector<unsigned char>(blob.begin(), blob.begin() + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
    const unsigned char* block = blob.data() + 4;
    double minMass = 0.0;
    // Offsets are taken from the start of the block, after the four leading bytes.
    std::memcpy(&minMass, block + 16, 8);
    EXPECT_EQ(minMass, 100.0);
    EXPECT_EQ(block[32], 0);
    EXPECT_EQ(block[33], 0);
    // Bytes 34 and 35 hold the 16-bit little-endian value 2, matching the two coefficients. Bytes
    // 36 to 39 hold 40, the block's own length.
    EXPECT_EQ(block[34] | (block[35] << 8), 2);
    EXPECT_EQ(block[36] | (block[37] << 8) | (block[38] << 16) | (block[39] << 24), 40);
    double c1 = 0.0;
    // The coefficients follow the block, so the second coefficient, -0.25, sits at block offset
    // 48.
    std::memcpy(&c1, block + 48, 8);
    EXPECT_EQ(c1, -0.25);
    qpx->SetEnabled(true);
    blob.clear();
    qpx->SerializeToBlob(blob);
    EXPECT_EQ(blob[4 + 32], 1);
    blob.clear();
    Qpx({})->SerializeToBlob(blob);
    // Without coefficients only the leading bytes and the block remain: 4 + 40 = 44.
    EXPECT_EQ(blob.size(), 44u);
}

}  // namespace

}  // namespace calibration_transformator_qpx_test

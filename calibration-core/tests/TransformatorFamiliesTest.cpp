// The ion-trap linear and the TOF linear and quadratic transformators on the Transformator template.

#include <gtest/gtest.h>


#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestCalibrationObjects.h"
#include "calibration/MeasurementModeInfo.h"
#include "calibration/constants/corvane/CalibrationConstantsFunctionalCorvane.h"
#include "calibration/constants/corvane/CalibrationConstantsPhysicalCorvane.h"
#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1TemperatureCompensation.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/transformation/CalibrationTransformatorCorvane.h"
#include "calibration/transformation/CalibrationTransformatorTOF.h"
#include "testsupport/VisibleText.h"

namespace kvra::calibration {
namespace transformator_families_test {

using namespace Constants;
using namespace Transformation;
using testsupport::Visible;

// Used below to check that rounding an infinite raw value clamps to INT_MAX.
constexpr double kInf = std::numeric_limits<double>::infinity();

std::shared_ptr<CalibrationTransformatorCorvaneLinear> IonTrap()
{
    // The tests show index 0 at raw 10 and raw rising 0.1 per index. With c0 0.5 and c1 2 that
    // gives mass = 20.5 + 0.2 × index.
    return std::make_shared<CalibrationTransformatorCorvaneLinear>(
        std::make_shared<CalibrationConstantsFunctionalCorvane>(0.5, 2.0, 0.0),
        std::make_shared<CalibrationConstantsPhysicalCorvane>(100.0, 10.0));
}

/// TOF1 constants with computation coefficients c0 and c1 (stored C1 = 1e12 / c1).
ICalibrationConstantsFunctionalPtr Tof1(double c0, double c1, double c2)
{
    // Example: c1 = 4 is stored as 2.5e11, which is what the blob at 800 holds.
    return std::make_shared<CalibrationConstantsFunctionalTOF1>(c0, 1e12 / c1, c2);
}

ICalibrationTransformatorPtr TofLinear(double c0, double c1, double delay = 0.0, double base = 1.0)
{
    return std::make_shared<CalibrationTransformatorTOFLinear>(
        Tof1(c0, c1, 0.0), std::make_shared<CalibrationConstantsPhysicalTOF>(delay, base));
}

ICalibrationTransformatorPtr TofQuadratic(double c0, double c1, double c2, double delay = 0.0, double base = 1.0)
{
    return std::make_shared<CalibrationTransformatorTOFQuadratic>(
        Tof1(c0, c1, c2), std::make_shared<CalibrationConstantsPhysicalTOF>(delay, base));
}

TEST(TransformatorFamiliesTest, IonTrapLinearConvertsBothWays)
{
    const auto t = IonTrap();
    // Mass 20.5 at index 0 is 0.5 + 2 × raw 10.
    EXPECT_EQ(t->IndexToRaw(0), 10.0);
    EXPECT_EQ(t->IndexToMass(0), 20.5);
    EXPECT_EQ(t->IndexToMass(5), 21.5);
    EXPECT_EQ(t->MassToIndex(21.5), 5);
    EXPECT_EQ(t->MassToDIndex(20.5), 0.0);
    EXPECT_EQ(t->MassToRaw(20.5), 10.0);
    EXPECT_EQ(t->GetCalibrationStrategy(), 2);

    // An offset of 2 shifts index 0 to where index 2 was: 20.5 + 0.2 × 2 = 20.9.
    t->SetIndexOffset(2.0);
    EXPECT_DOUBLE_EQ(t->IndexToMass(0), 20.9);
    // Folding the offset into the constants zeroes it without moving any mass.
    t->AssimilateIndexOffset();
    EXPECT_EQ(t->GetIndexOffset(), 0.0);
    EXPECT_DOUBLE_EQ(t->IndexToMass(0), 20.9);
}

TEST(TransformatorFamiliesTest, IonTrapBlockTextAndDump)
{
    const auto t = IonTrap();
    // The blob starts with one byte, to show that serialization appends after existing content.
    // Hence 41 = 1 + 5 × 8 bytes and the read from offset 1.
    std::vector<unsigned char> blob = {0xAA};
    t->SerializeToBlob(blob);
    ASSERT_EQ(blob.size(), 41u);
    EXPECT_EQ(testing::LittleEndianDoubles(blob, 1, 5), (std::vector<double>{0.5, 2.0, 0.0, 100.0, 10.0}));
    EXPECT_EQ(t->GetSerializationTypeId(), 4097);
    EXPECT_EQ(t->GetStringPrefix(), "V3.0CCorvaneCalibrationConstants");

    std::string text;
    t->SerializeDataToString(text);
    const std::string record = "V3.0CCorvaneCalibrationConstants 0.5 2 0 100 10 -1 ";
    // The data text is the record twice plus one space; Visible makes the whitespace comparable.
    EXPECT_EQ(Visible(text), Visible(record + record + " "));
    EXPECT_EQ(Visible(t->ToString()),
              Visible("CalibrationTransformatorCorvaneLinear[ V3.0CCorvaneCalibrationConstants\n"
                      "\tCalibrationConstantsFunctionalCorvane[ c0 = 0.5, c1 = 2, c2 = 0, calibMode = -1] \n"
                      "\tCalibrationConstantsPhysicalCorvane[ measurements per raw mass = 10, begin raw mass = 100] \n"
                      "\tIndex offset[0] ] \n"));

    // Plain linear constants convert, but the ion-trap block needs the ion-trap faces.
    const auto plain = std::make_shared<CalibrationTransformatorCorvaneLinear>(
        std::make_shared<CalibrationConstantsFunctionalLinear>(0.5, 2.0),
        std::make_shared<CalibrationConstantsPhysicalCorvane>(100.0, 10.0));
    EXPECT_EQ(plain->IndexToMass(0), 20.5);
    std::vector<unsigned char> none;
    // The failed serialization throws before writing any byte, so the blob stays empty.
    EXPECT_THROW(plain->SerializeToBlob(none), std::invalid_argument);
    EXPECT_TRUE(none.empty());
    // Without ion-trap constants the dump leaves the functional-constants section out.
    EXPECT_EQ(plain->ToString().find("CalibrationConstantsFunctional"), std::string::npos);
}

TEST(TransformatorFamiliesTest, TofLinearAndQuadraticLaws)
{
    // These values fit raw = c0 + 2s + c2·s·|s|, where s = sign(m)·√|m|. Mass 25 gives 10 + 10 =
    // 20, mass −4 gives 10 − 4 = 6, and raw c0 is mass 0.
    const auto linear = TofLinear(10.0, 4.0);
    EXPECT_EQ(linear->MassToRaw(25.0), 20.0);
    EXPECT_EQ(linear->RawToMass(20.0), 25.0);
    EXPECT_EQ(linear->RawToMass(6.0), -4.0);
    EXPECT_EQ(linear->MassToRaw(-4.0), 6.0);
    EXPECT_EQ(linear->MassToRaw(0.0), 10.0);
    EXPECT_EQ(linear->RawToMass(10.0), 0.0);

    const auto quadratic = TofQuadratic(10.0, 4.0, 0.5);
    // Example: 20 + 0.5 × 25 = 32.5; mass −4 gives 6 − 2 = 4.
    EXPECT_EQ(quadratic->MassToRaw(25.0), 32.5);
    EXPECT_EQ(quadratic->RawToMass(32.5), 25.0);
    EXPECT_EQ(quadratic->MassToRaw(100.0), 80.0);
    EXPECT_EQ(quadratic->MassToRaw(-4.0), 4.0);
    EXPECT_EQ(quadratic->RawToMass(4.0), -4.0);
    EXPECT_EQ(quadratic->RawToMass(10.0), 0.0);

    // With c2 = −1 raw peaks at 1 (s = 1), so RawToMass inverts only up to raw 1. Raw 1.5 above
    // the peak, and raw −2 below the negative branch's reach, have no real root and throw.
    const auto falling = TofQuadratic(0.0, 4.0, -1.0);
    EXPECT_EQ(falling->RawToMass(0.75), 0.25);
    EXPECT_EQ(falling->RawToMass(1.0), 1.0);
    EXPECT_EQ(falling->RawToMass(-1.0), -1.0);
    for (const double raw : {1.5, -2.0}) {
        try {
            falling->RawToMass(raw);
            ADD_FAILURE() << raw;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "complex valued solution in computation due to invalid calibration constants/value range");
        }
    }
    // A negative c1 with raw 10 also has no real solution.
    EXPECT_THROW(TofQuadratic(10.0, -4.0, 0.3)->RawToMass(10.0), std::logic_error);
}

TEST(TransformatorFamiliesTest, TofMonotonicRanges)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    for (const auto& t : {TofLinear(10.0, 4.0), TofQuadratic(10.0, 4.0, 0.5)}) {
        // Both increasing laws cover every mass from 0 upwards, whatever m0; a negative m0 is
        // refused.
        EXPECT_EQ(t->monotonicMassRange(500.0), std::make_pair(0.0, kInfinity));
        EXPECT_EQ(t->usableMassRange(500.0, 123.0), std::make_pair(0.0, kInfinity));
        try {
            t->monotonicMassRange(-1.0);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Mass->time mapping not defined for specified value of 'm0'");
        }
    }
    const auto falling = TofQuadratic(10.0, 4.0, -0.5);  // turning point at sqrt(m) = 2
    // With c2 = −0.5 raw stops rising at √m = 2, so the range ends at mass 4.
    const auto range = falling->monotonicMassRange(1.0);
    EXPECT_EQ(range.first, 0.0);
    EXPECT_NEAR(range.second, 4.0, 1e-9);
    try {
        // m0 = 9 (√m = 3) lies past the turn.
        falling->monotonicMassRange(9.0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Polynomial not strictly monotonously increasing at x0.");
    }
    // Linear-law constants give a TOF transformator no TOF coefficients to bound, and the call
    // throws invalid_argument.
    const auto linearLaw = std::make_shared<CalibrationTransformatorTOFLinear>(
        std::make_shared<CalibrationConstantsFunctionalLinear>(0.0, 1.0),
        std::make_shared<CalibrationConstantsPhysicalTOF>());
    EXPECT_THROW(linearLaw->monotonicMassRange(1.0), std::invalid_argument);
}

TEST(TransformatorFamiliesTest, IndexRoundingIsDefinedForEveryValue)
{
    const auto t = TofLinear(0.0, 1.0, 0.0, 1.0);
    t->SetIndexOffset(0.0);
    struct Case {
        double raw;
        int index;
    };
    // The finite cases fit truncating raw + 0.5 toward zero: 2.5 gives 3, −0.7 gives 0, −1.6 gives
    // −1. NaN and values beyond int clamp to INT_MIN or INT_MAX.
    const Case cases[] = {{2.4, 2},
                          {2.5, 3},
                          {-0.7, 0},
                          {-1.6, -1},
                          {std::nan(""), std::numeric_limits<int>::min()},
                          {1e10, std::numeric_limits<int>::max()},
                          {-1e10, std::numeric_limits<int>::min()},
                          {kInf, std::numeric_limits<int>::max()}};
    for (const auto& c : cases) {
        EXPECT_EQ(t->RawToIndex(c.raw), c.index) << c.raw;
        EXPECT_EQ(ToIntegerIndex(c.raw), c.index) << c.raw;
    }
    const auto shifted = TofLinear(0.0, 1.0, 0.0, 1.0);
    shifted->SetIndexOffset(0.5);
    // With delay 0 and base 1, fractional index 2 plus offset 0.5 lands on raw 2.5.
    EXPECT_EQ(shifted->DIndexToMass(2.0), shifted->RawToMass(2.5));
}

TEST(TransformatorFamiliesTest, TofTypeIdsAndBlocks)
{
    const auto plain = TofLinear(10.0, 4.0, 2.0, 0.5);
    EXPECT_EQ(std::dynamic_pointer_cast<ICalibrationSerializationTransformators>(plain)->GetSerializationTypeId(), 1);
    std::vector<unsigned char> blob;
    std::dynamic_pointer_cast<ICalibrationSerializationTransformators>(plain)->SerializeToBlob(blob);
    ASSERT_EQ(blob.size(), 40u);
    // Five doubles in order: delay 2, base 0.5, c0 10, stored C1 2.5e11, c2 0.
    EXPECT_EQ(testing::LittleEndianDoubles(blob, 0, 5), (std::vector<double>{2.0, 0.5, 10.0, 2.5e11, 0.0}));

    const auto withMode = TofLinear(10.0, 4.0);
    // Adding mode info changes the type id from 1 to 4 and appends four bytes. They come out as 1,
    // 2, 4, 3 for the arguments 2, 1, 3, 4.
    withMode->SetMeasurementModeInfo(std::make_shared<MeasurementModeInfo>(2, 1, 3, 4));
    const auto serial = std::dynamic_pointer_cast<ICalibrationSerializationTransformators>(withMode);
    EXPECT_EQ(serial->GetSerializationTypeId(), 4);
    blob.clear();
    serial->SerializeToBlob(blob);
    ASSERT_EQ(blob.size(), 44u);
    EXPECT_EQ((std::vector<unsigned char>(blob.end() - 4, blob.end())), (std::vector<unsigned char>{1, 2, 4, 3}));

    const auto compensated = std::make_shared<CalibrationTransformatorTOFQuadratic>(
        std::make_shared<CalibrationConstantsFunctionalTOF1TemperatureCompensation>(
            10.0, 2.5e11, 0.5, std::vector<double>{25.0}, std::vector<double>{3.0}, 3),
        std::make_shared<CalibrationConstantsPhysicalTOF>(0.0, 1.0));
    // Temperature-compensated constants switch the type id to 3 and the strategy to 9. Their block
    // holds one flag byte at 40 and the reference value 25 at 44.
    EXPECT_EQ(compensated->GetSerializationTypeId(), 3);
    EXPECT_EQ(compensated->GetCalibrationStrategy(), 9);
    blob.clear();
    compensated->SerializeToBlob(blob);
    ASSERT_EQ(blob.size(), 52u);
    EXPECT_EQ(blob[40], 1);
    EXPECT_EQ(testing::LittleEndianDoubles(blob, 44, 1), std::vector<double>{25.0});

    compensated->SetMeasurementModeInfo(std::make_shared<MeasurementModeInfo>(2, 1, 3, 4));
    // With mode info as well, the id becomes 2 and the block 64 bytes, with 25 and 3 at offset 48.
    EXPECT_EQ(compensated->GetSerializationTypeId(), 2);
    blob.clear();
    compensated->SerializeToBlob(blob);
    ASSERT_EQ(blob.size(), 64u);
    EXPECT_EQ(testing::LittleEndianDoubles(blob, 48, 2), (std::vector<double>{25.0, 3.0}));
}

TEST(TransformatorFamiliesTest, TofDataTextAndDump)
{
    // 1e12 / 1.25 is stored back as C1 = 1.25, the fourth number of the record.
    const auto t = std::dynamic_pointer_cast<CalibrationTransformatorTOFLinear>(TofLinear(250.0, 1e12 / 1.25e-0));
    std::string text;
    t->SerializeDataToString(text);
    const std::string record = "V3.0CTOFCalibrationConstants 0 1 250 1.25 0 -1 ";
    EXPECT_EQ(Visible(text), Visible(record + record + " "));
    const std::string dump = t->ToString();
    // 21 is the length of the closing offset text, so the dump must end with it exactly.
    EXPECT_EQ(dump.rfind("\tIndex offset[0] \n\t]\n"), dump.size() - 21);
    EXPECT_EQ(dump.rfind("CalibrationTransformatorTOFLinear[ V3.0CTOFCalibrationConstants\n", 0), 0u);
}

TEST(TransformatorFamiliesTest, TemplateCloneEqualityAndMissingConstants)
{
    const auto t = IonTrap();
    const auto clone = CloneCast<ICalibrationTransformator>(t);
    // Equality ignores the index offset, and setting it on the clone leaves the original's at 0.
    EXPECT_TRUE(t->IsEqual(clone));
    clone->SetIndexOffset(3.0);
    EXPECT_TRUE(t->IsEqual(clone));
    EXPECT_EQ(t->GetIndexOffset(), 0.0);
    clone->SetFunctionalConstants(std::make_shared<CalibrationConstantsFunctionalCorvane>(0.5, 2.5));
    // New constants on the clone break equality but leave the original's masses unchanged, so the
    // clone owns its own constants.
    EXPECT_FALSE(t->IsEqual(clone));
    EXPECT_EQ(t->IndexToMass(0), 20.5);
    EXPECT_FALSE(TofLinear(0.0, 1.0)->IsEqual(TofQuadratic(0.0, 1.0, 0.0)));

    // Changing the returned constants leaves the transformator's mode at −1, so the getter hands
    // out a copy.
    auto changed = t->GetFunctionalConstants();
    changed->SetCalibMode(5);
    EXPECT_EQ(t->GetCalibMode(), -1);

    t->SetMeasurementModeInfo(std::make_shared<MeasurementModeInfo>());
    ASSERT_NE(t->GetMeasurementModeInfo(), nullptr);
    t->SetMeasurementModeInfo(nullptr);
    EXPECT_EQ(t->GetMeasurementModeInfo(), nullptr);

    // Without constants RawToMass yields 0, while the calls that need constants throw
    // invalid_argument. Such an object is not even equal to itself.
    const auto empty = std::make_shared<CalibrationTransformatorCorvaneLinear>(nullptr, nullptr);
    EXPECT_EQ(empty->RawToMass(5.0), 0.0);
    EXPECT_THROW(empty->GetCalibrationStrategy(), std::invalid_argument);
    EXPECT_THROW(empty->GetCalibMode(), std::invalid_argument);
    EXPECT_THROW(empty->SetCalibMode(1), std::invalid_argument);
    EXPECT_THROW(empty->AdjustRawRange(1.0, 2.0), std::invalid_argument);
    EXPECT_THROW(empty->AssimilateIndexOffset(), std::invalid_argument);
    std::string text;
    EXPECT_THROW(empty->SerializeDataToString(text), std::invalid_argument);
    EXPECT_FALSE(empty->IsEqual(empty));

    // Constants without the law's face are refused; the previous coefficients stay.
    const auto tof = TofQuadratic(10.0, 4.0, 0.5);
    EXPECT_THROW(tof->SetFunctionalConstants(std::make_shared<CalibrationConstantsFunctionalLinear>()),
                 std::invalid_argument);
    EXPECT_EQ(tof->MassToRaw(25.0), 32.5);
    // Null setters leave the previous constants in place: raw still equals the fractional index,
    // so mass 25 still maps to 32.5.
    tof->SetPhysicalConstants(nullptr);
    tof->SetFunctionalConstants(nullptr);
    EXPECT_EQ(tof->MassToDIndex(25.0), 32.5);
}

TEST(TransformatorFamiliesTest, WidthConversions)
{
    const auto t = IonTrap();  // m = 0.2 * index + 20.5
    // Example: 2 indices × 0.2 mass per index = 0.4.
    EXPECT_NEAR(t->IndexWidthToMassWidth(21.5, 2.0), 0.4, 1e-12);
    // Near index 0 the window starts at index 0 instead of shrinking.
    EXPECT_NEAR(t->IndexWidthToMassWidth(20.5, 2.0), 0.4, 1e-12);
    EXPECT_NEAR(t->IndexWidthToMassWidth(20.5, 4.0), 0.8, 1e-12);
    EXPECT_NEAR(t->MassWidthToIndexWidth(21.5, 0.4), 2.0, 1e-12);
    // A mass window reaching below index 0 starts at the mass of index 0.
    EXPECT_NEAR(t->MassWidthToIndexWidth(20.5, 0.8), 4.0, 1e-12);
}

TEST(TransformatorFamiliesTest, VectorsEqualScalarsForOneAndFourThreads)
{
    const auto t = TofQuadratic(10.0, 4.0, 0.5, 3.0, 0.25);
    // The array is long enough for the loop to split across threads, so the four-thread pass
    // really runs in parallel.
    const std::size_t n = testing::SplitAcrossThreads;
    std::vector<double> raws(n);
    std::vector<int> indices(n);
    for (std::size_t i = 0; i < n; ++i) {
        raws[i] = 10.0 + 370.0 * static_cast<double>(i) / static_cast<double>(n);
        indices[i] = static_cast<int>(i);
    }
    std::vector<std::vector<double>> masses;
    for (const unsigned threads : {1U, 4U}) {
        const testing::LoopThreads loop(threads);
        std::vector<double> byRaw;
        std::vector<double> byIndex;
        std::vector<double> byRange;
        std::vector<int> back;
        t->RawToMass(raws, byRaw);
        t->IndexToMass(indices, byIndex);
        t->IndexToMass(0, static_cast<int>(n) - 1, byRange);
        t->MassToIndex(byIndex, back);
        for (std::size_t i = 0; i < raws.size(); ++i) {
            const double scalar = t->RawToMass(raws[i]);
            // memcmp demands the same bits, stricter than ==, which would pass −0 against +0 and
            // fail on NaN.
            ASSERT_EQ(std::memcmp(&byRaw[i], &scalar, sizeof(double)), 0) << i;
            ASSERT_EQ(byIndex[i], t->IndexToMass(indices[i])) << i;
            ASSERT_EQ(back[i], indices[i]) << i;
        }
        // The inclusive range 0..n−1 must give the same masses as the explicit index list.
        EXPECT_EQ(byIndex, byRange);
        masses.push_back(byRaw);
    }
    EXPECT_TRUE(testing::BitEqual(masses[0], masses[1]));
}

TEST(TransformatorFamiliesTest, BatchFailureTextFromTheQuadraticRoot)
{
    const auto t = TofQuadratic(0.0, 4.0, -1.0);
    // Raw 0.75 converts and raw 1.5 lies past the peak of this falling law; the helper checks how
    // batches of each size report that.
    testing::ExpectRawToMassFailureBySize(*t, 0.75, 1.5);
    std::vector<double> masses;
    // A range whose last index is below the first is refused before any output.
    EXPECT_THROW(t->IndexToMass(4, 4 - 1, masses), std::invalid_argument);
}

}  // namespace transformator_families_test
}  // namespace kvra::calibration

// TOF2 linear and quadratic, ion-trap quadratic and linear transformators, and the TOF2 and linear blocks.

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
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2TemperatureCompensation.h"
#include "calibration/transformation/CalibrationTransformatorCorvane.h"
#include "calibration/transformation/CalibrationTransformatorLinear.h"
#include "calibration/transformation/tof2/CalibrationTransformatorTOF2.h"
#include "testsupport/VisibleText.h"

namespace kvra::calibration {
namespace tof2_and_linear_transformators_test {

using namespace Constants;
using namespace Transformation;
using testsupport::Visible;

// Upper end of an unbounded monotonic mass range.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Message expected when a raw or mass value has no real solution under the given constants.
const char* const kComplex = "complex valued solution in computation due to invalid calibration constants/value range";

/// t0 = 10, k = 4 (stored c1 = 2.5e11).
std::shared_ptr<CalibrationConstantsFunctionalTOF2> Tof2(double c2, double dm)
{
    // Only c2 and the mass shift dm vary between tests; the fourth coefficient is always 0.
    return std::make_shared<CalibrationConstantsFunctionalTOF2>(10.0, 2.5e11, c2, 0.0, dm);
}

template <class T>
std::shared_ptr<T> Make(const ICalibrationConstantsFunctionalPtr& functional)
{
    // Every transformator built here gets default TOF physical constants.
    return std::make_shared<T>(functional, std::make_shared<CalibrationConstantsPhysicalTOF>());
}

std::uint32_t U32(const std::vector<unsigned char>& bytes, std::size_t at)
{
    // Assembles a little-endian unsigned 32-bit value; the bytes 02 00 00 00 read as 2. Needs at +
    // 3 to lie inside bytes.
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

TEST(Tof2AndLinearTransformatorsTest, Tof2LinearShiftsTheMass)
{
    const auto plain = Make<CalibrationTransformatorTOF2Linear>(Tof2(0.0, 0.0));
    EXPECT_EQ(plain->MassToRaw(25.0), 20.0);
    EXPECT_EQ(plain->RawToMass(20.0), 25.0);
    const auto shifted = Make<CalibrationTransformatorTOF2Linear>(Tof2(0.0, 0.5));
    // A shift of 0.5 lowers the mass at the same raw value by 0.5 (25 becomes 24.5), and the
    // inverse undoes it.
    EXPECT_EQ(shifted->RawToMass(20.0), 24.5);
    EXPECT_EQ(shifted->MassToRaw(24.5), 20.0);
    EXPECT_EQ(shifted->MassToRaw(-4.5), 6.0);
    EXPECT_EQ(shifted->RawToMass(6.0), -4.5);
    // At raw 10 the mass is -dm.
    EXPECT_EQ(shifted->MassToRaw(-0.5), 10.0);
    EXPECT_EQ(shifted->GetCalibrationStrategy(), 12);

    const auto range = Make<CalibrationTransformatorTOF2Linear>(Tof2(0.0, 2.0));
    // The range starts at -dm (here -2) and is unbounded above, whatever the given mass. Mass -1
    // still lies in it, and -3, below -2, is rejected.
    EXPECT_EQ(range->monotonicMassRange(500.0), std::make_pair(-2.0, kInf));
    EXPECT_EQ(range->monotonicMassRange(-1.0), std::make_pair(-2.0, kInf));
    EXPECT_EQ(range->usableMassRange(500.0, 7.0), std::make_pair(-2.0, kInf));
    try {
        range->monotonicMassRange(-3.0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Mass->time mapping not defined for specified value of 'm0'");
    }
}

TEST(Tof2AndLinearTransformatorsTest, Tof2QuadraticStableRoot)
{
    const auto rising = Make<CalibrationTransformatorTOF2Quadratic>(Tof2(1.0, 0.0));
    EXPECT_EQ(rising->MassToRaw(9.0), 25.0);
    EXPECT_EQ(rising->RawToMass(25.0), 9.0);
    // A negative mass maps to a raw value below 10.
    EXPECT_EQ(rising->MassToRaw(-1.0), 7.0);
    EXPECT_EQ(rising->RawToMass(7.0), -1.0);
    const auto shifted = Make<CalibrationTransformatorTOF2Quadratic>(Tof2(1.0, 0.5));
    EXPECT_EQ(shifted->MassToRaw(8.5), 25.0);
    EXPECT_EQ(shifted->RawToMass(25.0), 8.5);
    EXPECT_EQ(shifted->RawToMass(10.0), -0.5);

    const auto falling = Make<CalibrationTransformatorTOF2Quadratic>(Tof2(-1.0, 0.0));
    EXPECT_EQ(falling->RawToMass(11.0), 1.0);
    EXPECT_EQ(falling->RawToMass(9.0), -1.0);
    // With c2 = -1 the raw values 9 and 11 are valid, while 8 and 12 have no real solution.
    for (const double raw : {12.0, 8.0}) {
        try {
            falling->RawToMass(raw);
            ADD_FAILURE() << raw;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), kComplex);
        }
    }
    // This round trip does not return the mass 3: the inverse yields 7 - 4 * sqrt(3).
    const double t3 = falling->MassToRaw(3.0);
    EXPECT_NEAR(t3, 7.0 + 2.0 * std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(falling->RawToMass(t3), 7.0 - 4.0 * std::sqrt(3.0), 1e-12);

    // 11 converts and 12 fails, so the serial and parallel failure paths can be told apart.
    testing::ExpectRawToMassFailureBySize(*falling, 11.0, 12.0);
    const auto range = Make<CalibrationTransformatorTOF2Quadratic>(Tof2(1.0, 2.0));
    EXPECT_EQ(range->monotonicMassRange(500.0), std::make_pair(-2.0, kInf));
    EXPECT_THROW(range->monotonicMassRange(-3.0), std::runtime_error);
    // The quadratic transformator rejects linear functional constants.
    EXPECT_THROW(rising->SetFunctionalConstants(std::make_shared<CalibrationConstantsFunctionalLinear>()),
                 std::invalid_argument);
}

TEST(Tof2AndLinearTransformatorsTest, Tof2IdentityTextAndBlocks)
{
    const auto t = Make<CalibrationTransformatorTOF2Linear>(Tof2(0.0, 0.5));
    // Type id 9 without mode info; setting the mode info below turns it into 11.
    EXPECT_EQ(t->GetSerializationTypeId(), 9);
    EXPECT_EQ(t->GetStringPrefix(), "V1.0CTOF2CalibrationConstants");
    std::string text;
    t->SerializeDataToString(text);
    const std::string record = "V1.0CTOF2CalibrationConstants 0 1 10 250000000000 0 0 0.5 -1 ";
    // The record appears twice and is followed by one extra space.
    EXPECT_EQ(Visible(text), Visible(record + record + " "));
    EXPECT_EQ(t->ToString().rfind("CalibrationTransformatorTOF2Linear[ V1.0CTOF2CalibrationConstants\n", 0), 0u);

    std::vector<unsigned char> blob;
    t->SerializeToBlob(blob);
    ASSERT_EQ(blob.size(), 56u);
    // 56 bytes are seven doubles, starting with 0 and 1 and ending with dm = 0.5.
    EXPECT_EQ(testing::LittleEndianDoubles(blob, 0, 7), (std::vector<double>{0.0, 1.0, 10.0, 2.5e11, 0.0, 0.0, 0.5}));

    t->SetMeasurementModeInfo(std::make_shared<MeasurementModeInfo>(2, 1, 3, 4));
    EXPECT_EQ(t->GetSerializationTypeId(), 11);
    blob.clear();
    t->SerializeToBlob(blob);
    ASSERT_EQ(blob.size(), 60u);
    // The mode info adds four bytes whose order differs from the order of the constructor
    // arguments.
    EXPECT_EQ((std::vector<unsigned char>(blob.end() - 4, blob.end())), (std::vector<unsigned char>{1, 2, 4, 3}));

    const auto compensated = Make<CalibrationTransformatorTOF2Quadratic>(
        std::make_shared<CalibrationConstantsFunctionalTOF2TemperatureCompensation>());
    EXPECT_EQ(compensated->GetSerializationTypeId(), 10);
    EXPECT_EQ(compensated->GetCalibrationStrategy(), 13);
    blob.clear();
    compensated->SerializeToBlob(blob);
    ASSERT_EQ(blob.size(), 68u);
    EXPECT_EQ(U32(blob, 60), 0u);
    // The default compensated constants write 68 bytes, with 2 at byte 56 and 0 at byte 60.
    EXPECT_EQ(U32(blob, 56), 2u);

    const auto reference = Make<CalibrationTransformatorTOF2Quadratic>(
        std::make_shared<CalibrationConstantsFunctionalTOF2TemperatureCompensation>(
            10.0, 2.5e11, 1.0, 0.0, 0.0, std::vector<double>{20.0, 21.0}, std::vector<double>{1.5}, 3));
    reference->SetMeasurementModeInfo(std::make_shared<MeasurementModeInfo>(2, 1, 3, 4));
    EXPECT_EQ(reference->GetSerializationTypeId(), 12);
    blob.clear();
    reference->SerializeToBlob(blob);
    ASSERT_EQ(blob.size(), 104u);
    // The doubles lie at 80, 88 and 96, so the values at bytes 68 and 72 match the positions of
    // the first list (20, 21) and of the 1.5; 104 = 96 + 8.
    EXPECT_EQ(U32(blob, 68), 80u);
    EXPECT_EQ(U32(blob, 72), 96u);
    EXPECT_EQ(blob[76], 2);
    EXPECT_EQ(blob[78], 1);
    EXPECT_EQ(U32(blob, 64), 1u);
    EXPECT_EQ(testing::LittleEndianDoubles(blob, 80, 3), (std::vector<double>{20.0, 21.0, 1.5}));

    const auto noPhysical = std::make_shared<CalibrationTransformatorTOF2Linear>(Tof2(0.0, 0.0), nullptr);
    text.clear();
    // Text serialization needs physical constants.
    EXPECT_THROW(noPhysical->SerializeDataToString(text), std::invalid_argument);
}

TEST(Tof2AndLinearTransformatorsTest, IonTrapQuadratic)
{
    const auto t = std::make_shared<CalibrationTransformatorCorvaneQuadratic>(
        std::make_shared<CalibrationConstantsFunctionalCorvane>(1.0, 2.0, 0.5),
        std::make_shared<CalibrationConstantsPhysicalCorvane>());
    // The expected values fit mass = 1 + 2r + 0.5r²: raw 2 gives 1 + 4 + 2 = 7, and raw -2 gives
    // the lowest mass, -1.
    EXPECT_EQ(t->RawToMass(2.0), 7.0);
    EXPECT_EQ(t->MassToRaw(7.0), 2.0);
    EXPECT_EQ(t->MassToRaw(1.0), 0.0);
    // Mass -5 lies below that minimum and still yields the raw value -2 at the minimum.
    EXPECT_EQ(t->MassToRaw(-5.0), -2.0);
    EXPECT_EQ(t->RawToMass(-2.0), -1.0);
    EXPECT_THROW(t->monotonicMassRange(500.0), std::runtime_error);

    const auto falling = std::make_shared<CalibrationTransformatorCorvaneQuadratic>(
        std::make_shared<CalibrationConstantsFunctionalCorvane>(0.0, 1.0, -0.25),
        std::make_shared<CalibrationConstantsPhysicalCorvane>());
    // Here the values fit mass = r - 0.25r², which peaks at mass 1 for raw 2; 0.75 gives the root
    // 1, not 3.
    EXPECT_EQ(falling->MassToRaw(0.75), 1.0);
    EXPECT_EQ(falling->MassToRaw(1.0), 2.0);
    EXPECT_THROW(falling->MassToRaw(2.0), std::logic_error);
    EXPECT_THROW(falling->MassToRaw(-2.0), std::logic_error);

    auto functional = std::make_shared<CalibrationConstantsFunctionalCorvane>(1.0, 2.0, 0.5);
    functional->SetCalibMode(3);
    t->SetFunctionalConstants(functional);
    std::string text;
    t->SerializeDataToString(text);
    // The calib mode 3 set above appears as the last number of the record.
    const std::string record = "V3.0CCorvaneCalibrationConstants 1 2 0.5 0 1 3 ";
    EXPECT_EQ(Visible(text), Visible(record + record + " "));
    EXPECT_EQ(t->GetSerializationTypeId(), 4097);
    EXPECT_TRUE(t->ToString().ends_with("\tIndex offset[0] ] \n")) << Visible(t->ToString());
}

TEST(Tof2AndLinearTransformatorsTest, Linear)
{
    const auto fresh = std::make_shared<CalibrationTransformatorLinear>();
    // A default transformator maps index to mass one to one, and MassToIndex takes 6.5 to 7.
    EXPECT_EQ(fresh->IndexToMass(7), 7.0);
    EXPECT_EQ(fresh->MassToIndex(6.5), 7);
    fresh->SetIndexOffset(3.0);
    // Offset 3 moves index 7 to mass 10.
    EXPECT_EQ(fresh->IndexToMass(7), 10.0);
    EXPECT_EQ(fresh->GetCalibrationStrategy(), 4);

    const auto t = std::make_shared<CalibrationTransformatorLinear>(
        std::make_shared<CalibrationConstantsFunctionalLinear>(1.0, 0.5),
        std::make_shared<testing::LinearPhysical>(100.0, 2.0));
    // raw = 100 + 2 * 10 = 120 and mass = 1 + 0.5 * 120 = 61.
    EXPECT_EQ(t->IndexToRaw(10), 120.0);
    EXPECT_EQ(t->IndexToMass(10), 61.0);
    EXPECT_EQ(t->MassToRaw(61.0), 120.0);
    EXPECT_EQ(t->MassToIndex(61.0), 10);
    // (121 - 100) / 2 = 10.5 gives 11, and (120.9 - 100) / 2 = 10.45 gives 10.
    EXPECT_EQ(t->RawToIndex(121.0), 11);
    EXPECT_EQ(t->RawToIndex(120.9), 10);
    std::vector<unsigned char> blob;
    t->SerializeToBlob(blob);
    // 16 bytes hold only c0 and c1; the physical constants are not written.
    ASSERT_EQ(blob.size(), 16u);
    EXPECT_EQ(testing::LittleEndianDoubles(blob, 0, 2), (std::vector<double>{1.0, 0.5}));
    EXPECT_EQ(t->GetSerializationTypeId(), 4098);
    std::string text;
    t->SerializeDataToString(text);
    EXPECT_EQ(Visible(text), Visible("V3.0CLinearCalibrationConstants 1 0.5 -1 V3.0CLinearCalibrationConstants 1 0.5 "
                                     "-1  "));
    // Equal constants are not enough: a transformator of another type compares unequal.
    EXPECT_FALSE(t->IsEqual(std::make_shared<CalibrationTransformatorCorvaneLinear>(
        std::make_shared<CalibrationConstantsFunctionalLinear>(1.0, 0.5),
        std::make_shared<testing::LinearPhysical>(100.0, 2.0))));

    const auto trap = std::make_shared<CalibrationTransformatorLinear>(
        std::make_shared<CalibrationConstantsFunctionalCorvane>(1.0, 0.5), std::make_shared<testing::LinearPhysical>(0.0, 1.0));
    blob.clear();
    try {
        trap->SerializeToBlob(blob);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "kvra::calibration::PXVConversionUtil::MapPXV2TQF(LINEARCalibrationBlock& constantsTQF, "
                               "ICalibrationTransformatorConstPtr transformer): transformer->GetFunctionalConstants() is "
                               "not a linear transformator");
    }
    // The failed serialization leaves the blob empty.
    EXPECT_TRUE(blob.empty());
    // The fresh transformator's text ends with the offset 3 set above.
    EXPECT_TRUE(fresh->ToString().ends_with("\tIndex offset[3] \n\t]\n")) << Visible(fresh->ToString());
}

}  // namespace tof2_and_linear_transformators_test
}  // namespace kvra::calibration

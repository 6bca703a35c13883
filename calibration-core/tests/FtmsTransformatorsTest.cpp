// FTMS04 and quadratic FTMS transformators, the quadratic-tilt solver and the legacy FTMS block.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestCalibrationObjects.h"
#include "calibration/MeasurementModeInfo.h"
#include "calibration/constants/ftms/CalibrationConstantsFunctionalFTMS.h"
#include "calibration/constants/ftms/CalibrationConstantsPhysicalFTMS.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/transformation/SerializePraefixAndConstants.h"
#include "calibration/transformation/ftms/CalibrationTransformatorFTMS.h"
#include "testsupport/ExceptionText.h"
#include "ztl/LittleEndian.h"

namespace kvra::calibration {
namespace ftms_transformators_test {

using namespace Constants;
using namespace Transformation;
using testsupport::messageOf;
using Threads = kvra::calibration::testing::LoopThreads;

// Tests the FTMS04 and quadratic FTMS15 transformators, which map between mass, raw frequency and
// spectrum index, along with the quadratic-tilt solver and the text and binary forms the
// transformators write. Physical builds the frequency grid and Ftms04 or Ftms15 pairs it with
// functional constants into a transformator. Field reads little-endian values back out of a
// serialized block. Mass maps to raw through the functional law, and raw maps to index through the
// grid, whose start is freq low plus width and whose step is negative; indices outside the grid
// are clamped to its ends. Several tests run under LoopThreads to compare single- and
// multi-threaded batch results and error messages.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Leaves the raw mode at its default, so the grid starts at freq low + freq width.
std::shared_ptr<CalibrationConstantsPhysicalFTMS> Physical(int size, int mode, double freqLow, double freqWidth)
{
    auto physical = std::make_shared<CalibrationConstantsPhysicalFTMS>();
    physical->SetSize(size);
    physical->SetCalibMode(mode);
    physical->SetFreqLow(freqLow);
    physical->SetFreqWidth(freqWidth);
    return physical;
}

/// c0 = 0, c1 = 1e8 (beta 0, freq high 1e8); N = 1000 over [1e4, 1e4 + 9e5].
std::shared_ptr<CalibrationTransformatorFTMS04> Ftms04(int mode = 0)
{
    // The same mode goes to both constant sets. The grid start is 1e4 + 9e5 = 9.1e5 and the step
    // is -9e5 / 999.
    return std::make_shared<CalibrationTransformatorFTMS04>(
        std::make_shared<CalibrationConstantsFunctionalFTMS04>(0.0, 1.0e8, mode), Physical(1000, mode, 1.0e4, 9.0e5));
}

std::shared_ptr<CalibrationTransformatorFTMS15> Ftms15(double c0, double c1, double c2, int mode = 1, int size = 1000)
{
    // Parameters follow the law f = c0 + c1 x + c2 x^2 in inverse mass x, while the FTMS1356
    // constructor takes them as (c2, c0, c1). For example, Ftms15(0, 2, 1) gives MassToRaw(1) = 3.
    // The grid spans [1, 10].
    return std::make_shared<CalibrationTransformatorFTMS15>(
        std::make_shared<CalibrationConstantsFunctionalFTMS1356>(c2, c0, c1, mode), Physical(size, mode, 1.0, 9.0));
}

// Reads a T stored little-endian at the given byte offset of the blob, so the block tests can
// check each field in place; the value starts zeroed before the load.
template <class T>
T Field(const std::vector<unsigned char>& blob, std::size_t offset)
{
    T value{};
    KVRA::ZTL::GENERIC::LoadLittleEndianAt(std::span<const std::uint8_t>(blob.data(), blob.size()), offset, value);
    return value;
}

// ---- FTMS04 ---------------------------------------------------------------------------------------------------

TEST(FtmsTransformator04, LawBothWaysAndTheGridClamp)
{
    const auto t = Ftms04();
    // With c0 = 0 and c1 = 1e8 the law is f = 1e8 / m: mass 1000 gives 1e5, mass 500 gives 2e5,
    // and RawToMass inverts it exactly.
    EXPECT_EQ(t->MassToRaw(1000.0), 1.0e5);
    EXPECT_EQ(t->RawToMass(1.0e5), 1000.0);
    EXPECT_EQ(t->MassToRaw(500.0), 2.0e5);
    EXPECT_EQ(t->GetCalibrationStrategy(), 3);

    // N = 1000: index 1000 maps like 999, -3 like 0, 999.7 is kept, 1000.0 becomes 999.0.
    const double step = -9.0e5 / 999.0;
    const double start = 9.0e5 + 1.0e4;
    EXPECT_EQ(t->IndexToRaw(1000), t->IndexToRaw(999));
    EXPECT_EQ(t->IndexToRaw(-3), t->IndexToRaw(0));
    // Index 0 sits at the grid start, freq low + width = 9.1e5, because frequencies fall as the
    // index rises.
    EXPECT_EQ(t->IndexToRaw(0), start);
    EXPECT_EQ(t->DIndexToRaw(999.7), 999.7 * step + start);
    EXPECT_EQ(t->DIndexToRaw(1000.0), t->IndexToRaw(999));
    EXPECT_EQ(t->IndexToMass(1000), t->IndexToMass(999));
    // Frequencies above the grid start give index 0, below its end N - 1; the integer index rounds half up.
    EXPECT_EQ(t->RawToDIndex(start + 5.0e4), 0.0);
    EXPECT_EQ(t->RawToIndex(1.0), 999);
    EXPECT_EQ(t->RawToIndex(start + 0.4 * step), 0);
    EXPECT_EQ(t->RawToIndex(start + 0.6 * step), 1);
    EXPECT_TRUE(std::isnan(t->DIndexToRaw(kNaN)));
    EXPECT_TRUE(std::isnan(t->MassToRaw(kNaN)));
    EXPECT_TRUE(std::isinf(t->RawToMass(0.0)));  // f = c0
    // A frequency below c0 gives a negative mass rather than an error.
    EXPECT_LT(t->RawToMass(-1.0), 0.0);
}

TEST(FtmsTransformator04, TextFormIsHeaderQpxSectionAndDataSection)
{
    const auto t = Ftms04();
    std::string data;
    t->SerializeDataToString(data);
    std::string text;
    t->SerializeToString(text);
    // The full text is the calibrator header with strategy 3 and the full int32 range, then an
    // empty QPX polynomial section, then exactly what SerializeDataToString writes.
    EXPECT_EQ(text, "V3.0CCalibrator 3 1 0 0 -2147483648 2147483647  V1.0CQPXData  Order 0 vCoeff V1.0VectorDouble 0  "
                    "c2 0 c0 0 minMass 0 maxMass 0 bUse 0 endCQPXData " +
                        data);
}

TEST(FtmsTransformator04, AssimilatingTheOffsetKeepsEveryRawValue)
{
    const auto t = Ftms04(4);
    t->SetFTMSMode(3);  // only the functional copy: the grid keeps its start
    EXPECT_EQ(t->GetFTMSMode(), 3);
    // An offset of 7.25 shifts every index. Assimilating it must fold the shift into the constants
    // so each raw value stays within 1e-9 of index 0's magnitude, while the offset and the FTMS
    // mode return to 0.
    t->SetIndexOffset(7.25);
    std::vector<double> before;
    for (int i = 0; i < 1000; ++i) before.push_back(t->IndexToRaw(i));
    t->AssimilateIndexOffset();
    EXPECT_EQ(t->GetIndexOffset(), 0.0);
    EXPECT_EQ(t->GetFTMSMode(), 0);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_NEAR(t->IndexToRaw(i), before[static_cast<std::size_t>(i)], 1e-9 * std::fabs(before[0])) << i;
    }
}

TEST(FtmsTransformator04, RawModeActsOnlyWhenConstantsAreSetAgain)
{
    const auto t = Ftms04();
    const double start = t->IndexToRaw(0);
    // Changing the FTMS mode alone leaves the grid unchanged. Only reinstalling the physical
    // constants applies raw mode 1, after which index 0 maps to the width 9e5 without freq low.
    t->SetFTMSMode(1);
    EXPECT_EQ(t->IndexToRaw(0), start);
    t->SetPhysicalConstants(t->GetPhysicalConstants());
    EXPECT_EQ(t->IndexToRaw(0), 9.0e5);  // W alone

    // Empty pointers change nothing.
    t->SetPhysicalConstants(nullptr);
    t->SetFunctionalConstants(nullptr);
    EXPECT_EQ(t->IndexToRaw(0), 9.0e5);
    EXPECT_EQ(t->MassToRaw(1000.0), 1.0e5);
}

TEST(FtmsTransformator04, VectorAndRangeFormsAreBitEqualForOneAndFourThreads)
{
    // Indices beyond the transformator's 1000 points map like the last one; the range is long enough for
    // several threads.
    const auto t = Ftms04();
    // The two fills differ only in the Threads object alive around them, and they must give
    // bit-identical vectors of SplitAcrossThreads values.
    const int last = static_cast<int>(kvra::calibration::testing::SplitAcrossThreads) - 1;
    std::vector<double> one;
    std::vector<double> four;
    {
        Threads threads(1);
        t->IndexToMass(0, last, one);
    }
    {
        Threads threads(4);
        t->IndexToMass(0, last, four);
    }
    ASSERT_EQ(one.size(), kvra::calibration::testing::SplitAcrossThreads);
    EXPECT_TRUE(kvra::calibration::testing::BitEqual(one, four));
    // Spot-checks every 1111th batch value against the scalar IndexToMass.
    for (int i = 0; i < last; i += 1111) {
        EXPECT_EQ(one[static_cast<std::size_t>(i)], t->IndexToMass(i));
    }
    std::vector<double> single;
    // A range with first == last yields one value; last < first throws, and the message names both
    // bounds.
    t->IndexToMass(5, 5, single);
    EXPECT_EQ(single, std::vector<double>{t->IndexToMass(5)});
    EXPECT_EQ(messageOf([&] { t->IndexToMass(5, 4, single); }),
              "Kvra::PXV::Functors::RangeTransformation(TTransformationFunctor transFunctor, boost::int32_t first, "
              "boost::int32_t last, TDest & dest): invalid transformation: range invalid: last < first with last = 4 "
              "and first = 5");
}

TEST(FtmsTransformator04, EqualityCloneAndMeasurementMode)
{
    const auto t = Ftms04();
    const auto clone = std::dynamic_pointer_cast<CalibrationTransformatorFTMS04>(t->Clone());
    ASSERT_TRUE(clone);
    // IsEqual ignores the index offset, and Clone gives the copy its own functional constants
    // object instead of sharing the pointer.
    clone->SetIndexOffset(3.0);
    EXPECT_TRUE(t->IsEqual(clone));
    EXPECT_NE(clone->GetFunctionalConstants(), t->GetFunctionalConstants());
    EXPECT_FALSE(t->IsEqual(Ftms15(0.0, 1.0e8, 0.0)));
    EXPECT_FALSE(t->IsEqual(nullptr));

    // Measurement-mode info is optional, and passing a null pointer clears it.
    t->SetMeasurementModeInfo(std::make_shared<MeasurementModeInfo>());
    EXPECT_TRUE(t->GetMeasurementModeInfo());
    t->SetMeasurementModeInfo(nullptr);
    EXPECT_FALSE(t->GetMeasurementModeInfo());

    // The transformator's SetCalibMode is checked by its FTMS04 functional constants, which accept
    // only modes 0 and 4.
    EXPECT_EQ(messageOf([&] { t->SetCalibMode(1); }),
              "CalibrationConstantsFunctionalFTMS04::SetCalibMode: Invalid FTMS mode: 0 or 4 are possible");
    EXPECT_EQ(messageOf([&] { (void)t->monotonicMassRange(100.0); }),
              "monotonicMassRange() not yet implemented for this particular transformator.");
}

TEST(FtmsTransformator04, TextsAndBlock)
{
    const auto t = Ftms04(4);
    EXPECT_EQ(t->GetSerializationTypeId(), 257);
    EXPECT_EQ(t->GetStringPrefix(), "V3.0CICRCalibrationConstants");

    std::string data;
    t->SerializeDataToString(data);
    // One record holds the prefix and the four functional fields, then size, calib mode, raw mode,
    // freq low and freq width. The data text repeats the record twice and ends with an extra
    // space.
    const std::string record = "V3.0CICRCalibrationConstants 0 0 100000000 0 1000 4 0 10000 900000 ";
    EXPECT_EQ(data, record + record + " ");

    const std::string dump = t->ToString();
    // The dump starts with the class name and prefix, includes the physical constants, omits
    // measurement-mode info when none is set, and ends with the index offset.
    EXPECT_EQ(dump.rfind("CalibrationTransformatorFTMS04[ V3.0CICRCalibrationConstants\n", 0), 0u);
    EXPECT_NE(dump.find("CalibrationConstantsPhysicalFTMS[ "), std::string::npos);
    EXPECT_EQ(dump.find("MeasurementModeInfo"), std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - 21), "\tIndex offset[0] \n] \n");

    // SerializeToBlob appends, so the leading 0xEE stays in front of the 56 new bytes and is
    // erased before the fields are decoded.
    std::vector<unsigned char> blob{0xEE};
    t->SerializeToBlob(blob);
    ASSERT_EQ(blob.size(), 57u);
    blob.erase(blob.begin());
    // Block layout: int32 calib mode at byte 0, then eight zero bytes. A double 0 sits at 12 and
    // freq high 1e8 at 20, followed by four zero bytes. After that come int32 size at 32, an int32
    // 0 at 36, and doubles for freq low at 40 and width at 48.
    EXPECT_EQ(Field<std::int32_t>(blob, 0), 4);
    for (std::size_t i = 4; i < 12; ++i) EXPECT_EQ(blob[i], 0) << i;
    for (std::size_t i = 28; i < 32; ++i) EXPECT_EQ(blob[i], 0) << i;
    EXPECT_EQ(Field<double>(blob, 12), 0.0);
    EXPECT_EQ(Field<double>(blob, 20), 1.0e8);
    EXPECT_EQ(Field<std::int32_t>(blob, 32), 1000);
    EXPECT_EQ(Field<std::int32_t>(blob, 36), 0);
    EXPECT_EQ(Field<double>(blob, 40), 1.0e4);
    EXPECT_EQ(Field<double>(blob, 48), 9.0e5);
}

TEST(SerializePraefixAndConstants, PrefixPhysicalThenFunctional)
{
    std::ostringstream os;
    os << "x ";
    SerializePraefixAndConstants(Ftms04(4), os);
    // The helper writes after whatever the stream already holds: the prefix, then the physical
    // fields, then the functional ones. This is the reverse of SerializeDataToString's order.
    EXPECT_EQ(os.str(), "x V3.0CICRCalibrationConstants 1000 4 0 10000 900000 0 0 100000000 0 ");
    std::ostringstream empty;
    // A null transformator throws before anything is written to the stream.
    EXPECT_EQ(messageOf([&] { SerializePraefixAndConstants(nullptr, empty); }),
              "kvra::calibration::Transformation::SerializePraefixAndConstants(ICalibrationTransformatorPtr transformer, "
              "std::ostringstream &  os):\n" + std::string(12, '\t') +
                  "transformator does not offer ICalibrationSerializationTransformatorsPtr");
    EXPECT_TRUE(empty.str().empty());
}

TEST(FtmsTransformator04, ForeignConstantsAreRefusedNamingTheFace)
{
    const auto t = Ftms04();
    // The FTMS1356 constants carry the linear view too, but the FTMS04 block needs the FTMS04 face.
    auto quadratic = std::make_shared<CalibrationConstantsFunctionalFTMS1356>(0.0, 0.0, 1.0, 1);
    // SetFunctionalConstants accepts the FTMS1356 object. Only SerializeToBlob checks for the
    // FTMS04 type, and it throws before appending any byte.
    t->SetFunctionalConstants(quadratic);
    std::vector<unsigned char> blob;
    EXPECT_EQ(messageOf([&] { t->SerializeToBlob(blob); }),
              "CalibrationTransformatorFTMS04::SerializeToBlob: expected functional constants to be of type "
              "ICalibrationConstantsFunctionalFTMS04. Dynamic cast failed.");
    EXPECT_TRUE(blob.empty());

    // Physical constants of another family are refused by the mode adjustment, naming the FTMS face.
    EXPECT_NE(messageOf([&] { t->SetPhysicalConstants(std::make_shared<CalibrationConstantsPhysicalTOF>(1.0, 2.0)); })
                  .find("ICalibrationConstantsPhysicalFTMS"),
              std::string::npos);
}

// ---- quadratic-tilt solver --------------------------------------------------------------------------------------

struct TiltCase {
    // Coefficients of f = c0 + c1 x + c2 x^2 and the raw value to solve for.
    double c0, c1, c2, f;
    double x;  // expected inverse mass (NaN: expect NaN)
};

RMQuadraticTilt Tilt(double c0, double c1, double c2)
{
    RMQuadraticTilt tilt;
    // The FTMS1356 constructor takes (c2, c0, c1, mode), and mode 1 is one it accepts.
    tilt.UpdateFunctionalConstants(std::make_shared<CalibrationConstantsFunctionalFTMS1356>(c2, c0, c1, 1));
    return tilt;
}

TEST(QuadraticTilt, EveryBranchOfTheFlippedSolver)
{
    // Each note gives the discriminant D = c1^2 - 4 c2 (c0 - f). For example, c0 0, c1 2, c2 1 and
    // f 3 give D = 4 + 12 = 16 and x = 1.
    const TiltCase cases[] = {
        {10.0, 2.0, 0.0, 14.0, 2.0},   // degenerate, b > 0
        {10.0, 2.0, -0.0, 14.0, 2.0},  // -0.0 counts as 0
        {0.0, 2.0, 1.0, 3.0, 1.0},     // D = 16, b >= 0
        {0.0, 2.0, 1.0, -2.0, -2.0},   // D = -4, b > 0: continued value
        {0.0, -2.0, 1.0, 0.0, 2.0},    // D >= 0, b < 0
        {2.0, -2.0, 1.0, 0.0, -0.0},   // D = -4, b <= 0
        {5.0, 0.0, 1.0, 5.0, kNaN},    // D = 0, q = -0.0: 0 / -0.0
        {0.0, 2.0, kNaN, 3.0, kNaN},   // NaN coefficient, no exception
    };
    for (const auto& c : cases) {
        const double x = Tilt(c.c0, c.c1, c.c2).RawToInverseMass(c.f);
        if (std::isnan(c.x)) {
            EXPECT_TRUE(std::isnan(x)) << c.c0 << " " << c.c1 << " " << c.c2 << " f " << c.f;
        } else {
            EXPECT_EQ(x, c.x) << c.c0 << " " << c.c1 << " " << c.c2 << " f " << c.f;
            // The sign is compared as well, so the case expecting -0.0 must keep its sign.
            EXPECT_EQ(std::signbit(x), std::signbit(c.x)) << c.c0 << " " << c.c1 << " " << c.c2 << " f " << c.f;
        }
    }
    // A linear law with negative slope throws, and so does one with no x terms. A NaN slope with
    // c2 = -0.0 also counts as constant.
    EXPECT_EQ(messageOf([] { (void)Tilt(10.0, -1.0, 0.0).RawToInverseMass(3.0); }), "Case b*x + c with negative slope.");
    EXPECT_EQ(messageOf([] { (void)Tilt(10.0, 0.0, 0.0).RawToInverseMass(3.0); }), "Polynomial is constant.");
    EXPECT_EQ(messageOf([] { (void)Tilt(10.0, kNaN, -0.0).RawToInverseMass(3.0); }), "Polynomial is constant.");
    EXPECT_EQ(calibration::detail::solveFlippedContinuedQuadraticEquationDegenerate(4.0, -2.0), 0.5);
}

TEST(QuadraticTilt, InverseMassRisesAcrossTheZeroDiscriminant)
{
    // For either sign of c2, the inverse mass must not fall as f crosses the point where D changes
    // sign, and the values on both sides must meet within 1e-5.
    for (const double c2 : {1.0, -1.0}) {
        const auto tilt = Tilt(0.0, 2.0, c2);
        // D = 4 + 4 c2 f changes sign at f = -1 / c2.
        const double f0 = -1.0 / c2;
        double previous = -std::numeric_limits<double>::infinity();
        for (int k = -200; k <= 200; ++k) {
            const double f = f0 + k * 1e-3;
            const double x = tilt.RawToInverseMass(f);
            EXPECT_GE(x, previous) << "c2 " << c2 << " f " << f;
            previous = x;
        }
        EXPECT_NEAR(tilt.RawToInverseMass(f0 - 1e-12), tilt.RawToInverseMass(f0 + 1e-12), 1e-5);
    }
    // Round trip on the rising branch.
    const auto tilt = Tilt(3.0, 2.0, 0.5);
    for (const double x : {0.01, 0.5, 1.0, 7.0}) {
        EXPECT_NEAR(tilt.RawToInverseMass(tilt.MassToRaw(x)), x, 1e-12 * x);
    }
}

// ---- FTMS15 -----------------------------------------------------------------------------------------------------

TEST(FtmsTransformator15, QuadraticLawAndComposedConversions)
{
    const auto t = Ftms15(0.0, 2.0, 1.0);
    EXPECT_EQ(t->MassToRaw(1.0), 3.0);
    EXPECT_EQ(t->RawToMass(3.0), 1.0);
    // On the grid over [1, 10] the start is 10 and the step -9 / 999. Raw 3 therefore lies at
    // fractional index (3 - 10) / step = 777, and MassToIndex adds 0.5 before truncating.
    const double start = 9.0 + 1.0;
    const double step = -9.0 / 999.0;
    EXPECT_EQ(t->MassToDIndex(1.0), (3.0 - start) / step);
    EXPECT_EQ(t->MassToIndex(1.0), static_cast<int>((3.0 - start) / step + 0.5));
    EXPECT_DOUBLE_EQ(t->MassToRaw(t->IndexToMass(400)), 400 * step + start);
    EXPECT_EQ(t->GetSerializationTypeId(), 257);
    // With c1 = 2 and c2 = 1, mass 0 means infinite inverse mass and so an infinite raw value.
    EXPECT_TRUE(std::isinf(t->MassToRaw(0.0)));
    EXPECT_EQ(t->MassToDIndex(0.0), 0.0);  // infinite raw value -> index 0 after the clamp
}

TEST(FtmsTransformator15, NegativeSlopeScalarAndBatchErrors)
{
    const auto t = Ftms15(10.0, -1.0, 0.0);
    // The negative-slope law fails only in the raw-to-mass direction; mass to raw stays finite.
    EXPECT_EQ(messageOf([&] { (void)t->RawToMass(3.0); }), "Case b*x + c with negative slope.");
    EXPECT_TRUE(std::isfinite(t->MassToRaw(2.0)));
    std::vector<double> values(200, 3.0);
    Threads threads(1);  // every failing thread captures a stack trace once
    // Two hundred values fail with the generic batch message, while ten values pass the solver's
    // own message through.
    EXPECT_EQ(messageOf([&] { t->RawToMass(values); }),
              "Transformation failed, most likely due to bad calibration constants.");
    std::vector<double> few(10, 3.0);
    EXPECT_EQ(messageOf([&] { t->RawToMass(few); }), "Case b*x + c with negative slope.");
    // The constant law also fails through IndexToMass, which goes from index to raw to mass.
    EXPECT_EQ(messageOf([&] { (void)Ftms15(10.0, 0.0, 0.0)->IndexToMass(3); }), "Polynomial is constant.");
}

TEST(FtmsTransformator15, RecordBlockAndDump)
{
    auto functional = std::make_shared<CalibrationConstantsFunctionalFTMS1356>(0.5, 1.0, 2.0, 5);
    const auto t = std::make_shared<CalibrationTransformatorFTMS15>(functional, Physical(1024, 5, 10.0, 100.0));
    std::string text;
    t->SerializeDataToString(text);
    // Fields: prefix, alpha 0.5, beta 1, freq high 2, quadratic flag 0, then size, calib mode, raw
    // mode, freq low and freq width. The record ends with two spaces.
    EXPECT_EQ(text, "V3.0CICRCalibrationConstants 0.5 1 2 0 1024 5 0 10 100  ");

    std::vector<unsigned char> blob;
    t->SerializeToBlob(blob);
    ASSERT_EQ(blob.size(), 56u);
    // The 56-byte block starts with int32 calib mode, then alpha, beta and freq high as doubles at
    // 4, 12 and 20, and the quadratic flag as int32 at 28.
    EXPECT_EQ(Field<std::int32_t>(blob, 0), 5);
    EXPECT_EQ(Field<double>(blob, 4), 0.5);
    EXPECT_EQ(Field<double>(blob, 12), 1.0);
    EXPECT_EQ(Field<double>(blob, 20), 2.0);
    EXPECT_EQ(Field<std::int32_t>(blob, 28), 0);

    // Mode-3 constants set the quadratic-computation flag; the transformator's own flag is not written.
    const auto mode3 = Ftms15(0.0, 2.0, 1.0, 3);
    mode3->SetQuadraticFlag(false);
    blob.clear();
    mode3->SerializeToBlob(blob);
    EXPECT_EQ(Field<std::int32_t>(blob, 0), 3);
    EXPECT_EQ(Field<std::int32_t>(blob, 28), 1);

    const std::string dump = t->ToString();
    EXPECT_EQ(dump.rfind("CalibrationTransformatorFTMS15[ V3.0CICRCalibrationConstants\n", 0), 0u);
    EXPECT_NE(dump.find("\tCalibrationConstantsFunctionalFTMS1356[ "), std::string::npos);
    // As for FTMS04, the dump ends with the index offset line.
    EXPECT_EQ(dump.substr(dump.size() - 21), "\tIndex offset[0] \n] \n");
}

TEST(FtmsTransformator15, QuadraticFlagEqualityAndMeasurementMode)
{
    const auto t = Ftms15(0.0, 2.0, 1.0);
    // The transformator's quadratic flag starts false and survives Clone, and IsEqual still
    // ignores the index offset.
    EXPECT_FALSE(t->GetQuadraticFlag());
    t->SetQuadraticFlag(true);
    const auto clone = std::dynamic_pointer_cast<CalibrationTransformatorFTMS15>(t->Clone());
    ASSERT_TRUE(clone);
    EXPECT_TRUE(clone->GetQuadraticFlag());
    clone->SetIndexOffset(5.0);
    EXPECT_TRUE(t->IsEqual(clone));
    EXPECT_FALSE(t->IsEqual(Ftms04()));
    // An offset of 5 on the clone shifts its indices, so clone index i maps like original index i
    // + 5.
    for (int i = 0; i < 990; i += 37) EXPECT_EQ(clone->IndexToRaw(i), t->IndexToRaw(i + 5)) << i;

    t->SetMeasurementModeInfo(std::make_shared<MeasurementModeInfo>());
    EXPECT_TRUE(t->GetMeasurementModeInfo());
    // Once measurement-mode info is set, the dump lists it.
    EXPECT_NE(t->ToString().find("MeasurementModeInfo[ "), std::string::npos);
    t->SetMeasurementModeInfo(nullptr);
    EXPECT_FALSE(t->GetMeasurementModeInfo());

    // FTMS15 passes SetCalibMode to its FTMS1356 constants, which refuse mode 4.
    EXPECT_EQ(messageOf([&] { t->SetCalibMode(4); }),
              "CalibrationConstantsFunctionalFTMS1356::SetCalibMode: Invalid FTMS Mode: 1, 3, 5 and 6 are valid");
}

TEST(FtmsTransformator15, ConstantsOfAnotherFamilyAreRefused)
{
    auto physical = Physical(10, 1, 1.0, 2.0);
    auto ftms04 = std::make_shared<CalibrationConstantsFunctionalFTMS04>(0.0, 1.0, 0);
    // The FTMS15 constructor refuses FTMS04 functional constants, and its message names the
    // quadratic computation interface.
    EXPECT_NE(messageOf([&] { (void)std::make_shared<CalibrationTransformatorFTMS15>(ftms04, physical); })
                  .find("ICalibrationConstantsFunctionalComputationQuadratic"),
              std::string::npos);
}

}  // namespace ftms_transformators_test
}  // namespace kvra::calibration

// The PSD transformator: apparent mass <-> mass around an inner transformator, the monotonic-range search, the
// inversion, the width rules, texts and the legacy PSD block.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "TestCalibrationObjects.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/transformation/CalibrationTransformatorTOF.h"
#include "calibration/transformation/PolynomialCommonFields.h"
#include "calibration/transformation/psd/CalibrationPolynomialPSDDRIM.h"
#include "calibration/transformation/psd/CalibrationTransformatorPSD.h"
#include "testsupport/ExceptionText.h"
#include "ztl/LittleEndian.h"

namespace kvra::calibration {
namespace psd_transformator_test {

using namespace Transformation;
using testsupport::messageOf;

/// A PSD polynomial with fixed coefficients in sqrt(apparent mass); `uRefFull` > 1e-12 switches the search on.
class FixedPSDPolynomial
    : public CloneableAs<FixedPSDPolynomial, ICalibrationPolynomialPSD, PolynomialCommonFields> {
public:
    FixedPSDPolynomial(std::vector<double> coefficients, double parentMass, double minArg, double maxArg,
                       double uRefFull)
        : PolynomialCommonFields(parentMass, minArg, maxArg), m_coefficients(std::move(coefficients)),
          m_uRefFull(uRefFull)
    {
    }
    FixedPSDPolynomial(const FixedPSDPolynomial&) = default;
    // Only the coefficients are compared. Parent mass, argument range and uRefFull are ignored, so
    // the inequality test further down changes a coefficient.
    bool IsEqual(ICalibrationPolynomialPtr other) const override
    {
        // The cast yields null for a null pointer or any other polynomial type, and both then
        // compare unequal.
        const auto same = std::dynamic_pointer_cast<FixedPSDPolynomial>(other);
        return same && same->m_coefficients == m_coefficients;
    }
    std::vector<double> GetCoefficients() const override { return m_coefficients; }
    std::string ToString() const override { return "FixedPSDPolynomial"; }
    double GetURefFull() const override { return m_uRefFull; }
    void SetURefFull(const double& value) override { m_uRefFull = value; }
    // The segment value is fixed at 0 and its setter discards the value. The PSD mode is fixed at
    // 0.
    double GetUSegment() const override { return 0.0; }
    void SetUSegment(const double&) override {}
    int GetPSDMode() const override { return 0; }

private:
    std::vector<double> m_coefficients;
    double m_uRefFull;
};

/// Apparent mass = index (and raw value).
ICalibrationTransformatorPtr IdentityInner()
{
    // Both constants are linear with offset 0 and slope 1, so index, raw value and apparent mass
    // coincide.
    return std::make_shared<testing::SimpleTransformator>(std::make_shared<testing::LinearFunctional>(0.0, 1.0),
                                                          std::make_shared<testing::LinearPhysical>(0.0, 1.0));
}

// Each call builds a new inner transformator, so no two test objects share one.
std::shared_ptr<CalibrationTransformatorPSD> Psd(std::vector<double> coefficients, double parentMass, double minArg,
                                                 double maxArg, double uRefFull)
{
    return std::make_shared<CalibrationTransformatorPSD>(
        IdentityInner(),
        std::make_shared<FixedPSDPolynomial>(std::move(coefficients), parentMass, minArg, maxArg, uRefFull));
}

// The range 100 to 900 widens by 0.001 on each side to 99.999 and 900.001. Inside it m follows the
// polynomial: at 99.999 this gives about 2 + 29.99985 + 49.9995 = 81.99935. Beyond the ends m
// continues along straight lines with the low and high slopes.
TEST(PsdTransformator, MappingInsideAndBeyondTheRange)
{
    // m = 2 + 3 sqrt(x) + 0.5 x on [100, 900] (plus the 0.001 margins), slopes from the search switch.
    const auto t = Psd({2.0, 3.0, 0.5}, 500.0, 100.0, 900.0, 1.0);
    const double lo = t->GetMinAppMass();
    const double hi = t->GetMaxAppMass();
    EXPECT_DOUBLE_EQ(lo, 100.0 - 0.001);
    EXPECT_DOUBLE_EQ(hi, 900.0 + 0.001);
    EXPECT_NEAR(t->ApparentMassToMass(lo), 2.0 + 3.0 * std::sqrt(lo) + 0.5 * lo, 1e-12);
    EXPECT_NEAR(t->ApparentMassToMass(lo - 1.0), t->ApparentMassToMass(lo) - t->GetLowDerivative(), 1e-12);
    EXPECT_NEAR(t->ApparentMassToMass(hi + 2.0), t->ApparentMassToMass(hi) + 2.0 * t->GetHighDerivative(), 1e-12);
    // The low slope is the polynomial's derivative 1.5 / sqrt(x) + 0.5 taken 1e-6 above the lower
    // end: about 1.5 / 10 + 0.5 = 0.65.
    EXPECT_NEAR(t->GetLowDerivative(), 1.5 / std::sqrt(lo + 1e-6) + 0.5, 1e-12);
    EXPECT_GT(t->GetHighDerivative(), 0.5);
    // A NaN apparent mass passes through as NaN rather than taking either continuation.
    EXPECT_TRUE(std::isnan(t->ApparentMassToMass(std::nan(""))));

    // One coefficient: constant inside, slopes 0.
    const auto constant = Psd({7.0}, 500.0, 100.0, 900.0, 1.0);
    EXPECT_EQ(constant->ApparentMassToMass(400.0), 7.0);
    EXPECT_EQ(constant->GetLowDerivative(), 0.0);

    // Without the switch the slopes stay 0: constant continuation.
    const auto off = Psd({2.0, 3.0, 0.5}, 500.0, 100.0, 900.0, 0.0);
    // With uRefFull 0 the value 10, below the range, maps to the same mass as the lower end.
    EXPECT_EQ(off->ApparentMassToMass(10.0), off->ApparentMassToMass(off->GetMinAppMass()));
}

// With m = 2 + 3 sqrt(x), the value -10 inside [-50, 50] gives 0 rather than the square root of a
// negative number. The value 4 gives 2 + 3 * 2 = 8.
TEST(PsdTransformator, NegativeApparentMassInsideMapsToZero)
{
    const auto t = Psd({2.0, 3.0}, 0.0, -50.0, 50.0, 0.0);
    EXPECT_EQ(t->ApparentMassToMass(-10.0), 0.0);
    EXPECT_EQ(t->ApparentMassToMass(4.0), 8.0);
}

TEST(PsdTransformator, InversionScalarVectorAndEnds)
{
    const auto t = Psd({2.0, 3.0, 0.5}, 500.0, 100.0, 900.0, 1.0);
    std::vector<double> masses;
    // The masses run 100, 107.5, … 497.5: 54 masses, all inside the mapped range of about 82 to
    // 1419.
    for (double m = 100.0; m < 500.0; m += 7.5) masses.push_back(m);
    std::vector<double> apparent;
    t->MassToApparentMass(masses, apparent);
    ASSERT_EQ(apparent.size(), masses.size());
    for (std::size_t k = 0; k < masses.size(); ++k) {
        // Both forms meet the inversion's tolerance of 1e-10 relative to the mass.
        const double scalar = t->MassToApparentMass(masses[k]);
        EXPECT_NEAR(t->ApparentMassToMass(apparent[k]), masses[k], 1e-10 * masses[k]) << masses[k];
        EXPECT_NEAR(t->ApparentMassToMass(scalar), masses[k], 1e-10 * masses[k]) << masses[k];
        // The vector and scalar inversions may differ slightly, but agree within 1e-9 relative.
        EXPECT_NEAR(apparent[k], scalar, 1e-9 * scalar) << masses[k];
    }
    // Beyond both ends: the search interval's nearer end.
    EXPECT_EQ(t->MassToApparentMass(1.0), t->GetMinAppMass());
    EXPECT_EQ(t->MassToApparentMass(1.0e6), t->GetMaxAppMass());
    // Through the inner transformator (apparent mass = index here).
    EXPECT_NEAR(t->MassToDIndex(t->DIndexToMass(321.5)), 321.5, 1e-6);
    EXPECT_EQ(t->IndexToRaw(12), 12.0);
}

// Both ends map to 5, so the target 9 is 4 away from each. The expected answer is the upper end.
TEST(PsdTransformator, NearerEndTiesGoToTheUpperEnd)
{
    // Constant mapping: both ends give the same value, so a target above it is equally far from both.
    const auto t = Psd({5.0}, 0.0, 10.0, 20.0, 0.0);
    EXPECT_EQ(t->MassToApparentMass(9.0), t->GetMaxAppMass());
}

// In s = sqrt(x), the slope 1 - 0.03 s^2 vanishes at s^2 = 33.3. In both cases the ends come out
// at 0.6 and 1.2 times the parent mass: 0.3 and 0.6 for 0.5, and 12 and 24 for 20.
TEST(PsdTransformator, SearchBelowMassOneEndsAtOnce)
{
    // s - 0.01 s^3 rises up to x = 33.3 and falls beyond, so [0, 100] is not monotonic; around parent mass 0.5
    // the search runs on whole numbers below 1 and must end at once.
    const auto t = Psd({0.0, 1.0, 0.0, -0.01}, 0.5, 0.0, 100.0, 1.0);
    EXPECT_NEAR(t->GetMinAppMass(), 0.3, 1e-12);
    EXPECT_NEAR(t->GetMaxAppMass(), 0.6, 1e-12);
    const auto wider = Psd({0.0, 1.0, 0.0, -0.01}, 20.0, 0.0, 100.0, 1.0);
    EXPECT_NEAR(wider->GetMinAppMass(), 12.0, 1e-9);
    EXPECT_NEAR(wider->GetMaxAppMass(), 24.0, 1e-9);
}

TEST(PsdTransformator, ApparentMassRangesBeyondAnyInstrumentAreRefused)
{
    // The monotonic test steps through every whole apparent mass: a stored range of 1e12 would never end.
    try {
        (void)Psd({0.0, 1.0}, 500.0, 0.0, 1.0e12, 1.0);
        // This line is reached only if the constructor returns instead of throwing.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CalibrationTransformatorPSD: the apparent-mass range to test for monotony is wider "
                               "than 1000000");
    }
    // Without the search (URefFull 0) nothing is tested; a range just below the limit is tested.
    EXPECT_NO_THROW((void)Psd({0.0, 1.0}, 500.0, 0.0, 1.0e12, 0.0));
    EXPECT_NO_THROW((void)Psd({0.0, 1.0}, 500.0, 0.0, 999990.0, 1.0));
}

TEST(PsdTransformator, ModesEqualityAndRefusals)
{
    const auto t = Psd({2.0, 3.0, 0.5}, 500.0, 100.0, 900.0, 1.0);
    // The transformator reports strategy 6. Through ICalibrationTransformator its mode starts at
    // -1, while the decorator interface reports the inner transformator's mode.
    EXPECT_EQ(t->GetCalibrationStrategy(), 6);
    EXPECT_EQ(std::static_pointer_cast<ICalibrationTransformator>(t)->GetCalibMode(), -1);
    const auto decorator = std::static_pointer_cast<ICalibrationTransformatorDecorator>(t);
    EXPECT_EQ(decorator->GetCalibMode(), t->GetTransformator()->GetCalibMode());
    std::static_pointer_cast<ICalibrationTransformator>(t)->SetCalibMode(3);
    EXPECT_EQ(std::static_pointer_cast<ICalibrationTransformator>(t)->GetCalibMode(), 3);

    // The clone holds its own copy of the inner transformator, keeps the mode 3 set above and
    // still compares equal.
    const auto clone = std::dynamic_pointer_cast<CalibrationTransformatorPSD>(t->Clone());
    ASSERT_TRUE(clone);
    EXPECT_NE(clone->GetTransformator(), t->GetTransformator());
    EXPECT_EQ(std::static_pointer_cast<ICalibrationTransformator>(clone)->GetCalibMode(), 3);
    EXPECT_TRUE(t->IsEqual(clone));
    EXPECT_FALSE(t->IsEqual(Psd({2.0, 3.0, 0.6}, 500.0, 100.0, 900.0, 1.0)));
    // The wrapped inner transformator is not equal to the PSD transformator around it.
    EXPECT_FALSE(t->IsEqual(t->GetTransformator()));

    EXPECT_FALSE(t->GetMeasurementModeInfo());
    EXPECT_EQ(messageOf([&] { t->SetMeasurementModeInfo(nullptr); }),
              "CalibrationTransformatorPSD::SetMeasurementModeInfo: PSD transformator does not have measurement modes.");
    // Constructing with either the polynomial or the inner transformator null throws an error that
    // says it must not be empty.
    EXPECT_NE(messageOf([&] { (void)std::make_shared<CalibrationTransformatorPSD>(IdentityInner(), nullptr); })
                  .find("must not be empty"),
              std::string::npos);
    EXPECT_NE(messageOf([&] {
                  (void)std::make_shared<CalibrationTransformatorPSD>(
                      nullptr, std::make_shared<FixedPSDPolynomial>(std::vector<double>{1.0}, 1.0, 0.0, 1.0, 0.0));
              }).find("must not be empty"),
              std::string::npos);
}

TEST(PsdTransformator, WidthsUseTheMapping)
{
    const auto t = Psd({2.0, 3.0, 0.5}, 500.0, 100.0, 900.0, 1.0);
    const double m = t->DIndexToMass(300.0);
    // The index window of width 2 is centred on the index of m, so the mass width is |m(301) -
    // m(299)|.
    EXPECT_NEAR(t->IndexWidthToMassWidth(m, 2.0), std::fabs(t->DIndexToMass(301.0) - t->DIndexToMass(299.0)), 1e-9);
    // Near index 0 the window starts there and keeps its width: m = 2 + 0.5 x, so index window [0, 4] is 2 wide.
    const auto linear = Psd({2.0, 0.0, 0.5}, 500.0, 0.0, 900.0, 1.0);
    EXPECT_NEAR(linear->MassToDIndex(2.5), 1.0, 1e-9);
    // Mass 2.5 is index 1 (2 + 0.5 * 1). A 4-wide window centred there would be [-1, 3]; shifted
    // to [0, 4] it spans masses 2 to 4, a width of 2.
    EXPECT_NEAR(linear->IndexWidthToMassWidth(2.5, 4.0), 2.0, 1e-9);
    // The mass window [1.6, 2.6] moves up to [m(0), m(0) + 1] = [2, 3]; mass 2 inverts to the search interval's
    // lower end |minAppMass| = 0.001, mass 3 to index 2.
    EXPECT_NEAR(linear->MassWidthToIndexWidth(2.1, 1.0), 1.999, 1e-9);
    EXPECT_GT(t->MassWidthToIndexWidth(m, 1.0), 0.0);
}

TEST(PsdTransformator, BlockArraysAndDataText)
{
    // An inner TOF transformator with physical delay 5 and base 0.5, and a DRIM polynomial with
    // two three-term coefficient vectors, give the blob known values to check.
    auto functional = std::make_shared<Constants::CalibrationConstantsFunctionalTOF1>(1.0, 2.0e9, 0.0);
    auto physical = std::make_shared<Constants::CalibrationConstantsPhysicalTOF>(5.0, 0.5);
    const auto inner = std::make_shared<CalibrationTransformatorTOFLinear>(functional, physical);
    const auto drim = std::make_shared<CalibrationPolynomialPSDDRIM>(std::vector<double>{1.0, 2.0, 3.0},
                                                                     std::vector<double>{0.1, 0.2, 0.3}, 0.0, 0.5,
                                                                     1000.0, 1200.0, 10.7, 2000.2);
    const auto t = std::make_shared<CalibrationTransformatorPSD>(inner, drim);
    EXPECT_EQ(t->GetPSDMode(), 2);

    std::string data;
    t->SerializeDataToString(data);
    std::string whole;
    t->SerializeToString(whole);
    // The full text is a fixed calibrator header carrying strategy 6 and an all-zero QPX section,
    // followed directly by the data text.
    EXPECT_EQ(whole, "V3.0CCalibrator 6 1 0 0 -2147483648 2147483647  V1.0CQPXData  Order 0 vCoeff V1.0VectorDouble 0  "
                    "c2 0 c0 0 minMass 0 maxMass 0 bUse 0 endCQPXData " +
                        data);
    EXPECT_EQ(t->GetSerializationTypeId(), 6);

    std::vector<unsigned char> blob;
    t->SerializeToBlob(blob);
    // 104 fixed bytes, then six doubles: the two three-element coefficient vectors.
    ASSERT_EQ(blob.size(), 104u + 6u * 8u);
    const std::span<const std::uint8_t> bytes(blob.data(), blob.size());
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        KVRA::ZTL::GENERIC::LoadLittleEndianAt(bytes, at, v);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v = 0;
        KVRA::ZTL::GENERIC::LoadLittleEndianAt(bytes, at, v);
        return v;
    };
    auto f64 = [&](std::size_t at) {
        double v = 0;
        KVRA::ZTL::GENERIC::LoadLittleEndianAt(bytes, at, v);
        return v;
    };
    // Offsets 88 and 92 give where the two vectors start, 104 and 104 + 3 * 8 = 128, and the
    // 16-bit fields at 98 and 100 give their lengths, 3 each. The fields at 72 and 76 hold 10.7
    // and 2000.2 as 10 and 2000, with the fraction dropped, and 80 holds the PSD mode 2.
    EXPECT_EQ(u32(84), 0u);
    EXPECT_EQ(u32(88), 104u);
    EXPECT_EQ(u32(92), 128u);
    EXPECT_EQ(u16(96), 0u);
    EXPECT_EQ(u16(98), 3u);
    EXPECT_EQ(u16(100), 3u);
    EXPECT_EQ(u32(72), 10u);
    EXPECT_EQ(u32(76), 2000u);
    EXPECT_EQ(u32(80), 2u);
    EXPECT_EQ(f64(56), 1000.0);
    EXPECT_EQ(f64(64), 1200.0);
    // Offset 0 holds the physical time delay 5. 104 + 16 is the third element of the first vector
    // (3.0), and 128 + 8 is the second element of the second vector (0.2).
    EXPECT_EQ(f64(0), 5.0);
    EXPECT_EQ(f64(104 + 16), 3.0);
    EXPECT_EQ(f64(128 + 8), 0.2);

    std::string text;
    t->SerializeDataToString(text);
    // The data text starts with the PSD and TOF section tags and ends with "-1 ". In between, the
    // DRIM constants text stands between " 2 " and "-1 ".
    EXPECT_EQ(text.rfind("V3.0CPSDCalibrationConstants V3.0CTOFCalibrationConstants ", 0), 0u);
    std::string drimText;
    drim->SerializeConstantsToString(drimText);
    EXPECT_NE(text.find(" 2 " + drimText + "-1 "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "-1 ");

    // The dump opens with the class name and the PSD tag, has a calibMode line of -1, and closes
    // with "] \n".
    const std::string dump = t->ToString();
    EXPECT_EQ(dump.rfind("CalibrationTransformatorPSD[ V3.0CPSDCalibrationConstants\n", 0), 0u);
    EXPECT_NE(dump.find("\t calibMode = -1\n"), std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - 3), "] \n");
}

}  // namespace psd_transformator_test
}  // namespace kvra::calibration

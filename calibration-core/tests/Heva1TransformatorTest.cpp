// The first-generation HEVA transformator over a TOF base whose index is its flight time.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/transformation/CalibrationTransformatorTOF.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA1.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA2.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA1.h"

namespace heva1_transformator_test {

namespace {

using namespace kvra::calibration;
using namespace kvra::calibration::Transformation;

// Serves as the correction time. With HEVA coefficients {0, 0, 1}, the tests expect RawToMass(t) =
// t - 5.
constexpr double CorrectionTime = 5.0;

// HEVA1 polynomial at parent mass 500, with calibration time range [0, 1000] and index range [10,
// 100]. Only the ignore-index-bounds flag differs between tests.
std::shared_ptr<CalibrationPolynomialHEVA1> Polynomial(bool ignoreIndexBounds)
{
    auto p = std::make_shared<CalibrationPolynomialHEVA1>();
    p->SetHevaCoefficients({0.0, 0.0, 1.0});
    p->SetParentMass(500.0);
    p->SetCalibrationParentMass(500.0);
    p->SetMinCalibTime(0.0);
    p->SetMaxCalibTime(1000.0);
    p->SetCorrectionTime(CorrectionTime);
    p->SetMinIndex(10);
    p->SetMaxIndex(100);
    p->SetIgnoreIndexBounds(ignoreIndexBounds);
    return p;
}

// TOF base with C1 2e9 and unit physical constants, for which IndexToRaw(7) gives 7: index, raw
// value and flight time coincide.
ICalibrationTransformatorPtr Base()
{
    return std::make_shared<CalibrationTransformatorTOFLinear>(
        std::make_shared<Constants::CalibrationConstantsFunctionalTOF1>(1.0, 2.0e9, 0.0),
        std::make_shared<Constants::CalibrationConstantsPhysicalTOF>(0.0, 1.0));
}

std::shared_ptr<CalibrationTransformatorHEVA1> Make(bool ignoreIndexBounds)
{
    return std::make_shared<CalibrationTransformatorHEVA1>(Polynomial(ignoreIndexBounds), Base());
}

TEST(Heva1Transformator, IdentityPolynomialConvertsAroundTheCorrectionTime)
{
    const auto t = Make(false);
    ASSERT_DOUBLE_EQ(t->IndexToRaw(7), 7.0);
    EXPECT_EQ(t->GetCalibrationStrategy(), 7);
    EXPECT_EQ(t->GetSerializationTypeId(), 7);
    EXPECT_EQ(t->GetStringPrefix(), "V3.0CHEVACalibrationConstants");
    // Each raw value r maps to mass r - 5 and back. The inverse is found by a search within
    // bounds, hence the looser 1e-6.
    for (const double raw : {20.0, 55.5, 100.0}) {
        EXPECT_NEAR(t->RawToMass(raw), raw - CorrectionTime, 1e-9);
        EXPECT_NEAR(t->MassToRaw(raw - CorrectionTime), raw, 1e-6);
    }
    // The vector overload converts in place: 150 masses of 40 become flight times of 45.
    std::vector<double> masses(150, 40.0);
    t->MassToRaw(masses);
    for (const double raw : masses) {
        EXPECT_NEAR(raw, 45.0, 1e-6);
    }
    EXPECT_NEAR(t->IndexToMass(30), 25.0, 1e-9);
    std::vector<double> range;
    // Indices 20 through 40 inclusive give 21 masses. Entry 10 is index 30, which gives mass 30 -
    // 5 = 25.
    t->IndexToMass(20, 40, range);
    ASSERT_EQ(range.size(), 21u);
    EXPECT_NEAR(range[10], 25.0, 1e-9);
    // Index window [40, 50] around the flight time of mass 40, and back.
    EXPECT_NEAR(t->IndexWidthToMassWidth(40.0, 10.0), 10.0, 1e-6);
    EXPECT_NEAR(t->MassWidthToIndexWidth(40.0, 10.0), 10.0, 1e-6);
    // This transformator has neither measurement modes nor a current parent mass. The getter
    // returns null, while the setter and getCurrentParentMass throw.
    EXPECT_EQ(t->GetMeasurementModeInfo(), nullptr);
    EXPECT_THROW(t->SetMeasurementModeInfo(nullptr), std::runtime_error);
    EXPECT_THROW(t->getCurrentParentMass(), std::runtime_error);
    t->SetCalibMode(3);
    EXPECT_EQ(t->GetCalibMode(), 3);
}

TEST(Heva1Transformator, SearchBoundsWidenOnlyWhenAllowed)
{
    // Flight time 500 lies far beyond the index range [10, 100] widened by 1.
    const auto bounded = Make(false);
    // A mass whose time lies outside the bounds gives 0.0 instead of throwing. The bounds are in
    // mass units: indices 10 and 100 less the correction time 5, widened by 1 on each side, give
    // [4, 96].
    EXPECT_EQ(bounded->MassToRaw(495.0), 0.0);
    const auto before = bounded->GetSearchBounds();
    EXPECT_DOUBLE_EQ(before.first, 10.0 - CorrectionTime - 1.0);
    EXPECT_DOUBLE_EQ(before.second, 100.0 - CorrectionTime + 1.0);

    // With bounds ignored, the upper bound grows past 495 and the time 500 is found. A later,
    // smaller mass does not shrink the widened bounds.
    const auto free = Make(true);
    EXPECT_NEAR(free->MassToRaw(495.0), 500.0, 1e-6);
    const auto widened = free->GetSearchBounds();
    EXPECT_GT(widened.second, 495.0);
    EXPECT_NEAR(free->MassToRaw(50.0), 55.0, 1e-6);
    EXPECT_EQ(free->GetSearchBounds(), widened);
}

TEST(Heva1Transformator, ConcurrentWideningPublishesConsistentBounds)
{
    // Four threads each convert 50 masses, mass = 100 + 40 i + k, the largest being 100 + 40·49 +
    // 3 = 2063. Each thread writes only its own slots k·50 + i of results.
    const auto t = Make(true);
    std::vector<std::thread> threads;
    std::vector<double> results(4 * 50, -1.0);
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < 50; ++i) {
                const double mass = 100.0 + 40.0 * i + k;
                results[static_cast<std::size_t>(k * 50 + i)] = t->MassToRaw(mass) - mass;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const double difference : results) {
        EXPECT_NEAR(difference, CorrectionTime, 1e-6);
    }
    // After concurrent widening, the lower bound is no higher than the initial 4, and the upper
    // bound has reached at least 2100.
    const auto bounds = t->GetSearchBounds();
    EXPECT_LE(bounds.first, 10.0 - CorrectionTime - 1.0);
    EXPECT_GE(bounds.second, 2100.0);
}

TEST(Heva1Transformator, CloneEqualityAndForeignPolynomials)
{
    const auto t = Make(false);
    // The clone converts like the original. Its generic coefficient count reads 0 even though HEVA
    // coefficients {0, 0, 1} were set.
    const auto clone = CloneCast<CalibrationTransformatorHEVA1>(t);
    EXPECT_TRUE(t->IsEqual(clone));
    EXPECT_NEAR(clone->RawToMass(60.0), 55.0, 1e-9);
    EXPECT_EQ(std::dynamic_pointer_cast<ICalibrationPolynomialHEVA1>(clone->GetPolynomial())->GetCoefficientCount(),
              0);
    EXPECT_FALSE(t->IsEqual(Base()));
    // A null polynomial or a null base is rejected at construction. SetPolynomial rejects a HEVA2
    // polynomial and keeps the previous one.
    EXPECT_THROW(CalibrationTransformatorHEVA1(nullptr, Base()), std::invalid_argument);
    EXPECT_THROW(CalibrationTransformatorHEVA1(Polynomial(false), nullptr), std::invalid_argument);
    const auto previous = t->GetPolynomial();
    EXPECT_THROW(t->SetPolynomial(std::make_shared<CalibrationPolynomialHEVA2>()), std::invalid_argument);
    EXPECT_EQ(t->GetPolynomial(), previous);
}

TEST(Heva1Transformator, BlockAndDataText)
{
    const auto t = Make(true);
    std::vector<unsigned char> blob;
    t->SerializeToBlob(blob);
    // The block is a 104-byte header followed by 8 bytes for each of the 3 HEVA coefficients.
    // memcpy reads the fields in host byte order.
    ASSERT_EQ(blob.size(), 104u + 8u * 3u);
    std::uint32_t length = 0;
    // Offset 98 holds the header length, 104, and offset 102 holds the coefficient count, 3.
    std::memcpy(&length, blob.data() + 98, 4);
    EXPECT_EQ(length, 104u);
    std::uint16_t count = 0;
    std::memcpy(&count, blob.data() + 102, 2);
    EXPECT_EQ(count, 3u);
    // Byte 96 is 1 for this object, which was built with ignoreIndexBounds true. The correction
    // time 5 sits at offset 80.
    EXPECT_EQ(blob[96], 1);
    double correction = 0.0;
    std::memcpy(&correction, blob.data() + 80, 8);
    EXPECT_EQ(correction, CorrectionTime);

    std::string whole;
    t->SerializeToString(whole);
    // The full text carries the HEVA prefix directly followed by the base's TOF prefix.
    EXPECT_NE(whole.find("V3.0CHEVACalibrationConstants V3.0CTOFCalibrationConstants"), std::string::npos) << whole;

    std::string text = "head ";
    // The data text is appended after the existing "head " and opens with both prefixes.
    t->SerializeDataToString(text);
    EXPECT_EQ(text.rfind("head V3.0CHEVACalibrationConstants V3.0CTOFCalibrationConstants", 0), 0u) << text;
    // It ends with the polynomial's V3.0 fields.
    std::string fields;
    const auto polynomial = std::dynamic_pointer_cast<ICalibrationSerializationConstants>(t->GetPolynomial());
    polynomial->SerializeConstantsToString(fields);
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(text.substr(text.size() - fields.size()), fields);
}

}  // namespace

}  // namespace heva1_transformator_test

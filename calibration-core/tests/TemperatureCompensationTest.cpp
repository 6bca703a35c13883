// Temperature-compensated TOF1 and TOF2 functional constants.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1TemperatureCompensation.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2TemperatureCompensation.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "testsupport/VisibleText.h"

namespace kvra::calibration {
namespace {

using namespace Constants;
using testsupport::Visible;
using Compensated = ICalibrationConstantsFunctionalTemperatureCompensation;
using TOF1TC = CalibrationConstantsFunctionalTOF1TemperatureCompensation;
using TOF2TC = CalibrationConstantsFunctionalTOF2TemperatureCompensation;

/// TOF1 compensated constants whose computation coefficients are (c0, c1, c2).
std::shared_ptr<TOF1TC> Tof1Reference(double c0, double c1, double c2, std::vector<double> temperatures = {20.0})
{
    // The constructor values only make a valid object; AdaptToReference reads the computation
    // coefficients, which are overwritten next.
    auto reference = std::make_shared<TOF1TC>(0.0, 1e12, 0.0, temperatures, 0);
    reference->SetComputationC0(c0);
    reference->SetComputationC1(c1);
    reference->SetComputationC2(c2);
    return reference;
}

namespace temperature_compensation_tests {

/// `adapt` raises the size error of AdaptToReference of `owner` naming the three lengths, with a stack trace.
template <class Adapt>
void ExpectSizeError(Adapt adapt, const std::string& owner, const std::string& lengths)
{
    try {
        adapt();
        ADD_FAILURE() << "no size error";
    } catch (const std::runtime_error& e) {
        // The message carries eleven tab characters and one space between the fixed text and the
        // three lengths.
        EXPECT_EQ(Visible(e.what()), Visible(owner + "::AdaptToReference: Parameter vectors have inappropriate size: " +
                                             std::string(11, '\t') + " " + lengths));
        EXPECT_NE(kvra::diag::attachedStackTrace(e), nullptr);
    }
}

}  // namespace temperature_compensation_tests

using temperature_compensation_tests::ExpectSizeError;

/// A compensated object of neither TOF family.
class LinearWithTemperatures : public CloneableAs<LinearWithTemperatures, CalibrationConstantsFunctionalLinear,
                                                  ICalibrationConstantsFunctionalTemperatureCompensation> {
public:
    // Every override returns an empty or "none" value and ignores its input, so the class adds
    // only a dynamic type that is compensated but is neither TOF1 nor TOF2.
    std::vector<double> GetTemperatures() const override { return {}; }
    void SetTemperatures(const std::vector<double>&) override {}
    std::vector<double> GetCorrectionFactors() const override { return {}; }
    void SetCorrectionFactors(const std::vector<double>&) override {}
    bool IsCompensated() const override { return false; }
    ENUM_TEMPERATURE_COMPENSATION_MODE GetCompensationMode() const override { return TemperatureCompensationNone; }
    void SetCompensationMode(ENUM_TEMPERATURE_COMPENSATION_MODE) override {}
    void AdaptToReference(ICalibrationConstantsFunctionalTemperatureCompensationPtr, std::vector<double>,
                          std::vector<double>) override
    {
    }
};

TEST(TemperatureCompensationTest, ModesFromInt)
{
    for (int value = 0; value <= 3; ++value) {
        // Values 0 to 3 convert to the enumerator with the same number.
        EXPECT_EQ(Compensated::compensationModeFromInt(value), value);
    }
    for (const int value : {4, -1}) {
        try {
            // Values outside 0..3, here 4 and -1, throw runtime_error naming the value, with a
            // stack trace attached.
            Compensated::compensationModeFromInt(value);
            ADD_FAILURE() << value;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "ICalibrationConstantsFunctionalTemperatureCompensation::"
                                             "compensationModeFromInt: No such compensation mode: " +
                                                 std::to_string(value));
            EXPECT_NE(kvra::diag::attachedStackTrace(e), nullptr);
        }
    }
}

TEST(TemperatureCompensationTest, Tof1AdaptsToTheReferenceScaledByTemperature)
{
    TOF1TC measured(0.0, 1e12, 0.0, {25.0}, {}, 0);
    measured.SetCalibMode(4);
    const auto reference = Tof1Reference(1.5, 2.0, 3.0);
    // Reference temperature 20, factor 10, measured 25: the scale is 1 + (20 − 25) × 10 / 1e6 =
    // 0.99995. C1 and C2 are divided by it, and C0 is taken unchanged.
    measured.AdaptToReference(reference, {20.0}, {10.0});
    EXPECT_EQ(measured.GetComputationC0(), 1.5);
    EXPECT_DOUBLE_EQ(measured.GetComputationC1(), 2.0 / 0.99995);
    EXPECT_EQ(measured.GetComputationC2(), 3.0 / 0.99995);
    // After adapting, the mode is 1 and the object counts as compensated, while the calibration
    // mode and the measured temperatures stay as before.
    EXPECT_EQ(measured.GetCompensationMode(), 1);
    EXPECT_TRUE(measured.IsCompensated());
    EXPECT_EQ(measured.GetCalibMode(), 4);
    EXPECT_EQ(measured.GetTemperatures(), std::vector<double>{25.0});

    // Unequal lengths raise the size error, as for TOF2; the compensation did not happen, so the object keeps
    // its mode (not compensated) and its coefficients.
    TOF1TC three(7.0, 1e12, 0.0, {1.0, 2.0, 3.0}, {}, 2);
    // Three measured temperatures against two reference temperatures and two factors fail, because
    // all three lengths must match.
    ExpectSizeError([&] { three.AdaptToReference(reference, {1.0, 2.0}, {1.0, 1.0}); },
                    "CalibrationConstantsFunctionalTOF1TemperatureCompensation",
                    "m_measTemp.size() = 3, referenceTemperatures.size() = 2, temperatureFactors.size() = 2");
    EXPECT_EQ(three.GetCompensationMode(), 2);
    EXPECT_FALSE(three.IsCompensated());
    EXPECT_EQ(three.GetC0(), 7.0);
    EXPECT_EQ(three.GetC1(), 1e12);

    TOF1TC none(0.0, 1e12, 0.0, {}, {}, 2);
    try {
        // Having no temperatures at all gets its own message, and the mode stays 2.
        none.AdaptToReference(reference, {}, {});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "CalibrationConstantsFunctionalTOF1TemperatureCompensation::AdaptToReference: empty temperatures "
                     "vector");
    }
    EXPECT_EQ(none.GetCompensationMode(), 2);
    try {
        // A TOF1 object accepts only a TOF1 reference. The type error is an invalid_argument,
        // unlike the runtime_error of the size and empty checks.
        measured.AdaptToReference(std::make_shared<TOF2TC>(), {20.0}, {10.0});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "kvra::calibration::Transformation::CalibrationConstantsFunctionalTOF1Temperature"
                               "Compensation::AdaptToReference: referenceConstants is not of type "
                               "ICalibrationConstantsFunctionalTOF1");
    }
}

TEST(TemperatureCompensationTest, Tof1SectionReadsBackAndEqualityIgnoresFactors)
{
    const auto source = std::make_shared<TOF1TC>(0.5, 2e12, 0.25, std::vector<double>{25.5, 30.0},
                                                 std::vector<double>{1.5, -2.0}, 3);
    std::string text;
    source->SerializeConstantsToString(text);
    // The TOF1 fields come first: the three constructor values, then -1.
    const std::string tof1Section = "0.5 2000000000000 0.25 -1 ";
    ASSERT_EQ(text.substr(0, tof1Section.size()), tof1Section);
    // Next comes the compensation section: the mode, a two-element vector of zeros, the
    // temperatures and the correction factors, each vector in the V1.0VectorDouble form.
    const std::string compensation =
        "3 V1.0VectorDouble 2 0 0 V1.0VectorDouble 2 25.5 30 V1.0VectorDouble 2 1.5 -2 ";
    EXPECT_EQ(text.substr(tof1Section.size(), compensation.size()), compensation);
    EXPECT_EQ(text.substr(tof1Section.size() + compensation.size()), "0.5 0.5 0.25 1 ");

    TOF1TC read(0.0, 1e12, 0.0, {}, {}, 0);
    // The returned string is what follows the factors up to the newline: the separating space and
    // the trailing fields, without the "\nnext" part.
    EXPECT_EQ(read.DeserializeConstantsFromString(text + "\nnext"), " 0.5 0.5 0.25 1 ");
    EXPECT_EQ(read.GetCompensationMode(), 3);
    EXPECT_EQ(read.GetTemperatures(), (std::vector<double>{25.5, 30.0}));
    EXPECT_EQ(read.GetCorrectionFactors(), (std::vector<double>{1.5, -2.0}));
    EXPECT_TRUE(read.IsEqual(source));

    const auto otherFactors = CloneCast<TOF1TC>(source);
    otherFactors->SetCorrectionFactors({9.0});
    // Correction factors take no part in TOF1 equality, so a different factor vector still
    // compares equal.
    EXPECT_TRUE(source->IsEqual(otherFactors));
    otherFactors->SetTemperatures({25.5, 30.0});
    // Setting temperatures, even to the same values, drops the mode from 3 to 2. Because the
    // temperatures match, the mode is what makes the two objects unequal.
    EXPECT_EQ(otherFactors->GetCompensationMode(), 2);
    EXPECT_FALSE(source->IsEqual(otherFactors));
    // Compensation mode 3 gives calibration strategy 9.
    EXPECT_EQ(source->GetCalibrationStrategy(), 9);
    EXPECT_NE(source->ToString().find("compensation mode = 3, temperatures: (25.5, 30), correction factors: (1.5, "
                                      "-2)] \n"),
              std::string::npos);
}

TEST(TemperatureCompensationTest, Tof2AdaptsFromTof1AndTof2References)
{
    TOF2TC fromTof1(9.0, 1e12, 9.0, 9.0, 9.0, {20.0}, {}, 2);
    // Reference and measured temperatures are both 20, so the scale is 1 + 0 × 5 / 1e6 = 1 and the
    // coefficients are copied. C3 and the shift, which TOF1 lacks, become 0.
    fromTof1.AdaptToReference(Tof1Reference(1.0, 2.0, 3.0), {20.0}, {5.0});
    EXPECT_EQ(fromTof1.GetComputationC0(), 1.0);
    EXPECT_EQ(fromTof1.GetComputationC1(), 2.0);
    EXPECT_EQ(fromTof1.GetComputationC2(), 3.0);
    EXPECT_EQ(fromTof1.GetComputationC3(), 0.0);
    EXPECT_EQ(fromTof1.GetComputationShift(), 0.0);
    EXPECT_EQ(fromTof1.GetCompensationMode(), 1);

    const auto reference = std::make_shared<TOF2TC>(1.0, 2e12, 3.0, 4.0, 0.5, std::vector<double>{30.0}, 2);
    TOF2TC fromTof2(0.0, 1e12, 0.0, 0.0, 0.0, {25.0}, {}, 2);
    // Reference 30, measured 25, factor 2: the scale is 1 + 5 × 2 / 1e6 = 1.00001. C1, C2 and C3
    // are divided by it, while C0 and the shift are taken as they are.
    fromTof2.AdaptToReference(reference, {30.0}, {2.0});
    EXPECT_EQ(fromTof2.GetComputationShift(), 0.5);
    EXPECT_EQ(fromTof2.GetComputationC0(), 1.0);
    EXPECT_DOUBLE_EQ(fromTof2.GetComputationC1(), 0.5 / 1.00001);
    EXPECT_EQ(fromTof2.GetComputationC2(), 3.0 / 1.00001);
    EXPECT_EQ(fromTof2.GetComputationC3(), 4.0 / 1.00001);
}

TEST(TemperatureCompensationTest, Tof2Errors)
{
    TOF2TC two(0.0, 1e12, 0.0, 0.0, 0.0, {20.0, 21.0}, {}, 2);
    // Two measured temperatures, one reference temperature and two factors fail the length check
    // before the mode or the coefficients change.
    ExpectSizeError([&] { two.AdaptToReference(Tof1Reference(1.0, 2.0, 3.0), {20.0}, {1.0, 1.0}); },
                    "CalibrationConstantsFunctionalTOF2TemperatureCompensation",
                    "m_measTemp.size() = 2, referenceTemperatures.size() = 1, temperatureFactors.size() = 2");
    EXPECT_EQ(two.GetCompensationMode(), 3);
    EXPECT_EQ(two.GetComputationC1(), 1.0);

    // A compensated object of another family and a null pointer are both refused with
    // invalid_argument. The message has nothing between the colon and "is not", which leaves two
    // spaces.
    for (const auto& reference :
         {ICalibrationConstantsFunctionalTemperatureCompensationPtr(std::make_shared<LinearWithTemperatures>()),
          ICalibrationConstantsFunctionalTemperatureCompensationPtr()}) {
        try {
            two.AdaptToReference(reference, {20.0, 21.0}, {1.0, 1.0});
            FAIL();
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(Visible(e.what()),
                      Visible("kvra::calibration::Transformation::CalibrationConstantsFunctionalTOF2Temperature"
                              "Compensation::AdaptToReference:  is not of type ICalibrationConstantsFunctionalTOF1"));
        }
    }
    // A default object has no temperatures, so the empty check fires whatever the reference is.
    TOF2TC none;
    try {
        none.AdaptToReference(Tof1Reference(1.0, 2.0, 3.0), {}, {});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "CalibrationConstantsFunctionalTOF2TemperatureCompensation::AdaptToReference: Temperature vector "
                     "is empty.");
    }
    EXPECT_EQ(none.GetCompensationMode(), 2);
}

TEST(TemperatureCompensationTest, Tof2SectionEqualityAndDump)
{
    TOF2TC fresh;
    EXPECT_EQ(fresh.GetCompensationMode(), 2);
    EXPECT_FALSE(fresh.IsCompensated());
    // A default compensated TOF2 object has mode 2, is not compensated, and uses calibration
    // strategy 13.
    EXPECT_EQ(fresh.GetCalibrationStrategy(), 13);
    std::string text;
    fresh.SerializeConstantsToString(text);
    // The text holds the TOF2 fields, then the compensation section with mode 2 and three empty
    // vectors, then four trailing fields.
    EXPECT_EQ(text, "0 1000000000000 0 0 0 -1 2 V1.0VectorDouble 0 V1.0VectorDouble 0 V1.0VectorDouble 0 0 1 0 0 ");
    EXPECT_NE(fresh.ToString().find("[ compensation mode = 2 temperatures: ()"), std::string::npos);

    const auto source = std::make_shared<TOF2TC>(0.1, 3e12, 0.2, 0.3, 0.4, std::vector<double>{25.0},
                                                 std::vector<double>{1.5}, 1);
    source->SetCalibMode(2);
    std::string written;
    source->SerializeConstantsToString(written);
    TOF2TC read;
    read.DeserializeConstantsFromString(written);
    // IsEqual is given a shared copy of the object that was read on the stack.
    EXPECT_TRUE(source->IsEqual(std::make_shared<TOF2TC>(read)));

    const auto clone = CloneCast<TOF2TC>(source);
    EXPECT_TRUE(source->IsEqual(clone));
    clone->SetCorrectionFactors({1.6});
    // Unlike TOF1, TOF2 equality does include the correction factors.
    EXPECT_FALSE(source->IsEqual(clone));
    const auto plain = std::make_shared<CalibrationConstantsFunctionalTOF2>(0.1, 3e12, 0.2, 0.3, 0.4);
    plain->SetCalibMode(2);
    // Equality is one-sided: the compensated object rejects plain constants, while the plain
    // object with the same TOF2 values accepts the compensated one.
    EXPECT_FALSE(source->IsEqual(plain));
    EXPECT_TRUE(plain->IsEqual(source));
}

}  // namespace
}  // namespace kvra::calibration

// TOF utilities: the linear-coefficient conversion and the main constants of TOF1 and TOF2 transformators.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "TestCalibrationObjects.h"
#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"
#include "calibration/utilities/CalibrationTOFUtilities.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "testsupport/VisibleText.h"

namespace kvra::calibration {
namespace calibration_tof_utilities_test {

using namespace Constants;
using testing::SimpleTransformator;
using testsupport::Visible;

// Pairs the given functional constants with default TOF physical constants inside the test helper
// SimpleTransformator.
ICalibrationTransformatorPtr Transformator(const ICalibrationConstantsFunctionalPtr& functional)
{
    return std::make_shared<SimpleTransformator>(functional, std::make_shared<CalibrationConstantsPhysicalTOF>());
}

// Both directions compute 1e12 divided by the value. For example, 1e12 / 1e12 gives 1 and 1e12 / 2
// gives 5e11, so applying either twice returns the input. Dividing by -0.0 gives negative
// infinity.
TEST(CalibrationTOFUtilitiesTest, LinearCoefficientConversionIsItsOwnInverse)
{
    const auto utilities = CreateCalibrationTOFUtilities();
    EXPECT_EQ(utilities->StoredToComputationC1(1e12), 1.0);
    EXPECT_EQ(utilities->ComputationToStoredC1(2.0), 5e11);
    EXPECT_EQ(utilities->StoredToComputationC1(-0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(utilities->ComputationToStoredC1(-0.0), -std::numeric_limits<double>::infinity());
    // Each factory call yields a distinct object.
    EXPECT_NE(CreateCalibrationTOFUtilities(), utilities);
    // The clone can be cast back to the utilities interface.
    EXPECT_NE(CloneCast<ICalibrationTOFUtilities>(utilities), nullptr);
}

// c1 comes back as stored (2e12, 3e12), not in the form StoredToComputationC1 converts it to.
TEST(CalibrationTOFUtilitiesTest, MainConstantsAreReadAsStored)
{
    const auto utilities = CreateCalibrationTOFUtilities();
    // Outputs start at zero, so each expectation below shows that the call wrote the value.
    double c0 = 0, c1 = 0, c2 = 0, c3 = 0, dm = 0;
    utilities->GetMainCalibConstants(
        Transformator(std::make_shared<CalibrationConstantsFunctionalTOF1>(1.5, 2e12, 0.25)), c0, c1, c2);
    EXPECT_EQ(c0, 1.5);
    EXPECT_EQ(c1, 2e12);
    EXPECT_EQ(c2, 0.25);
    utilities->GetMainCalibConstants(
        Transformator(std::make_shared<CalibrationConstantsFunctionalTOF2>(0.1, 3e12, 0.2, 0.3, 0.4)), c0, c1, c2,
        c3, dm);
    EXPECT_EQ(c0, 0.1);
    EXPECT_EQ(c1, 3e12);
    EXPECT_EQ(c2, 0.2);
    EXPECT_EQ(c3, 0.3);
    EXPECT_EQ(dm, 0.4);
}

TEST(CalibrationTOFUtilitiesTest, SetStoresTheChangedConstantsInTheTransformator)
{
    const auto utilities = CreateCalibrationTOFUtilities();
    const auto tof1 = Transformator(std::make_shared<CalibrationConstantsFunctionalTOF1>());
    // The stored c1 5e11 corresponds to the computation value 2, since 1e12 / 5e11 is 2.
    utilities->SetMainCalibConstants(tof1, 1.0, 5e11, 3.0);
    double c0 = 0, c1 = 0, c2 = 0, c3 = 0, dm = 0;
    utilities->GetMainCalibConstants(tof1, c0, c1, c2);
    EXPECT_EQ(c0, 1.0);
    EXPECT_EQ(c1, 5e11);
    EXPECT_EQ(c2, 3.0);
    // The expected mass at raw 1 is written as c0 + 2 · raw, which is 3. The 2 is the computation
    // value of the stored 5e11.
    EXPECT_EQ(tof1->RawToMass(1.0), 1.0 + 2.0 * 1.0);

    const auto tof2 = Transformator(std::make_shared<CalibrationConstantsFunctionalTOF2>());
    // The five-constant overload applies only to TOF2 constants. The three-constant overload above
    // applies to TOF1.
    utilities->SetMainCalibConstants(tof2, 1.0, 2e12, 3.0, 4.0, 5.0);
    utilities->GetMainCalibConstants(tof2, c0, c1, c2, c3, dm);
    EXPECT_EQ(c0, 1.0);
    EXPECT_EQ(c1, 2e12);
    EXPECT_EQ(c2, 3.0);
    EXPECT_EQ(c3, 4.0);
    EXPECT_EQ(dm, 5.0);
}

// Each call below gives a transformator of the wrong family, or null, to one of the four
// overloads.
TEST(CalibrationTOFUtilitiesTest, WrongFamilyRaisesItsTextAndLeavesTheOutputs)
{
    // The expected texts contain runs of tabs. They are compared through Visible, so a tab
    // difference shows in the failure output.
    const std::string tabs5(5, '\t');
    const std::string tabs12(12, '\t');
    const auto utilities = CreateCalibrationTOFUtilities();
    const auto tof1 = Transformator(std::make_shared<CalibrationConstantsFunctionalTOF1>());
    const auto tof2 = Transformator(std::make_shared<CalibrationConstantsFunctionalTOF2>());
    const auto linear = Transformator(std::make_shared<CalibrationConstantsFunctionalLinear>());
    // Every output starts at 7. The final sum of 35, which is 5 × 7, shows that no failing call
    // wrote to any of them.
    double c0 = 7, c1 = 7, c2 = 7, c3 = 7, dm = 7;
    struct Case {
        std::function<void()> call;
        std::string text;
    };
    // Cases in order: TOF2 to the three-constant getter, TOF1 to the five-constant getter, linear
    // constants to the three-constant setter, and null to the five-constant setter. The null case
    // gets the same wrong-type message as a wrong family.
    const Case cases[] = {
        {[&] { utilities->GetMainCalibConstants(tof2, c0, c1, c2); },
         "kvra::calibration::CalibrationTOFUtilities::GetMainCalibConstants( " + tabs5 +
             "ICalibrationTransformatorPtr transformer, double & c0, double & c1, double & c2)\n"
             ": calibration transformer is not of type ICalibrationConstantsFunctionalTOF1Ptr"},
        {[&] { utilities->GetMainCalibConstants(tof1, c0, c1, c2, c3, dm); },
         "kvra::calibration::CalibrationTOFUtilities::GetMainCalibConstants(" + tabs12 +
             "ICalibrationTransformatorPtr transformer, double & c0, double & c1, double & c2, double & c3, "
             "double & dm)\n: " +
             tabs12 + "calibration transformer is not of type ICalibrationConstantsFunctionalTOF2Ptr."},
        {[&] { utilities->SetMainCalibConstants(linear, 1, 2, 3); },
         "kvra::calibration::CalibrationTOFUtilities::SetMainCalibConstants(ICalibrationTransformatorPtr "
         "transformer, double c0, double c1, double c2)\n: calibration transformer not of type "
         "ICalibrationConstantsFunctionalTOF1Ptr."},
        {[&] { utilities->SetMainCalibConstants(nullptr, 1, 2, 3, 4, 5); },
         "kvra::calibration::CalibrationTOFUtilities::SetMainCalibConstants(ICalibrationTransformatorPtr "
         "transformer, double c0, double c1, double c2, double c3, double dm)\n: calibration transformer not of "
         "type ICalibrationConstantsFunctionalTOF2Ptr."},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // A call that returns normally is a failure. An exception other than
            // std::invalid_argument leaves the loop and fails the test.
            ADD_FAILURE() << "no error for " << Visible(c.text);
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(Visible(e.what()), Visible(c.text));
            // The exception must carry an attached stack trace as well as its text.
            EXPECT_NE(kvra::diag::attachedStackTrace(e), nullptr);
        }
    }
    EXPECT_EQ(c0 + c1 + c2 + c3 + dm, 35.0);
}

}  // namespace calibration_tof_utilities_test
}  // namespace kvra::calibration

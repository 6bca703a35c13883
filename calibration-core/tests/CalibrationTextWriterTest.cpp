// The calibration text form as written: header, QPX section and data section of whole transformators.

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestCalibrationObjects.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/transformation/CalibrationTransformatorBoundsChecker.h"
#include "calibration/transformation/CalibrationTransformatorTOF.h"
#include "calibration/transformation/SerializeTransformatorTemplate.h"
#include "calibration/transformation/qpx/CalibrationPolynomialQPX.h"
#include "calibration/transformation/qpx/CalibrationTransformatorQPX.h"

namespace calibration_text_writer_test {

namespace {

using kvra::calibration::ICalibrationTransformatorPtr;
using kvra::calibration::Constants::CalibrationConstantsFunctionalTOF1;
using kvra::calibration::Constants::CalibrationConstantsPhysicalTOF;
using kvra::calibration::Transformation::CalibrationPolynomialQPX;
using kvra::calibration::Transformation::CalibrationTransformatorIndexBoundsChecker;
using kvra::calibration::Transformation::CalibrationTransformatorQPX;
using kvra::calibration::Transformation::CalibrationTransformatorTOFLinear;
using kvra::calibration::Transformation::SerializeCalibratorHeader;
using kvra::calibration::Transformation::SerializeTransformatorTemplate;

// The QPX section written for a transformator that has no QPX decorator: order 0, an empty
// coefficient vector, a zero mass range and bUse 0. The leading and trailing spaces are part of
// the expected text.
const std::string EmptyQPX =
    " V1.0CQPXData  Order 0 vCoeff V1.0VectorDouble 0  c2 0 c0 0 minMass 0 maxMass 0 bUse 0 endCQPXData ";
// The data section expected from Tof(): the physical values 250 and 0.5 and then the functional
// values 1.25, 350000, 0 and 2, with the same record written twice.
const std::string TofData = "V3.0CTOFCalibrationConstants 250 0.5 1.25 350000 0 2 "
                            "V3.0CTOFCalibrationConstants 250 0.5 1.25 350000 0 2  ";

// Builds a new transformator on each call, so a test that sets an index offset leaves the other
// cases untouched.
std::shared_ptr<CalibrationTransformatorTOFLinear> Tof()
{
    return std::make_shared<CalibrationTransformatorTOFLinear>(
        std::make_shared<CalibrationConstantsFunctionalTOF1>(1.25, 350000.0, 0.0, 2),
        std::make_shared<CalibrationConstantsPhysicalTOF>(250.0, 0.5));
}

std::string TextOf(const ICalibrationTransformatorPtr& t)
{
    // The string is filled with "old" first, and no expected text contains it, so
    // SerializeToString must replace the string's content rather than append to it.
    std::string text = "old";
    std::dynamic_pointer_cast<kvra::calibration::ICalibrationSerializationTransformators>(t)->SerializeToString(text);
    return text;
}

TEST(CalibrationTextWriter, TofLineIsExact)
{
    // Without an index checker the header holds the index offset 0, then 0 for no checker, then
    // the int limits as the bounds. The empty QPX section and the inner data follow.
    EXPECT_EQ(TextOf(Tof()), "V3.0CCalibrator 1 1 0 0 -2147483648 2147483647 " + EmptyQPX + TofData);
}

TEST(CalibrationTextWriter, QpxSectionAndInnerDataFollow)
{
    // Three coefficients are written as Order 2 with three vector entries, and the last two
    // constructor arguments appear as minMass 100 and maxMass 3000.
    const auto qpx = std::make_shared<CalibrationTransformatorQPX>(
        Tof(), std::make_shared<CalibrationPolynomialQPX>(std::vector<double>{0.5, 1.0, 0.25}, 0.0, 0.0, 100.0,
                                                          3000.0));
    // bUse follows the enabled flag: it is 1 here and 0 in the checker test below.
    qpx->SetEnabled(true);
    EXPECT_EQ(TextOf(qpx), "V3.0CCalibrator 1 1 0 0 -2147483648 2147483647 "
                           " V1.0CQPXData  Order 2 vCoeff V1.0VectorDouble 3 0.5 1 0.25  c2 0 c0 0 minMass 100 "
                           "maxMass 3000 bUse 1 endCQPXData " +
                               TofData);
}

TEST(CalibrationTextWriter, CheckerAboveQpxWritesBoundsInTheHeaderOnly)
{
    const auto qpx = std::make_shared<CalibrationTransformatorQPX>(
        Tof(), std::make_shared<CalibrationPolynomialQPX>(std::vector<double>{0.5}, 0.0, 0.0, 100.0, 3000.0));
    qpx->SetEnabled(false);
    // The bounds 10.4 and 99.5 are written as 10 and 100, so they are rounded to whole numbers,
    // and the header flag after the offset becomes 1.
    const auto checker = std::make_shared<CalibrationTransformatorIndexBoundsChecker>(qpx, 10.4, 99.5);
    const std::string text = TextOf(checker);
    EXPECT_EQ(text.substr(0, 27), "V3.0CCalibrator 1 1 0 1 10 ");
    // The checker's bounds sit in the header and are followed directly by the QPX section, and the
    // QPX section is followed directly by the inner data, so the checker adds no section of its
    // own.
    EXPECT_NE(text.find(" 1 10 100  V1.0CQPXData  Order 0 vCoeff V1.0VectorDouble 1 0.5 "), std::string::npos)
        << text;
    EXPECT_NE(text.find(" bUse 0 endCQPXData " + TofData), std::string::npos) << text;
}

TEST(CalibrationTextWriter, IndexOffsetRoundsAndClamps)
{
    struct Case {
        double offset;
        std::string expected;
    };
    // Halves round upwards on both sides of zero: a whole negative offset is written as itself, so a text read and
    // written again keeps it.
    const std::vector<Case> cases = {{2.5, "3"},
                                     {2.4, "2"},
                                     {-0.7, "-1"},
                                     {-1.6, "-2"},
                                     {-2.5, "-2"},
                                     {-3.0, "-3"},
                                     {1e30, "2147483647"},
                                     {-1e30, "-2147483648"},
                                     {std::numeric_limits<double>::quiet_NaN(), "0"}};
    // Each case starts from a new transformator so that an offset from an earlier case cannot leak
    // into it. Offsets beyond the int range are clamped to its limits, and NaN is written as 0.
    for (const auto& c : cases) {
        const auto tof = Tof();
        tof->SetIndexOffset(c.offset);
        std::ostringstream os;
        // Writes the header alone, without the QPX and data sections, so the whole output can be
        // compared.
        SerializeCalibratorHeader(tof, os);
        EXPECT_EQ(os.str(), "V3.0CCalibrator 1 1 " + c.expected + " 0 -2147483648 2147483647 ") << c.offset;
    }
}

TEST(CalibrationTextWriter, SimplePolynomialSubForm)
{
    const auto p = std::make_shared<kvra::calibration::Transformation::CalibrationPolynomialSimple>(
        std::vector<double>{1.0, 0.5}, 1000.0, 10.0, 20.0);
    std::ostringstream os;
    kvra::calibration::Transformation::SerializeCalibPolynomial(*p, os);
    // Unlike the QPX form, the simple form has no field labels: the coefficient vector comes
    // first, then 1000, 10 and 20 in constructor order.
    EXPECT_EQ(os.str(), "V1.0CCalibPolynomial V1.0VectorDouble 2 1 0.5 1000 10 20 ");
}

}  // namespace

}  // namespace calibration_text_writer_test

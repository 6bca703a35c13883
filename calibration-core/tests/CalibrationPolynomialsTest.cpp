// QPX correction polynomial and PSD DRIM polynomial: text forms, dumps, equality, coefficient derivation.

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/transformation/psd/CalibrationPolynomialPSDDRIM.h"
#include "calibration/transformation/qpx/CalibrationPolynomialQPX.h"
#include "testsupport/ExceptionText.h"
#include "testsupport/VisibleText.h"

namespace calibration_polynomials_test {

namespace {

using kvra::calibration::CloneCast;
using kvra::calibration::ICalibrationPolynomialPSDDRIM;
using kvra::calibration::ICalibrationPolynomialQPX;
using kvra::calibration::ICalibrationSerializationConstants;
using kvra::calibration::Transformation::CalibrationPolynomialPSDDRIM;
using kvra::calibration::Transformation::CalibrationPolynomialQPX;
using testsupport::Visible;

// Builds a QPX polynomial over the global mass range [100,3000], with both c0 and c2 at 0 and
// order one less than the number of coefficients.
std::shared_ptr<CalibrationPolynomialQPX> Qpx(std::vector<double> coefficients = {0.5, -0.25})
{
    return std::make_shared<CalibrationPolynomialQPX>(coefficients, 0.0, 0.0, 100.0, 3000.0);
}

std::shared_ptr<CalibrationPolynomialPSDDRIM> Drim(std::vector<double> spc = {2.0, 3.0},
                                                   std::vector<double> ocp = {0.0, 0.0})
{
    return std::make_shared<CalibrationPolynomialPSDDRIM>(spc, ocp, 20.0, 1.5, 1000.0, 1000.0, 10.0, 1100.0);
}

// The leading "<" stays in the result, which shows the serializer appends to the given text
// instead of replacing it.
std::string TextOf(const ICalibrationSerializationConstants& object)
{
    std::string text = "<";
    object.SerializeConstantsToString(text);
    return text;
}

TEST(CalibrationPolynomialQPX, TextSectionAndDump)
{
    const auto p = Qpx();
    testsupport::GlobalCommaLocale comma;
    // Layout: header, Order, a counted coefficient vector, then c2 before c0, the mass range, bUse
    // and an end tag, with two spaces after the header and after the vector.
    EXPECT_EQ(Visible(TextOf(*p)),
              Visible("< V1.0CQPXData  Order 1 vCoeff V1.0VectorDouble 2 0.5 -0.25  c2 0 c0 0 minMass 100 maxMass 3000 "
                      "bUse 0 endCQPXData "));
    p->SetC0(1.0 / 3.0);
    // c0 is written with 18 digits in the section.
    EXPECT_NE(TextOf(*p).find(" c0 0.333333333333333315 "), std::string::npos);
    p->SetParentMass(512.5);
    p->SetMinArg(1.0);
    p->SetMaxArg(2.0);
    // The dump rounds to six digits and prints the coefficients as a comma-separated list in
    // parentheses.
    EXPECT_EQ(Visible(p->ToString()),
              Visible("\tCalibrationPolynomialQPX[ \n"
                      "\t\tc0 = 0.333333, c2 = 0, global mass range = [100,3000]\n"
                      "\t\tparent mass = 512.5, arg range = [1,2]\n"
                      "\t\torder = 1, coefficients = (0.5,-0.25)\n"
                      "\t] \n"));
}

TEST(CalibrationPolynomialQPX, EmptyAndSingleCoefficientLists)
{
    const auto empty = Qpx({});
    // With no coefficients the order is -1; the section writes it as the 32-bit unsigned value
    // 4294967295.
    EXPECT_EQ(empty->GetOrder(), -1);
    EXPECT_NE(TextOf(*empty).find(" Order 4294967295 vCoeff V1.0VectorDouble 0 "), std::string::npos);
    EXPECT_NE(empty->ToString().find("order = -1, coefficients = ()"), std::string::npos);
    EXPECT_NE(TextOf(*Qpx({7.0})).find(" Order 0 vCoeff V1.0VectorDouble 1 7 "), std::string::npos);
    // The section reader builds the polynomial; the object's own reader leaves both untouched.
    const auto before = TextOf(*empty);
    // The object's own reader returns its input unchanged and alters nothing.
    EXPECT_EQ(empty->DeserializeConstantsFromString("abc def"), "abc def");
    EXPECT_EQ(TextOf(*empty), before);
}

TEST(CalibrationPolynomialQPX, EqualityTolerancesAndCloning)
{
    const auto p = Qpx();
    const auto clone = CloneCast<ICalibrationPolynomialQPX>(p);
    EXPECT_TRUE(p->IsEqual(clone));
    // A mass one step away still counts as equal.
    clone->SetMinMass(std::nextafter(100.0, 200.0));  // masses within three epsilons
    EXPECT_TRUE(p->IsEqual(clone));
    // A one-step change in a coefficient breaks equality.
    clone->SetCoefficients({0.5, std::nextafter(-0.25, 0.0)});  // coefficients only exactly
    EXPECT_FALSE(p->IsEqual(clone));
    clone->SetCoefficients({0.5, -0.25});
    clone->SetParentMass(1e-3);
    EXPECT_FALSE(p->IsEqual(clone));
    clone->SetParentMass(0.0);
    // A trailing zero coefficient breaks equality, so the lengths of the lists count.
    clone->SetCoefficients({0.5, -0.25, 0.0});
    EXPECT_FALSE(p->IsEqual(clone));
    const auto nan = Qpx({std::numeric_limits<double>::quiet_NaN()});
    // A NaN coefficient makes an object unequal even to itself.
    EXPECT_FALSE(nan->IsEqual(nan));
    EXPECT_FALSE(p->IsEqual(Drim()));
    // Another polynomial type or a null pointer is never equal.
    EXPECT_FALSE(p->IsEqual(nullptr));
    // A clone is independent of its source.
    clone->SetC2(5.0);
    EXPECT_EQ(p->GetC2(), 0.0);
}

TEST(CalibrationPolynomialPSDDRIM, TextSectionDumpAndMode)
{
    const auto p = Drim();
    testsupport::GlobalCommaLocale comma;
    // Six numbers, then four counted vectors: the derived coefficients {3,4.5}, an empty vector,
    // SPC and OCP.
    EXPECT_EQ(Visible(TextOf(*p)),
              Visible("<20 1.5 1000 1000 10 1100 V1.0VectorDouble 2 3 4.5 V1.0VectorDouble 0 V1.0VectorDouble 2 2 3 "
                      "V1.0VectorDouble 2 0 0 "));
    EXPECT_EQ(p->GetPSDMode(), 2);
    EXPECT_EQ(Visible(p->ToString()), Visible("CalibrationPolynomialPSDDRIM[ \n"
                                              "\t\tPolynomial coefficients[3,4.5,]\n"
                                              "\t\tSPC coefficients[2,3,] \n"
                                              "\t\tOCP coefficients[0,0,] \n"
                                              "\t\tCalibration mass = 1000, parent mass = 1000\n"
                                              "\t\tURefFull = 20, USegment = 1.5\n"
                                              "\t\tminArg = 10, maxArg = 1100\n"
                                              "\t]\n"));
    // Lists at 16 digits, the six numbers before them at 18.
    const auto third = Drim({1.0 / 3.0}, {0.0});
    third->SetURefFull(1.0 / 3.0);
    const std::string text = TextOf(*third);
    // rfind at position 0 checks the prefix: URefFull is written with 18 digits.
    EXPECT_EQ(text.rfind("<0.333333333333333315 ", 0), 0u) << text;
    // The SPC and OCP lists use 16 digits, giving 0.3333333333333333.
    EXPECT_NE(text.find("V1.0VectorDouble 1 0.3333333333333333 V1.0VectorDouble 1 0 "), std::string::npos) << text;
}

TEST(CalibrationPolynomialPSDDRIM, CoefficientDerivation)
{
    // One coefficient: c0 = SPC0 * (USegment + 0.001 OCP0) * (parent / calibration mass).
    const auto one = std::make_shared<CalibrationPolynomialPSDDRIM>(std::vector<double>{2.0}, std::vector<double>{4.0},
                                                                    20.0, 1.5, 500.0, 1000.0, 0.0, 1.0);
    // Ratio 500/1000 = 0.5 and U = 1.5 + 0.001*4 = 1.504, so c0 = 2*1.504*0.5 = 1.504.
    EXPECT_DOUBLE_EQ(one->GetCoefficients()[0], 2.0 * (1.5 + 0.004) * 0.5);
    // Three terms: U = USegment + 0.001 * sum (1000 USegment)^(i/2) OCP_i, c_i = ratio^(1 - i/2) SPC_i U.
    const auto three = std::make_shared<CalibrationPolynomialPSDDRIM>(
        std::vector<double>{1.0, 2.0, 3.0}, std::vector<double>{1.0, 0.5, 0.25}, 20.0, 0.4, 900.0, 1000.0, 0.0, 1.0);
    // 1000*USegment = 400, so the terms are 1*1, sqrt(400)*0.5 = 10 and 400*0.25 = 100, giving u =
    // 0.4 + 0.111 = 0.511.
    const double u = 0.4 + 0.001 * (1.0 + std::sqrt(400.0) * 0.5 + 400.0 * 0.25);
    const std::vector<double> c = three->GetCoefficients();
    ASSERT_EQ(c.size(), 3u);
    // Ratio 900/1000 = 0.9 is raised to the powers 1, 0.5 and 0 for the three coefficients.
    EXPECT_DOUBLE_EQ(c[0], 0.9 * 1.0 * u);
    EXPECT_DOUBLE_EQ(c[1], std::sqrt(0.9) * 2.0 * u);
    EXPECT_DOUBLE_EQ(c[2], 3.0 * u);
    // Empty lists: no coefficients.
    const auto empty = Drim({}, {});
    // Empty lists give an empty result and no exception.
    EXPECT_TRUE(empty->GetCoefficients().empty());
    EXPECT_NE(empty->ToString().find("\t\tPolynomial coefficients[]\n"), std::string::npos);
}

TEST(CalibrationPolynomialPSDDRIM, StoredCoefficientsChangeOnlyThroughGetCoefficients)
{
    const auto p = Drim();
    p->SetParentMass(250.0);
    // Changing the parent mass leaves the stored coefficients as they were until GetCoefficients
    // recomputes them.
    EXPECT_NE(p->ToString().find("Polynomial coefficients[3,4.5,]"), std::string::npos);
    const auto fresh = p->GetCoefficients();
    // 2 * 1.5 * (250/1000) = 0.75.
    EXPECT_DOUBLE_EQ(fresh[0], 3.0 * 0.25);
    EXPECT_NE(p->ToString().find("Polynomial coefficients[0.75,"), std::string::npos);
}

TEST(CalibrationPolynomialPSDDRIM, MismatchedListsAreRefused)
{
    const std::string expected =
        "CalibrationPolynomialPSDDRIM::ComputePolynomialCoefficients: Number of SPC and OCP coefficients differ";
    EXPECT_EQ(testsupport::messageOf([] { Drim({2.0, 3.0}, {0.0, 0.0, 0.0}); }), expected);
    EXPECT_THROW(Drim({2.0, 3.0}, {0.0, 0.0, 0.0}), std::invalid_argument);
    const auto p = Drim();
    // The mismatch is only detected when coefficients are computed, here by GetCoefficients.
    p->SetOCPCoefficients({1.0});
    EXPECT_EQ(testsupport::messageOf([&] { p->GetCoefficients(); }), expected);
    std::vector<double> destination{9.0};
    EXPECT_THROW(p->ComputePolynomialCoefficients(destination), std::invalid_argument);
    // A failed computation leaves the destination and the stored coefficients unchanged.
    EXPECT_EQ(destination, std::vector<double>{9.0});
    EXPECT_NE(p->ToString().find("Polynomial coefficients[3,4.5,]"), std::string::npos);
}

TEST(CalibrationPolynomialPSDDRIM, Equality)
{
    const auto p = Drim();
    EXPECT_TRUE(p->IsEqual(CloneCast<ICalibrationPolynomialPSDDRIM>(p)));
    EXPECT_FALSE(p->IsEqual(Qpx()));
    struct Case {
        const char* name;
        // A plain function pointer, so only captureless lambdas fit.
        void (*change)(CalibrationPolynomialPSDDRIM&);
    };
    const Case cases[] = {
        {"parent mass", [](CalibrationPolynomialPSDDRIM& o) { o.SetParentMass(std::nextafter(1000.0, 0.0)); }},
        {"min arg", [](CalibrationPolynomialPSDDRIM& o) { o.SetMinArg(11.0); }},
        {"max arg", [](CalibrationPolynomialPSDDRIM& o) { o.SetMaxArg(1101.0); }},
        {"URefFull", [](CalibrationPolynomialPSDDRIM& o) { o.SetURefFull(21.0); }},
        {"USegment", [](CalibrationPolynomialPSDDRIM& o) { o.SetUSegment(1.25); }},
        {"calibration mass", [](CalibrationPolynomialPSDDRIM& o) { o.SetCalibrationMass(999.0); }},
        {"longer lists", [](CalibrationPolynomialPSDDRIM& o) {
             o.SetSPCCoefficients({2.0, 3.0, 4.0});
             o.SetOCPCoefficients({0.0, 0.0, 0.0});
         }},
        {"shorter lists", [](CalibrationPolynomialPSDDRIM& o) {
             o.SetSPCCoefficients({2.0});
             o.SetOCPCoefficients({0.0});
         }},
        {"unequal lists", [](CalibrationPolynomialPSDDRIM& o) { o.SetOCPCoefficients({0.0}); }},
        {"OCP only", [](CalibrationPolynomialPSDDRIM& o) { o.SetOCPCoefficients({0.0, 1e-300}); }},  // coefficients unchanged
    };
    for (const Case& c : cases) {
        // A fresh object for each case keeps the changes from adding up.
        const auto other = Drim();
        c.change(*other);
        EXPECT_FALSE(p->IsEqual(other)) << c.name;
        // Inequality is checked in both directions.
        EXPECT_FALSE(other->IsEqual(p)) << c.name;
    }
}

}  // namespace

}  // namespace calibration_polynomials_test

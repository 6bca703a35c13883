// Simple and HEVA1 calibration polynomials.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA1.h"
#include "testsupport/VisibleText.h"

namespace heva_polynomials_test {

namespace {

using kvra::calibration::CloneCast;
using kvra::calibration::ICalibrationPolynomialHEVA1;
using kvra::calibration::Transformation::CalibrationPolynomialHEVA1;
using kvra::calibration::Transformation::CalibrationPolynomialSimple;
using testsupport::Visible;

std::shared_ptr<CalibrationPolynomialHEVA1> Heva(std::vector<double> h = {1.0, 2.0, 4.0})
{
    auto p = std::make_shared<CalibrationPolynomialHEVA1>();
    p->SetHevaCoefficients(h);
    p->SetCalibrationParentMass(1000.0);
    p->SetParentMass(16000.0);
    p->SetMinCalibTime(10.0);
    p->SetMaxCalibTime(50.0);
    p->SetMinIndex(3);
    p->SetMaxIndex(900);
    p->SetCorrectionTime(2.5);
    p->SetHevaTime(7.0);
    return p;
}

TEST(CalibrationPolynomialSimple, TextDumpAndEquality)
{
    // Built with make_shared so serialization can reach the object through a shared pointer; the
    // arguments are the coefficients, the parent mass, then the argument range, as ToString below
    // shows: parent mass 0, range [0,10].
    const auto p = std::make_shared<CalibrationPolynomialSimple>(std::vector<double>{1.5, -2.0}, 0.0, 0.0, 10.0);
    // The expected texts below use a decimal point while this guard is alive, so neither the dump
    // nor ToString may follow the global locale.
    testsupport::GlobalCommaLocale comma;
    // The dump appends to whatever the string already holds, so the leading "<" must survive.
    std::string text = "<";
    p->SerializeConstantsToString(text);
    // Layout traced from the expectation: a version tag, a vector tag, the count 2, the two
    // coefficients, then the parent mass 0 and the range 0 and 10.
    EXPECT_EQ(Visible(text), Visible("<V1.0CCalibPolynomial V1.0VectorDouble 2 1.5 -2 0 0 10 "));
    EXPECT_EQ(Visible(p->ToString()), Visible("\t\t\tCalibrationPolynomialSimple[ \n"
                                              "\t\t\t\tcoefficients = (1.5,-2,) \n"
                                              "\t\t\t\tparent mass = 0\n"
                                              "\t\t\t\tArg range = [0,10]\n"
                                              "\t\t\t]\n"));
    // Built on the stack with no owning shared pointer: serializing throws bad_weak_ptr before
    // anything is appended, so the string stays "x".
    CalibrationPolynomialSimple unowned({1.0}, 0.0, 0.0, 1.0);
    std::string untouched = "x";
    EXPECT_THROW(unowned.SerializeConstantsToString(untouched), std::bad_weak_ptr);
    EXPECT_EQ(untouched, "x");

    // A clone compares equal to its source.
    EXPECT_TRUE(p->IsEqual(CloneCast<CalibrationPolynomialSimple>(p)));
    const auto longer = std::make_shared<CalibrationPolynomialSimple>(std::vector<double>{1.5, -2.0, 0.0}, 0.0, 0.0,
                                                                      10.0);
    // Lengths 2 and 3 differ, so the polynomials are unequal in both directions even though the
    // extra coefficient is zero.
    EXPECT_FALSE(p->IsEqual(longer));
    EXPECT_FALSE(longer->IsEqual(p));
    // A maximum one ulp above 10 still compares equal, while 10 * (1 + 1e-15) is several ulps away
    // and does not, so the tolerance is a handful of ulps at most.
    const auto ulp = std::make_shared<CalibrationPolynomialSimple>(std::vector<double>{1.5, -2.0}, 0.0, 0.0,
                                                                   std::nextafter(10.0, 11.0));
    EXPECT_TRUE(p->IsEqual(ulp));
    const auto relative = std::make_shared<CalibrationPolynomialSimple>(std::vector<double>{1.5, -2.0}, 0.0, 0.0,
                                                                        10.0 * (1.0 + 1e-15));
    EXPECT_FALSE(p->IsEqual(relative));
    // A simple polynomial can equal an HEVA1 one with the same parent mass, time range and coefficients.
    const auto heva = std::make_shared<CalibrationPolynomialHEVA1>();
    // Only the maximum time and the coefficients are set; the HEVA1 defaults for parent mass and
    // minimum time must match the simple polynomial's zeros for this equality to hold.
    heva->SetMaxCalibTime(10.0);
    heva->SetCoefficients({1.5, -2.0});
    EXPECT_TRUE(p->IsEqual(heva));
}

TEST(CalibrationPolynomialHEVA1, PrepareForParentMass)
{
    // With parent mass 16000 and calibration parent mass 1000 the ratio is 16, and each HEVA
    // coefficient {1, 2, 4} becomes 16.
    const auto p = Heva();
    p->PrepareForParentMass();
    EXPECT_EQ(p->GetCoefficients(), (std::vector<double>{16.0, 16.0, 16.0}));  // 16 h_i 0.5^i
    // Equal masses give a ratio of 1, so the polynomial coefficients become a copy of the HEVA
    // coefficients.
    p->SetParentMass(1000.0);
    p->PrepareForParentMass();
    EXPECT_EQ(p->GetCoefficients(), p->GetHevaCoefficients());
    p->SetParentMass(0.0);
    // The new HEVA coefficients make it visible whether the zero parent mass triggered a
    // recomputation.
    p->SetHevaCoefficients({9.0});
    p->PrepareForParentMass();  // keeps the previous coefficients
    EXPECT_EQ(p->GetCoefficients(), (std::vector<double>{1.0, 2.0, 4.0}));
    // A NaN parent mass also leaves the three earlier coefficients in place.
    p->SetParentMass(std::nan(""));
    p->PrepareForParentMass();
    EXPECT_EQ(p->GetCoefficientCount(), 3);
    p->SetParentMass(16000.0);

    // A clone carries no polynomial coefficients, yet it equals its source in both directions
    // because those coefficients take no part in the comparison.
    const auto clone = CloneCast<ICalibrationPolynomialHEVA1>(p);
    EXPECT_EQ(clone->GetCoefficientCount(), 0);
    EXPECT_TRUE(clone->IsEqual(p));
    EXPECT_TRUE(p->IsEqual(clone));
    // A zero calibration parent mass also makes preparation a no-op, so the clone still has no
    // coefficients.
    clone->SetCalibrationParentMass(0.0);
    clone->PrepareForParentMass();
    EXPECT_EQ(clone->GetCoefficientCount(), 0);
}

TEST(CalibrationPolynomialHEVA1, EqualityDumpAndText)
{
    const auto p = Heva();
    // The argument range and the calibration time range share one value: the minimum time 10 is
    // the minimum argument, and setting the maximum argument moves the maximum time.
    EXPECT_EQ(p->GetMinArg(), 10.0);
    p->SetMaxArg(60.0);
    EXPECT_EQ(p->GetMaxCalibTime(), 60.0);
    struct Case {
        const char* name;
        void (*change)(CalibrationPolynomialHEVA1&);
    };
    // Each case changes exactly one field of the Heva() setup, so a failure names the field the
    // comparison ignores.
    const Case cases[] = {
        {"heva coefficients", [](CalibrationPolynomialHEVA1& o) { o.SetHevaCoefficients({1.0, 2.0}); }},
        {"calibration parent mass", [](CalibrationPolynomialHEVA1& o) { o.SetCalibrationParentMass(999.0); }},
        {"correction time", [](CalibrationPolynomialHEVA1& o) { o.SetCorrectionTime(2.0); }},
        {"heva time", [](CalibrationPolynomialHEVA1& o) { o.SetHevaTime(7.5); }},
        {"min index", [](CalibrationPolynomialHEVA1& o) { o.SetMinIndex(4); }},
        {"max index", [](CalibrationPolynomialHEVA1& o) { o.SetMaxIndex(901); }},
        {"time range", [](CalibrationPolynomialHEVA1& o) { o.SetMinCalibTime(11.0); }},
        {"ignore flag", [](CalibrationPolynomialHEVA1& o) { o.SetIgnoreIndexBounds(true); }},
        {"parent mass", [](CalibrationPolynomialHEVA1& o) { o.SetParentMass(15000.0); }},
    };
    const auto base = Heva();
    for (const Case& c : cases) {
        const auto other = Heva();
        c.change(*other);
        EXPECT_FALSE(base->IsEqual(other)) << c.name;
    }
    const auto prepared = Heva();
    prepared->PrepareForParentMass();
    EXPECT_TRUE(base->IsEqual(prepared));  // the polynomial coefficients take no part
    // A default simple polynomial differs from the HEVA1 one.
    EXPECT_FALSE(base->IsEqual(std::make_shared<CalibrationPolynomialSimple>()));

    // The prepared coefficients 16, 16, 16 appear beside the HEVA coefficients, and the ignore
    // flag is printed as "no".
    EXPECT_EQ(Visible(prepared->ToString()), Visible("CalibrationPolynomialHEVA1[ \n"
                                                     "\t\tPolynomial coefficients[16,16,16,]\n"
                                                     "\t\tHEVA coefficients[1,2,4,] \n"
                                                     "\t\tCalibration parent mass = 1000, calib time range = [10,50]\n"
                                                     "\t\tidx range = [3,900] ignore? no\n"
                                                     "\t\tparent mass = 16000, correction time  = 2.5, heva time = 7\n"
                                                     "\t]\n"));
    // A default polynomial prints both coefficient lists empty.
    EXPECT_NE(std::make_shared<CalibrationPolynomialHEVA1>()->ToString().find(
                  "\t\tPolynomial coefficients[]\n\t\tHEVA coefficients[] \n"),
              std::string::npos);

    // The V3.0 HEVA values the text reader takes after the base constants.
    std::string text = "<";
    // The flag set here shows up as the 1 after the index range 3 and 900; the time range, HEVA
    // time, correction time and both masses follow, then the HEVA coefficients.
    prepared->SetIgnoreIndexBounds(true);
    prepared->SerializeConstantsToString(text);
    EXPECT_EQ(Visible(text), Visible("<0 3 900 1 10 50 7 2.5 1000 16000 V1.0VectorDouble 3 1 2 4 V1.0VectorDouble 0 "
                                     "0 0 0 "));
    // Reading "abc" returns the text unchanged.
    EXPECT_EQ(prepared->DeserializeConstantsFromString("abc"), "abc");
}

}  // namespace

}  // namespace heva_polynomials_test

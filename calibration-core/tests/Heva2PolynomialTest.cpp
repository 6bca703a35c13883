// The HEVA2 polynomial and its preparation for a parent mass.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA2.h"
#include "testsupport/ExceptionText.h"

namespace heva2_polynomial_test {

namespace {

using kvra::calibration::CloneCast;
using kvra::calibration::ICalibrationPolynomialHEVA2;
using kvra::calibration::ICalibrationPolynomialSimplePtr;
using kvra::calibration::Transformation::CalibrationPolynomialHEVA2;
using kvra::calibration::Transformation::CalibrationPolynomialSimple;
using kvra::calibration::Transformation::interpolateKaloPrototype;

// Simple polynomial from coefficients, parent mass and argument range [lo, hi].
ICalibrationPolynomialSimplePtr Simple(std::vector<double> c, double m, double lo, double hi)
{
    return std::make_shared<CalibrationPolynomialSimple>(c, m, lo, hi);
}

// Sets the parents, measured parent mass, interpolation mode and VC0 coefficients. The tests then
// call PrepareForParentMass themselves.
std::shared_ptr<CalibrationPolynomialHEVA2> Heva2(std::vector<ICalibrationPolynomialSimplePtr> parents, double m,
                                                  int mode = 0, std::vector<double> vc0 = {})
{
    auto p = std::make_shared<CalibrationPolynomialHEVA2>();
    p->SetParentPolynomials(parents);
    p->SetMeasuredParentMass(m);
    p->SetInterpolationMode(mode);
    p->SetVC0Coefficients(vc0);
    return p;
}

TEST(CalibrationPolynomialHEVA2, DefaultsCloneEqualityAndDump)
{
    const auto p = std::make_shared<CalibrationPolynomialHEVA2>();
    EXPECT_TRUE(p->GetParentPolynomials().empty());
    EXPECT_EQ(p->GetInterpolationMode(), 0);
    // The global, HEVA2 and measured global polynomials are three distinct objects, even on a
    // default instance.
    EXPECT_NE(p->GetGlobalPolynomial(), p->GetHeva2Polynomial());
    EXPECT_NE(p->GetHeva2Polynomial(), p->GetMeasuredGlobalPolynomial());
    const std::string dump = p->ToString();
    EXPECT_NE(dump.find("\t\tPolynomial coefficients[] \n\t\tVC0 coefficients[]\n\t\tInterpolation mode = 0\n"),
              std::string::npos);
    EXPECT_NE(dump.find("\t\tidx range = [0,0] ignore? no\n"), std::string::npos);
    EXPECT_EQ(dump.rfind("\t] \n"), dump.size() - 4);

    p->SetParentPolynomials({Simple({1.0, 2.0}, 1000.0, 10.0, 40.0)});
    p->SetVC0Coefficients({1.0});
    p->SetHevaTime(3.0);
    const auto clone = CloneCast<ICalibrationPolynomialHEVA2>(p);
    // Cloning copies the parents and the global polynomial into new objects, yet the clone
    // compares equal.
    EXPECT_NE(clone->GetParentPolynomials()[0], p->GetParentPolynomials()[0]);
    EXPECT_NE(clone->GetGlobalPolynomial(), p->GetGlobalPolynomial());
    EXPECT_TRUE(p->IsEqual(clone));
    // A one-ulp change of the HEVA time does not affect equality, but a different min index does.
    clone->SetHevaTime(std::nextafter(3.0, 4.0));
    clone->SetCoefficients({5.0});  // the own list takes no part
    EXPECT_TRUE(p->IsEqual(clone));
    clone->SetMinIndex(2);
    EXPECT_FALSE(p->IsEqual(clone));

    const auto vc0 = CloneCast<ICalibrationPolynomialHEVA2>(p);
    // VC0 coefficients compare exactly, so a one-ulp difference makes the polynomials unequal.
    vc0->SetVC0Coefficients({std::nextafter(1.0, 2.0)});
    EXPECT_FALSE(p->IsEqual(vc0));
    const auto moreParents = CloneCast<ICalibrationPolynomialHEVA2>(p);
    moreParents->SetParentPolynomials({Simple({1.0, 2.0}, 1000.0, 10.0, 40.0), Simple({1.0}, 2000.0, 1.0, 2.0)});
    EXPECT_FALSE(p->IsEqual(moreParents));
    // A simple polynomial of another type and null are both unequal.
    EXPECT_FALSE(p->IsEqual(Simple({}, 0.0, 0.0, 0.0)));
    EXPECT_FALSE(p->IsEqual(nullptr));

    // GetVC0Coefficients returns a copy, while GetGlobalPolynomial returns the held object, so
    // setting its coefficients changes the HEVA2 polynomial itself.
    auto copy = p->GetVC0Coefficients();
    copy.push_back(2.0);
    EXPECT_EQ(p->GetVC0Coefficients().size(), 1u);
    p->GetGlobalPolynomial()->SetCoefficients({0.0, 1.0});  // the held object
    EXPECT_EQ(p->GetGlobalPolynomial()->GetCoefficients().size(), 2u);
}

TEST(CalibrationPolynomialHEVA2, ScalingTheNearestParentAndTheGlobalPolynomial)
{
    // Measured at 4000 against a parent at 1000, s = sqrt(4000 / 1000) = 2, and coefficient k is
    // multiplied by s^(1 - k). So {1, 2, 3} becomes {2, 2, 1.5}, and the range [10, 40] is scaled
    // by s to [20, 80].
    const auto p = Heva2({Simple({1.0, 2.0, 3.0}, 1000.0, 10.0, 40.0)}, 4000.0);
    p->SetGlobalPolynomial(Simple({0.0, 1.0}, 1000.0, 100.0, 200.0));
    p->PrepareForParentMass();
    const auto h = p->GetHeva2Polynomial();
    EXPECT_EQ(h->GetCoefficients(), (std::vector<double>{2.0, 2.0, 1.5}));
    EXPECT_EQ(h->GetMinArg(), 20.0);
    EXPECT_EQ(h->GetMaxArg(), 80.0);
    EXPECT_EQ(h->GetParentMass(), 4000.0);
    // The global polynomial's range scales by the mass ratio 4 itself, taking 100 to 400, and its
    // {0, 1} coefficients stay as they are.
    const auto mg = p->GetMeasuredGlobalPolynomial();
    EXPECT_EQ(mg->GetCoefficients(), (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(mg->GetMinArg(), 400.0);
    EXPECT_EQ(mg->GetParentMass(), 4000.0);

    // At the parent's own mass, s = 1 and the coefficients come through unchanged. A second
    // preparation does not scale the range again.
    const auto same = Heva2({Simple({1.0, 2.0, 3.0}, 1000.0, 10.0, 40.0)}, 1000.0);
    same->PrepareForParentMass();
    EXPECT_EQ(same->GetHeva2Polynomial()->GetCoefficients(), (std::vector<double>{1.0, 2.0, 3.0}));
    same->PrepareForParentMass();  // idempotent
    EXPECT_EQ(same->GetHeva2Polynomial()->GetMaxArg(), 40.0);

    // Without parents, the HEVA2 polynomial gets no coefficients.
    const auto empty = Heva2({}, 1000.0);
    empty->PrepareForParentMass();
    EXPECT_TRUE(empty->GetHeva2Polynomial()->GetCoefficients().empty());
}

TEST(CalibrationPolynomialHEVA2, VC0ConstantTerm)
{
    // Mode 3 keeps the parent's constant term 1. Modes 0 and 7 replace it with 15, which matches 5
    // + 0.5·20 with 20 = sqrt(400).
    for (const int mode : {0, 3, 7}) {
        const auto p = Heva2({Simple({1.0, 2.0}, 400.0, 10.0, 40.0)}, 400.0, mode, {5.0, 0.5});
        p->PrepareForParentMass();
        EXPECT_EQ(p->GetHeva2Polynomial()->GetCoefficients()[0], mode == 3 ? 1.0 : 15.0) << mode;
    }
    // A parent with no coefficients still receives the VC0 constant term, here 5.
    const auto empty = Heva2({Simple({}, 400.0, 10.0, 40.0)}, 400.0, 0, {5.0});
    empty->PrepareForParentMass();
    EXPECT_EQ(empty->GetHeva2Polynomial()->GetCoefficients(), std::vector<double>{5.0});
}

TEST(CalibrationPolynomialHEVA2, TwoParents)
{
    const std::vector<ICalibrationPolynomialSimplePtr> parents{Simple({1.0, 2.0}, 1000.0, 10.0, 40.0),
                                                               Simple({3.0, 5.0}, 2000.0, 10.0, 40.0)};
    // mode 0 between the parents: both scaled to 1500, blended with lambda 0.5
    const auto linear = Heva2(parents, 1500.0, 0);
    linear->PrepareForParentMass();
    // s1 scales the parent at 1000 up to 1500, and s2 scales the parent at 2000 down to 1500. The
    // linear weight is (1500 - 1000) / (2000 - 1000) = 0.5, so h[0] blends the scaled constant
    // terms and h[1] the unscaled linear ones.
    const double s1 = std::sqrt(1.5);
    const double s2 = std::sqrt(0.75);
    const std::vector<double> h = linear->GetHeva2Polynomial()->GetCoefficients();
    EXPECT_DOUBLE_EQ(h[0], 0.5 * (1.0 * s1) + 0.5 * (3.0 * s2));
    EXPECT_DOUBLE_EQ(h[1], 0.5 * 2.0 + 0.5 * 5.0);
    // Both parents lie 500 away. The range taken is the first parent's [10, 40] scaled by s1, not
    // the second's 40·s2.
    EXPECT_DOUBLE_EQ(linear->GetHeva2Polynomial()->GetMaxArg(), 40.0 * s1);  // the nearest parent's range

    // mode 10: lambda linear in the square root of the mass
    const auto kalo = Heva2(parents, 1500.0, 10);
    kalo->PrepareForParentMass();
    // Here lambda is about (38.73 - 31.62) / (44.72 - 31.62), roughly 0.54. Unlike mode 0, the
    // constant terms are blended unscaled, while the linear ones are multiplied by sqrt(M_i /
    // 1500).
    EXPECT_EQ(kalo->GetHeva2Polynomial()->GetCoefficients(),
              interpolateKaloPrototype(1000.0, {1.0, 2.0}, 2000.0, {3.0, 5.0}, 1500.0));
    const double lambda = (std::sqrt(1500.0) - std::sqrt(1000.0)) / (std::sqrt(2000.0) - std::sqrt(1000.0));
    const std::vector<double> k = kalo->GetHeva2Polynomial()->GetCoefficients();
    EXPECT_DOUBLE_EQ(k[0], (1.0 - lambda) * 1.0 + lambda * 3.0);
    EXPECT_DOUBLE_EQ(k[1], (1.0 - lambda) * std::sqrt(1000.0 / 1500.0) * 2.0 + lambda * std::sqrt(2000.0 / 1500.0) * 5.0);

    // mode 0 above the last parent: not between, the nearest parent scaled alone
    const auto above = Heva2(parents, 2500.0, 0);
    // 2500 lies above both parents, so only the parent at 2000 is scaled, and its linear
    // coefficient 5 stays 5.
    above->PrepareForParentMass();
    EXPECT_DOUBLE_EQ(above->GetHeva2Polynomial()->GetCoefficients()[1], 5.0);

    // disjoint scaled ranges: WARN and the first parent's scaled range
    const auto disjoint = Heva2({Simple({1.0}, 1000.0, 10.0, 20.0), Simple({1.0}, 2000.0, 60.0, 80.0)}, 1500.0, 10);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    disjoint->PrepareForParentMass();
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Using that of the first polynomial at M=1.000000e+03"), std::string::npos) << printed;
    EXPECT_DOUBLE_EQ(disjoint->GetHeva2Polynomial()->GetMinArg(), 10.0 * std::sqrt(1.5));

    // descending parents in mode 10
    const auto descending = Heva2({parents[1], parents[0]}, 1500.0, 10);
    // In mode 10 the parents must come in ascending mass order, so 2000 followed by 1000 throws.
    EXPECT_EQ(testsupport::messageOf([&] { descending->PrepareForParentMass(); }),
              "Parent mass M2 must be greater than M1.");
}

}  // namespace

}  // namespace heva2_polynomial_test

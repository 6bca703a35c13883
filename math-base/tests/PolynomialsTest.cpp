/*
 * Checks polynomialRoots on a linear and a quartic polynomial and on refused inputs, and
 * monotonicPolyRange around turning points, with vanishing leading terms of the derivative and
 * through its TRACE output. The kvra_logging_get_logconf defined here offers a configuration with
 * kvra.math at TRACE on standard output. The last test reads that output through gtest's stdout
 * capture.
 */
#include "math/Polynomials.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/ExceptionText.h"

namespace polynomials_test {

namespace {

using kvra::math::monotonicPolyRange;
using kvra::math::polynomialRoots;
using ::testing::HasSubstr;
using testsupport::messageOf;

// When false, kvra_logging_get_logconf leaves the text untouched.
bool traceOffered = true;

}  // namespace

// The logger configuration this executable offers: every kvra.math logger at TRACE on standard output.
extern "C" void kvra_logging_get_logconf(std::string* text)
{
    // The root logger stays at INFO while kvra.math is raised to TRACE. This lets
    // monotonicPolyRange's trace lines reach standard output, prefixed with the logger name the
    // last test expects.
    if (traceOffered) {
        *text = "<kvra-logconf><sink name=\"out\" class=\"kvra.logging.StdOutSink\"/>"
                "<root level=\"INFO\"><sink ref=\"out\"/></root>"
                "<logger name=\"kvra.math\" level=\"TRACE\"/></kvra-logconf>";
    }
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The order is one less than the coefficient count, lowest first: {0, -3, 0, 1} gives x^3 - 3x of
// order 3.
vigra::Polynomial<double> poly(std::vector<double> c)
{
    return vigra::Polynomial<double>(c.begin(), static_cast<unsigned int>(c.size() - 1));
}

TEST(PolynomialRoots, LinearGivesMinusC0OverC1)
{
    std::vector<std::complex<double>> roots;
    const double c[] = {3.0, -1.5};
    // 3 - 1.5x = 0 gives x = 3 / 1.5 = 2.
    polynomialRoots(2, c, roots);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_DOUBLE_EQ(roots[0].real(), 2.0);
    EXPECT_EQ(roots[0].imag(), 0.0);
}

TEST(PolynomialRoots, QuarticRootsIncludeAComplexPair)
{
    // (x - 1)(x + 2)(x^2 + 4) = x^4 + x^3 + 2x^2 + 4x - 8
    const double c[] = {-8.0, 4.0, 2.0, 1.0, 1.0};
    // Presized to 7 to show that the call resizes the output to n - 1 = 4, whatever its previous
    // size.
    std::vector<std::complex<double>> roots(7);
    polynomialRoots(5, c, roots);
    ASSERT_EQ(roots.size(), 4u);
    std::vector<double> real;
    for (const auto& r : roots) {
        // DGEEV's order is unsorted, so the roots are split by imaginary part and the real ones
        // sorted before comparing.
        if (std::abs(r.imag()) < 1e-9) {
            real.push_back(r.real());
        } else {
            EXPECT_NEAR(std::abs(r.imag()), 2.0, 1e-9);
            EXPECT_NEAR(r.real(), 0.0, 1e-9);
        }
    }
    std::sort(real.begin(), real.end());
    ASSERT_EQ(real.size(), 2u);
    EXPECT_NEAR(real[0], -2.0, 1e-9);
    EXPECT_NEAR(real[1], 1.0, 1e-9);
}

TEST(PolynomialRoots, RefusedInputs)
{
    std::vector<std::complex<double>> roots;
    const double c[] = {1.0, 0.0};
    EXPECT_THROW(polynomialRoots(1, c, roots), std::out_of_range);
    EXPECT_EQ(messageOf([&] { polynomialRoots(1, c, roots); }), "Too few coefficients.");
    EXPECT_EQ(messageOf([&] { polynomialRoots(0, nullptr, roots); }), "Too few coefficients.");
    // With n = 2 the coefficient 0.0 is the leading one, so this is refused.
    EXPECT_THROW(polynomialRoots(2, c, roots), std::runtime_error);
    EXPECT_EQ(messageOf([&] { polynomialRoots(2, c, roots); }), "Highest-order coefficient must not be zero.");
    // A count whose work space LAPACK cannot address is refused before anything is allocated.
    EXPECT_THROW(polynomialRoots(std::numeric_limits<unsigned int>::max(), c, roots), std::out_of_range);
    EXPECT_EQ(messageOf([&] { polynomialRoots(400000000u, c, roots); }), "Too many coefficients.");
    // Coefficients that are not all finite never reach LAPACK (whose argument check would end the process).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& bad : {std::vector<double>{nan, 1.0, 1.0}, std::vector<double>{1.0, kInf, 1.0},
                            std::vector<double>{1.0, 2.0, nan}, std::vector<double>{1.0, 2.0, 1e-320}}) {
        EXPECT_EQ(messageOf([&] { polynomialRoots(3, bad.data(), roots); }), "DGEEV failed.");
    }
}

TEST(MonotonicPolyRange, CubicAroundItsTurningPoints)
{
    // The roots of p' are ±1. At x0 = 2 the range is (1, inf) and at -2 it is (-inf, -1). At 0,
    // p'(0) = -3 is not positive, so the call throws.
    const auto p = poly({0.0, -3.0, 0.0, 1.0});  // x^3 - 3x, p' = 3x^2 - 3
    auto r = monotonicPolyRange(p, 2.0);
    EXPECT_NEAR(r.first, 1.0, 1e-12);
    EXPECT_EQ(r.second, kInf);
    r = monotonicPolyRange(p, -2.0);
    EXPECT_EQ(r.first, -kInf);
    EXPECT_NEAR(r.second, -1.0, 1e-12);
    EXPECT_THROW(monotonicPolyRange(p, 0.0), std::runtime_error);
    EXPECT_EQ(messageOf([&] { monotonicPolyRange(p, 0.0); }),
              "Polynomial not strictly monotonously increasing at x0.");
}

TEST(MonotonicPolyRange, VanishingLeadingCoefficientsOfTheDerivativeAreDropped)
{
    // Order 3 with zero cubic and quadratic terms: p' = 2 has no roots.
    EXPECT_EQ(monotonicPolyRange(poly({1.0, 2.0, 0.0, 0.0}), 5.0), std::make_pair(-kInf, kInf));
    // A constant is nowhere increasing.
    EXPECT_THROW(monotonicPolyRange(poly({4.0}), 0.0), std::runtime_error);
    // Roots of the derivative with a complex pair only: x^3 + x, p' = 3x^2 + 1.
    EXPECT_EQ(monotonicPolyRange(poly({0.0, 1.0, 0.0, 1.0}), -7.0), std::make_pair(-kInf, kInf));
}

TEST(MonotonicPolyRange, TraceLinesNameThePolynomialsAndTheRealRoots)
{
    ::testing::internal::CaptureStdout();
    // p = 1 + 2x gives p' = 2, with no real roots, so the roots line ends right after "Real roots:
    // ".
    const auto r = monotonicPolyRange(poly({1.0, 2.0}), 0.0);
    monotonicPolyRange(poly({0.0, -3.0, 0.0, 1.0}), 2.0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, std::make_pair(-kInf, kInf));
    EXPECT_THAT(out, HasSubstr("kvra.math.monotonicPolyRange: f(x) poly: 1 2\n"));
    EXPECT_THAT(out, HasSubstr("kvra.math.monotonicPolyRange: f'(x) poly: 2\n"));
    EXPECT_THAT(out, HasSubstr("kvra.math.monotonicPolyRange: Real roots: \n"));
    EXPECT_THAT(out, HasSubstr("f(x) poly: 0 -3 0 1\n"));
    EXPECT_THAT(out, HasSubstr("f'(x) poly: -3 0 3\n"));
    // The roots are logged before sorting, in DGEEV's order, so the pattern accepts -1 and 1 in
    // either order. The default stream format prints each as 1 or -1.
    EXPECT_THAT(out, ::testing::ContainsRegex("Real roots: -?1 -?1 \n"));
}

}  // namespace

}  // namespace polynomials_test

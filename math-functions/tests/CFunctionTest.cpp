/*
 * Tests for CFunction's strategy dispatch, failure reporting and inverse solving. The set-up tests
 * check that unknown strategies raise a plain std::exception with status 2101 and that malformed
 * inputs carry their message. They also check that a failed Init leaves an empty function with
 * status 2100 until a later Init succeeds. Other tests map each strategy number to its
 * implementation and element types, check strategy 6's exponents, and fix Inverse's behaviour on
 * empty, reversed, sign-less and NaN brackets, on solvable brackets and in the vector forms.
 */
#include "math/CFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "TestHelpers.h"
#include "math/CFixedElementFunction.h"
#include "math/CSpec1dElementFunction.h"
#include "math/PolynomialElements.h"

namespace kvra::math {
namespace c_function_test {

using testing::makeFunction;
using testing::messageOf;

TEST(CFunction, UnsupportedStrategyIsAPlainExceptionWithStatus2101)
{
    // 0, 12 and -1 all lie outside the accepted strategies, so each must be refused.
    for (int strategy : {0, 12, -1}) {
        int status = 0;
        try {
            CFunction f(strategy, {0.0, 1.0}, {0.0, 1.0}, status);
            ADD_FAILURE() << "strategy " << strategy << " accepted";
        } catch (const std::runtime_error&) {
            ADD_FAILURE() << "the caller must see a plain std::exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Unsupported CFunction strategy.");
        }
        // The status out-parameter is set even though construction throws.
        EXPECT_EQ(status, 2101);
    }
}

TEST(CFunction, SetUpFailuresCarryTheMessage)
{
    int status = 0;
    // Strategy 2 with no knots fails in MakeEmptyContainer, strategy 3 needs exactly 2n values (4
    // here, given 3), and strategy 10 accepts 2n or 2n+1 (6 or 7, given 5).
    EXPECT_EQ(messageOf([&] { CFunction f(2, {}, {}, status); }), "not initialized correctly, MakeEmptyContainer");
    EXPECT_EQ(status, 2101);
    EXPECT_EQ(messageOf([&] { CFunction f(3, {0.0, 1.0}, {1.0, 2.0, 3.0}, status); }),
              "not initialized correctly, 2*xValues.size() != yValues.size()");
    EXPECT_EQ(messageOf([&] { CFunction f(10, {0.0, 1.0, 2.0}, {1.0, 2.0, 3.0, 4.0, 5.0}, status); }),
              "2*xValues.size() 3 != yValues.size() 5");

    // Inputs the set-up would read past are refused: one knot, or fewer values than knots.
    for (int strategy : {1, 2, 7, 8}) {
        // After each refusal the status is 2100, no implementation remains and evaluation gives 0.
        CFunction f;
        EXPECT_THROW(f.Init(strategy, {1.0}, {1.0}), CFunctionException) << strategy;
        EXPECT_THROW(f.Init(strategy, {1.0, 2.0, 3.0}, {1.0, 2.0}), CFunctionException) << strategy;
        EXPECT_EQ(f.GetStatus(), 2100);
        EXPECT_EQ(f.GetImplementation(), nullptr);
        EXPECT_EQ(f(1.5, 1), 0.0);
    }

    // A later successful Init replaces the failed state.
    CFunction f;
    // Strategy 12 is unsupported. The following strategy 2 Init returns 1, and 0.25 on the line
    // from (0, 0) to (1, 2) gives 0.5.
    EXPECT_THROW(f.Init(12, {0.0}, {0.0}), CFunctionException);
    EXPECT_EQ(f.Init(2, {0.0, 1.0}, {0.0, 2.0}), 1);
    EXPECT_EQ(f.GetStatus(), 1);
    EXPECT_DOUBLE_EQ(f(0.25, 1), 0.5);
}

TEST(CFunction, DefaultObjectGivesZeroAndFailsToInvert)
{
    // A default object reports status 1 yet has no implementation: it evaluates to 0, and both
    // Inverse overloads report ok false with result 0.
    const CFunction f;
    EXPECT_EQ(f(3.0, 1), 0.0);
    EXPECT_EQ(f.GetStatus(), 1);
    bool ok = true;
    double residual = 5.0;
    EXPECT_EQ(f.Inverse(1.0, 0.0, 2.0, ok, residual), 0.0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(residual, 0.0);
    EXPECT_EQ(f.Inverse(1.0, 1.5, 0.0, 2.0, ok, residual), 0.0);
    EXPECT_FALSE(ok);
}

TEST(CFunction, ConstructorSetsStatusOneAndCopiesAreIndependent)
{
    int status = 0;
    // Copies are deep: re-initialising f to the constant 7 leaves the copy on the tent through (1,
    // 10), where 0.5 gives 5, and assignment then copies the new strategy 1 state.
    CFunction f(2, {0.0, 1.0, 2.0}, {0.0, 10.0, 0.0}, status);
    EXPECT_EQ(status, 1);
    CFunction copy(f);
    f.Init(1, {0.0, 1.0}, {7.0, 7.0});
    EXPECT_DOUBLE_EQ(copy(0.5, 1), 5.0);
    EXPECT_DOUBLE_EQ(f(0.5, 1), 7.0);
    copy = f;
    EXPECT_DOUBLE_EQ(copy(0.5, 1), 7.0);
    EXPECT_EQ(copy.GetStrategyNumber(), 1);
}

TEST(CFunction, StrategiesPickTheirImplementation)
{
    struct Case {
        int strategy;
        int implementationType;
        int elementType;
    };
    const std::vector<double> x{0.0, 1.0, 2.0};
    // Each case lists the strategy, the implementation type and the type of the first function
    // element; strategies 7 and 8 give implementation type 2, the rest type 1.
    for (const Case& c : std::vector<Case>{{1, 1, 5}, {2, 1, 4}, {3, 1, 6}, {4, 1, 7}, {5, 1, 8}, {6, 1, 9},
                                           {7, 2, 3}, {8, 2, 2}, {9, 1, 10}, {10, 1, 11}, {11, 1, 12}}) {
        // Strategies 3, 10 and 11 take two values per knot, so they get 6 values for the 3 knots.
        const std::vector<double> y(c.strategy == 3 || c.strategy == 10 || c.strategy == 11 ? 6 : 3, 1.0);
        const CFunction f = makeFunction(c.strategy, x, y);
        ASSERT_NE(f.GetImplementation(), nullptr);
        EXPECT_EQ(f.GetImplementation()->GetType(), c.implementationType) << c.strategy;
        EXPECT_EQ(f.GetImplementation()->GetFuncElem(0).GetType(), c.elementType) << c.strategy;
    }
}

TEST(CFunction, Strategy6ExponentsFromTheParameters)
{
    struct Case {
        std::vector<int> parameters;
        double r1;
        double r2;
    };
    // Parameter lists map to the exponents r1 and r2: {1, 2, 1, 2} gives 0.5 for both, and {3, 1}
    // gives 0 and 1.
    for (const Case& c : std::vector<Case>{{{1, 2, 1, 2}, 0.5, 0.5}, {{1, 0, 1, 0}, 0.0, 1.0}, {{3, 1}, 0.0, 1.0},
                                           {{0, 1, 1, 2}, 0.0, 0.5}}) {
        const CFunction f = makeFunction(6, {0.0, 10.0}, {1.0, 2.0}, c.parameters);
        const auto* element =
            dynamic_cast<const CSpec1dRealPolynomElemXDerivExt*>(&f.GetImplementation()->GetFuncElem(0));
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetR1(), c.r1);
        EXPECT_EQ(element->GetR2(), c.r2);
    }
    // {0, 1, 1, 2}: sum of c_i x^(i/2), the form the fragment calibrations use.
    const CFunction f = makeFunction(6, {0.0, 100.0}, {1.0, 2.0, 3.0}, {0, 1, 1, 2});
    // At x = 16 the terms are 1, 2 * sqrt(16) = 8 and 3 * 16 = 48.
    EXPECT_DOUBLE_EQ(f(16.0, 1), 1.0 + 2.0 * 4.0 + 3.0 * 16.0);
}

TEST(CFunctionInverse, IdentityWithAnEmptyBracketAtTheTarget)
{
    // Strategy 9 with coefficients 0 and 1 is the identity; a bracket collapsed onto the target
    // returns the target exactly with zero residual.
    const CFunction f = makeFunction(9, {0.0}, {0.0, 1.0});
    for (double m : {0.0, 1.0, 523.25, -7.5}) {
        bool ok = false;
        double residual = 1.0;
        EXPECT_EQ(f.Inverse(m, m, m, ok, residual), m);
        EXPECT_TRUE(ok);
        EXPECT_EQ(residual, 0.0);
    }
    // An empty bracket away from the target: the start value, not solved.
    bool ok = true;
    double residual = 0.0;
    // With start 3 and a bracket [4, 4] away from target 5, the start comes back with residual 3 -
    // 5 = -2.
    EXPECT_EQ(f.Inverse(5.0, 3.0, 4.0, 4.0, ok, residual), 3.0);
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(residual, -2.0);
}

TEST(CFunctionInverse, ReversedOrMissingBracketsFailWithoutThrowing)
{
    const CFunction quadratic = makeFunction(4, {0.0}, {0.0, 0.0, 1.0});  // x^2
    bool ok = true;
    double residual = 0.0;
    // Reversed bracket around a sign change.
    EXPECT_NO_THROW(EXPECT_EQ(quadratic.Inverse(4.0, 1.5, 3.0, 1.0, ok, residual), 1.5));
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(residual, 2.25 - 4.0);
    // No sign change: the middle of the bracket.
    ok = true;
    // x^2 - 100 keeps one sign on [1, 3], so the midpoint 2 comes back with ok false.
    EXPECT_EQ(quadratic.Inverse(100.0, 1.0, 3.0, ok, residual), 2.0);
    EXPECT_FALSE(ok);
    // A local minimum inside the bracket makes the solver give up: reported, not thrown.
    const CFunction wave = makeFunction(4, {0.0}, {1.0, 0.0, -3.0, 0.0, 1.0});
    EXPECT_NO_THROW(wave.Inverse(-1.5, 0.0, -0.2, 5.0, ok, residual));
    // NaN ends.
    EXPECT_NO_THROW(quadratic.Inverse(4.0, std::nan(""), 3.0, ok, residual));
    EXPECT_NO_THROW(quadratic.Inverse(4.0, 1.0, 0.0, std::nan(""), ok, residual));
}

TEST(CFunctionInverse, SolvesInsideABracket)
{
    struct Case {
        int strategy;
        std::vector<double> x;
        std::vector<double> y;
        std::vector<int> parameters;
        double target;
        double lo;
        double hi;
    };
    // Strategies 2 and 7 interpolate x^2 linearly at integer knots, so target 6.5 lies on the
    // piece from (2, 4) to (3, 9), at x = 2.5.
    for (const Case& c : std::vector<Case>{
             {2, {0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 4.0, 9.0}, {}, 6.5, 0.0, 3.0},
             {4, {0.0}, {0.0, 0.0, 1.0}, {}, 2.0, 0.0, 3.0},
             {6, {0.0, 10.0}, {0.0, 1.0}, {0, 1, 1, 2}, 2.5, 0.0, 100.0},
             {7, {0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 4.0, 9.0}, {}, 6.5, 0.0, 3.0},
             {9, {100.0, 1000.0}, {0.0, 1.001}, {}, 700.7, 50.0, 2000.0}}) {
        const CFunction f = makeFunction(c.strategy, c.x, c.y, c.parameters);
        bool ok = false;
        double residual = 1.0;
        const double x = f.Inverse(c.target, c.lo, c.hi, ok, residual);
        EXPECT_TRUE(ok) << c.strategy;
        EXPECT_NEAR(f(x, 1), c.target, 1e-6) << c.strategy;
        EXPECT_LE(std::abs(residual), 1e-6) << c.strategy;
    }
}

TEST(CFunctionInverse, VectorFormsStartFromThePreviousResult)
{
    const CFunction f = makeFunction(2, {0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 4.0, 9.0});
    std::vector<double> x;
    std::vector<int> ok;
    std::vector<double> residual;
    // Target 2.5 lies on the piece from (1, 1) to (2, 4), so 1 + 3 * (x - 1) = 2.5 gives x = 1.5.
    f.GetImplementation()->Inverse({0.5, 2.5, 8.0}, x, 0.1, 0.0, 3.0, ok, residual);
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(ok, (std::vector<int>{1, 1, 1}));
    EXPECT_NEAR(x[1], 1.5, 1e-9);

    // The fixed partition's form keeps the size of x.
    const CFunction bars = makeFunction(7, {0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 4.0, 9.0});
    std::vector<double> two(2, 0.0);
    // The fixed-partition implementation fills only as many entries as x already holds, here 2 of
    // the 3 targets.
    bars.GetImplementation()->Inverse({0.5, 2.5, 8.0}, two, 0.1, 0.0, 3.0, ok, residual);
    EXPECT_EQ(two.size(), 2u);
    EXPECT_EQ(ok.size(), 2u);
    EXPECT_NEAR(two[1], 1.5, 1e-9);
}

}  // namespace c_function_test
}  // namespace kvra::math

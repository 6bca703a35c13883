/*
 * Tests the element types behind CFunction through their observable values. They cover the
 * tolerance of bars, table interpolation, polynomial and real-power elements, cubic and Akima
 * splines with their clamps and floor, and the Haar levels of the fixed partition. Most functions
 * come from makeFunction, and many checks compare scalar evaluation with the vector form reached
 * through evaluate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "TestHelpers.h"
#include "math/CFixedElementFunction.h"
#include "math/CFunction.h"
#include "math/PolynomialElements.h"
#include "math/SplineElements.h"
#include "math/Splines.h"

namespace kvra::math {
namespace elements_test {

using testing::makeFunction;
using testing::messageOf;

// The floor expected from Akima elements that have no trailing floor value; it equals the value
// the element constructor starts with.
constexpr double kFloor = 2.2250738585072014e-308;

std::vector<double> evaluate(const CFunction& f, const std::vector<double>& x)
{
    // -99 marks any entry the vector form leaves unwritten.
    std::vector<double> y(x.size(), -99.0);
    (*f.GetImplementation())(x, y);
    return y;
}

TEST(Geometry, BarsHaveATolerance)
{
    // Bars over 1.0 and 2.0: the fixed partition of two knots.
    const CFunction f = makeFunction(7, {1.0, 2.0}, {3.0, 3.0});
    const CGeomBaseElem& bar = f.GetImplementation()->GetGeomElem(0);
    const CFunctionImp& imp = *f.GetImplementation();
    // Bars accept points 0.5e-8 outside their ends but refuse points 2e-8 outside.
    EXPECT_TRUE(bar.Contains(imp, 1.0 - 0.5e-8));
    EXPECT_TRUE(bar.Contains(imp, 2.0 + 0.5e-8));
    EXPECT_FALSE(bar.Contains(imp, 1.0 - 2e-8));
    EXPECT_EQ(bar.IndexSpan(imp), 1.0);
    EXPECT_EQ(bar.Length(imp), 1.0);
    // A span over reversed ends.
    const CFunction span = makeFunction(4, {5.0, 1.0}, {0.0, 1.0});
    EXPECT_TRUE(span.GetImplementation()->GetGeomElem(0).Contains(*span.GetImplementation(), 3.0));
    EXPECT_FALSE(span.GetImplementation()->GetGeomElem(0).Contains(*span.GetImplementation(), 5.5));
}

TEST(TableElements, LinearValuesAndSlopes)
{
    const CFunction f = makeFunction(2, {0.0, 1.0, 2.0}, {0.0, 10.0, 0.0});
    EXPECT_DOUBLE_EQ(f(1.5, 1), 5.0);
    EXPECT_DOUBLE_EQ(f(0.5, 1), 5.0);  // after 1.5: the search wraps to the first knot
    // At the last knot, beyond it, below the first knot and at NaN, strategy 2 gives 0; an
    // interior knot gives its own value.
    EXPECT_EQ(f(2.0, 1), 0.0);
    EXPECT_EQ(f(7.0, 1), 0.0);
    EXPECT_EQ(f(-1.0, 1), 0.0);
    EXPECT_EQ(f(1.0, 1), 10.0);
    // The tent's slopes are (10 - 0) / 1 on the left piece, (0 - 10) / 1 on the right, and zero
    // outside.
    EXPECT_DOUBLE_EQ(f.Derivative(0.5, 1), 10.0);
    EXPECT_DOUBLE_EQ(f.Derivative(1.5, 1), -10.0);
    EXPECT_EQ(f.Derivative(3.0, 1), 0.0);
    EXPECT_EQ(f(std::nan(""), 1), 0.0);
    EXPECT_EQ(evaluate(f, {0.5, 1.5, 2.5, -1.0}), (std::vector<double>{5.0, 5.0, 0.0, 0.0}));
    // Descending input inside the knots is found again.
    EXPECT_EQ(evaluate(f, {1.5, 0.5}), (std::vector<double>{5.0, 5.0}));
}

TEST(TableElements, ConstantScalarAndVectorDifferAfterTheLastKnot)
{
    const CFunction f = makeFunction(1, {0.0, 1.0, 2.0}, {1.0, 2.0, 3.0});
    // For this step function the scalar form keeps the last value 3 past the last knot, while the
    // vector form gives 2, the value of the last interval.
    EXPECT_EQ(f(2.5, 1), 3.0);
    EXPECT_EQ(evaluate(f, {2.5}), (std::vector<double>{2.0}));
    EXPECT_EQ(f(0.5, 1), 1.0);
    EXPECT_EQ(f(1.0, 1), 2.0);
    EXPECT_EQ(f(-3.0, 1), 1.0);
    EXPECT_EQ(f.Derivative(0.5, 1), 0.0);
    std::vector<double> knots;
    f.GetImplementation()->GetXValues(knots);
    EXPECT_EQ(knots, (std::vector<double>{0.0, 1.0, 2.0}));
}

TEST(PolynomialElements, QpxFadesIntoTheIdentity)
{
    // Coefficients 0 and 1.001 on [100, 1000] give 1.001x inside, so 500 maps to 500.5. Outside,
    // the value approaches x: the offset is exp(-1) one unit past 1000, 0.1 * exp(-1) one unit
    // below 100, and nothing at 1010.
    const CFunction f = makeFunction(9, {100.0, 1000.0}, {0.0, 1.001});
    EXPECT_DOUBLE_EQ(f(500.0, 1), 500.5);
    EXPECT_NEAR(f(1001.0, 1), 1001.0 + std::exp(-1.0), 1e-9);
    EXPECT_EQ(f(1010.0, 1), 1010.0);
    EXPECT_NEAR(f(99.0, 1), 99.0 + 0.1 * std::exp(-1.0), 1e-9);
    EXPECT_DOUBLE_EQ(f(1000.0 + 0.5e-10, 1), 1.001 * (1000.0 + 0.5e-10));  // within the tolerance
    EXPECT_NEAR(f.Derivative(1001.0, 1), 1.0 - 1.0 * 2.0 * std::exp(-1.0), 1e-9);
    EXPECT_DOUBLE_EQ(f.Derivative(500.0, 1), 1.001);

    // A third x value of 0.01 still leaves an offset of exp(-1) at 1010.
    const CFunction wide = makeFunction(9, {100.0, 1000.0, 0.01}, {0.0, 1.001});
    EXPECT_NEAR(wide(1010.0, 1) - 1010.0, std::exp(-1.0), 1e-9);
    const CFunction unbounded = makeFunction(9, {0.0}, {0.0, 2.0});
    // With a single x value the function stays 2x, even at 1e300.
    EXPECT_EQ(unbounded(1e300, 1), 2e300);
}

TEST(PolynomialElements, CopyExtensionIsTheIdentityOutside)
{
    // Strategy 5 is 1 + 2x on [100, 1000] and the identity with slope 1 outside it: 200 gives 401.
    const CFunction f = makeFunction(5, {100.0, 1000.0}, {1.0, 2.0});
    EXPECT_EQ(f(50.0, 1), 50.0);
    EXPECT_EQ(f.Derivative(50.0, 1), 1.0);
    EXPECT_EQ(f(200.0, 1), 401.0);
    EXPECT_EQ(f.Derivative(200.0, 1), 2.0);
    const CFunction all = makeFunction(4, {100.0, 1000.0}, {1.0, 2.0, 3.0});
    // Strategy 4 keeps 1 + 2x + 3x^2 everywhere: at -2 it is 1 - 4 + 12 = 9, with slope 2 - 12 =
    // -10.
    EXPECT_EQ(all(-2.0, 1), 9.0);
    EXPECT_EQ(all.Derivative(-2.0, 1), -10.0);
    // An element with no coefficients gives 0.
    const CFunction empty = makeFunction(4, {0.0}, {});
    EXPECT_EQ(empty(5.0, 1), 0.0);
}

TEST(PolynomialElements, RealPowerWithTangentContinuation)
{
    // sqrt(x) on [0, 10], then its tangent at 10.
    const CFunction f = makeFunction(6, {0.0, 10.0}, {0.0, 1.0}, {0, 1, 1, 2});
    EXPECT_DOUBLE_EQ(f(4.0, 1), 2.0);
    EXPECT_DOUBLE_EQ(f(9.0, 1), 3.0);
    // Past 10 the tangent continues: sqrt(10) + (14 - 10) * 0.5 / sqrt(10).
    EXPECT_DOUBLE_EQ(f(14.0, 1), std::sqrt(10.0) + 4.0 * 0.5 / std::sqrt(10.0));
    EXPECT_DOUBLE_EQ(f.Derivative(14.0, 1), 0.5 / std::sqrt(10.0));
    EXPECT_DOUBLE_EQ(f.Derivative(4.0, 1), 0.25);
    EXPECT_EQ(f(0.0, 1), 0.0);
    EXPECT_EQ(f(-3.0, 1), 0.0 - 3.0 * 0.5);  // below: tangent at 0 with slope r2 * c1

    const auto range = [](const CFunction& g) {
        return dynamic_cast<const CSpec1dRealPolynomElemXDerivExt&>(g.GetImplementation()->GetFuncElem(0)).GetRange();
    };
    // Range rules: a negative lower end becomes 0, three x values give {1e-10, 1}, and reversed
    // ends are sorted.
    EXPECT_EQ(range(makeFunction(6, {-5.0, 10.0}, {1.0})), (std::vector<double>{0.0, 10.0}));
    EXPECT_EQ(range(makeFunction(6, {1.0, 2.0, 3.0}, {1.0})), (std::vector<double>{1e-10, 1.0}));
    EXPECT_EQ(range(makeFunction(6, {10.0, 2.0}, {1.0})), (std::vector<double>{2.0, 10.0}));
}

TEST(SplineElements, CubicSplineWithoutCurvatureIsPiecewiseLinear)
{
    // With every second derivative zero each piece is a line, so at 3 the last piece, from (1, 1)
    // to (2, 0), extends to -1.
    const CFunction f = makeFunction(3, {0.0, 1.0, 2.0}, {0.0, 1.0, 0.0, 0.0, 0.0, 0.0});
    EXPECT_DOUBLE_EQ(f(0.5, 1), 0.5);
    EXPECT_DOUBLE_EQ(f(1.5, 1), 0.5);
    EXPECT_DOUBLE_EQ(f(3.0, 1), -1.0);
    // Unsorted points force the vector form off its previous interval, which checks the
    // follow-and-bisect path against scalar bisection.
    const std::vector<double> xs{3.0, -1.0, 0.25, 0.5, 1.0, 1.75, 1.5, 0.1};
    const std::vector<double> ys = evaluate(f, xs);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        EXPECT_EQ(ys[i], f(xs[i], 1)) << xs[i];
    }
    // With curvature the vector form still equals the scalar one, for any input order.
    const std::vector<double> x{0.0, 1.0, 2.5, 3.0, 4.5};
    const std::vector<double> ya{1.0, -1.0, 2.0, 0.5, 3.0};
    const std::vector<double> y2{0.0, 2.0, -1.5, 4.0, 0.0};
    const std::vector<double> v{4.4, 0.2, 0.3, 1.1, 2.9, 3.0, 2.5, -1.0, 7.0, 1.0};
    std::vector<double> out;
    EvaluateCubicSpline(x, ya, y2, v, out);
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(out[i], EvaluateCubicSpline(x, ya, y2, v[i])) << v[i];
    }
}

TEST(SplineElements, AkimaInterpolationAndClamps)
{
    const CAkima akima;
    double y = 0.0;
    double dy = 0.0;
    const std::vector<double> x{0.0, 1.0, 2.0};
    // An interior knot returns its own value, and points outside the knots get the end value with
    // zero slope.
    akima.CalcInterpolation(1.0, y, dy, x, {0.0, 1.0, 0.0}, {1.0, 0.0, -1.0}, 0);
    EXPECT_EQ(y, 1.0);
    akima.CalcInterpolation(-5.0, y, dy, x, {0.0, 1.0, 0.0}, {1.0, 0.0, -1.0}, 0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(dy, 0.0);
    akima.CalcInterpolation(5.0, y, dy, x, {0.0, 1.0, 0.0}, {1.0, 0.0, -1.0}, 0);
    EXPECT_EQ(y, 0.0);

    // Slopes that make the cubic dip below the interval's smaller value: mode 1 keeps it there.
    const std::vector<double> dip{1.0, 0.0, 1.0};
    const std::vector<double> steep{0.0, 3.0, 0.0};
    // Values 1 and 0 with slopes 0 and 3 on [0, 1] give s = -1, c2 = -6 and c3 = 5, so at 0.8 y =
    // 1 - 3.84 + 2.56 = -0.28.
    akima.CalcInterpolation(0.8, y, dy, x, dip, steep, 0);
    EXPECT_LT(y, 0.0);
    akima.CalcInterpolation(0.8, y, dy, x, dip, steep, 1);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(dy, 0.0);
    // A bulge above the larger value: mode -1 cuts it.
    akima.CalcInterpolation(0.8, y, dy, x, {0.0, 1.0, 0.0}, {0.0, -3.0, 0.0}, 0);
    EXPECT_GT(y, 1.0);
    akima.CalcInterpolation(0.8, y, dy, x, {0.0, 1.0, 0.0}, {0.0, -3.0, 0.0}, -1);
    EXPECT_EQ(y, 1.0);
    // Two knots: linear with the first slope on both sides.
    akima.CalcInterpolation(-2.0, y, dy, {0.0, 1.0}, {1.0, 5.0}, {2.0, 9.0}, 0);
    EXPECT_EQ(y, -3.0);
    EXPECT_EQ(dy, 2.0);

    // A y one shorter than x throws with both sizes in the message, and a t shorter than x throws
    // as well.
    EXPECT_EQ(messageOf([&] { akima.CalcInterpolation(0.0, y, dy, {0, 1, 2, 3, 4}, {0, 1, 2, 3}, {0, 0, 0, 0, 0}, 0); }),
              "CalcInterpolation failed because y.size() 4!= x.size() 5");
    EXPECT_THROW(akima.CalcInterpolation(0.0, y, dy, x, {0, 1, 2}, {0, 0}, 0), std::invalid_argument);

    // Vector form equals the scalar form in any order.
    const std::vector<double> xs{1.9, 0.1, 0.6, 1.0, 2.0, -1.0, 3.0, 0.6, 1.4};
    std::vector<double> ys;
    std::vector<double> dys;
    // Unsorted, repeated and outside points under mode 1 must each give exactly the scalar value
    // and slope.
    akima.CalcInterpolation(xs, ys, dys, x, dip, steep, 1);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        akima.CalcInterpolation(xs[i], y, dy, x, dip, steep, 1);
        EXPECT_EQ(ys[i], y) << xs[i];
        EXPECT_EQ(dys[i], dy) << xs[i];
    }
}

TEST(SplineElements, AkimaElementsKeepTheFloor)
{
    // Six values split into values 0, 1, 0 and slopes 1, 0, -1; outside points get the end value
    // 0, which is raised to the default floor.
    const CFunction plain = makeFunction(10, {0.0, 1.0, 2.0}, {0.0, 1.0, 0.0, 1.0, 0.0, -1.0});
    EXPECT_EQ(plain(1.0, 1), 1.0);
    EXPECT_EQ(plain(-5.0, 1), kFloor);
    EXPECT_EQ(plain(5.0, 1), kFloor);
    // A negative result on two knots is raised to the floor.
    const CFunction negative = makeFunction(10, {0.0, 1.0}, {-4.0, -2.0, 0.0, 0.0});
    EXPECT_EQ(negative(0.5, 1), kFloor);
    // A seventh value of 0.25 becomes the floor in both forms.
    const CFunction floored = makeFunction(10, {0.0, 1.0, 2.0}, {0.0, 1.0, 0.0, 1.0, 0.0, -1.0, 0.25});
    EXPECT_EQ(floored(5.0, 1), 0.25);
    EXPECT_EQ(evaluate(floored, {5.0, 1.0}), (std::vector<double>{0.25, 1.0}));
    // The constrained element keeps the interval's smaller value.
    const CFunction constrained = makeFunction(11, {0.0, 1.0, 2.0}, {2.0, 1.0, 2.0, 0.0, 3.0, 0.0});
    // Values 2, 1, 2 with slopes 0, 3, 0 dip below 1 on [0, 1] unless the constrained element
    // clamps.
    const CFunction unconstrained = makeFunction(10, {0.0, 1.0, 2.0}, {2.0, 1.0, 2.0, 0.0, 3.0, 0.0});
    EXPECT_LT(unconstrained(0.8, 1), 1.0);
    EXPECT_EQ(constrained(0.8, 1), 1.0);
}

TEST(FixedElements, LinearBars)
{
    // Strategy 7 builds linear bars over the tent; 1e-7 below the first knot already lies outside
    // the bars' tolerance and gives 0.
    const CFunction f = makeFunction(7, {0.0, 1.0, 2.0}, {0.0, 10.0, 0.0});
    EXPECT_DOUBLE_EQ(f(0.5, 1), 5.0);
    EXPECT_DOUBLE_EQ(f(1.5, 1), 5.0);
    EXPECT_DOUBLE_EQ(f(1.0, 1), 10.0);
    EXPECT_EQ(f(2.5, 1), 0.0);
    EXPECT_EQ(f(-1e-7, 1), 0.0);
    // The vector form fills only the entries y already has.
    std::vector<double> y(2, -1.0);
    (*f.GetImplementation())({0.5, 1.5, 0.25}, y);
    EXPECT_EQ(y.size(), 2u);
    EXPECT_DOUBLE_EQ(y[1], 5.0);
}

TEST(FixedElements, HaarLevelsAndMirroredKnots)
{
    // Five knots give level starts 0, 1, 3, 7, four levels, eight function elements and five
    // points.
    const CFunction five = makeFunction(8, {0.0, 1.0, 2.0, 3.0, 4.0}, {1.0, 3.0, 2.0, 5.0, 4.0});
    const auto& imp = dynamic_cast<const CFixedElementFunction&>(*five.GetImplementation());
    EXPECT_EQ(imp.GetLevelStarts(), (std::vector<unsigned int>{0, 1, 3, 7}));
    EXPECT_EQ(imp.GetLevelCount(), 4u);
    EXPECT_EQ(imp.GetFuncElemCount(), 8u);
    EXPECT_EQ(imp.GetFuncElem(7).GetType(), 1);
    EXPECT_EQ(imp.GetFuncElem(0).GetType(), 2);
    EXPECT_EQ(imp.GetPointCount(), 5u);

    // The knots 0, 1, 2, 4 get a fifth knot 6 = 4 + (4 - 2), mirrored about the last one, and the
    // values grow to 8.
    const CFunction four = makeFunction(8, {0.0, 1.0, 2.0, 4.0}, {1.0, 3.0, 2.0, 5.0});
    std::vector<double> knots;
    four.GetImplementation()->GetXValues(knots);
    EXPECT_EQ(knots, (std::vector<double>{0.0, 1.0, 2.0, 4.0, 6.0}));
    EXPECT_EQ(four.GetImplementation()->GetValues().size(), 8u);

    const CFunction two = makeFunction(8, {0.0, 1.0}, {2.0, 2.0});
    EXPECT_EQ(dynamic_cast<const CFixedElementFunction&>(*two.GetImplementation()).GetLevelStarts(),
              (std::vector<unsigned int>{0, 1}));
    EXPECT_DOUBLE_EQ(two(0.3, 1), 2.0);
    // Six knots are extended to nine points.
    const CFunction six = makeFunction(8, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 1});
    EXPECT_EQ(six.GetImplementation()->GetPointCount(), 9u);
}

TEST(FixedElements, HaarOfConstantDataIsThatConstant)
{
    // Uneven knots with the constant 2.5: every coefficient except the last is zero, and each
    // evaluation, including both ends, gives 2.5.
    const std::vector<double> x{0.0, 0.5, 1.5, 2.0, 3.5, 4.0, 6.0, 7.0, 9.0};
    const CFunction f = makeFunction(8, x, std::vector<double>(x.size(), 2.5));
    const CFunctionImp& imp = *f.GetImplementation();
    for (std::size_t i = 0; i + 1 < imp.GetValues().size(); ++i) {
        EXPECT_NEAR(imp.GetValues()[i], 0.0, 1e-12) << i;
    }
    for (double v : {0.0, 0.3, 1.5, 2.2, 4.0, 5.9, 8.99, 9.0}) {
        EXPECT_NEAR(f(v, 1), 2.5, 1e-12) << v;
    }
    // k = 2 gives a Haar element's raw coefficient on both halves of its bar.
    const CFunction g = makeFunction(8, {0.0, 1.0, 2.0}, {0.0, 4.0, 1.0});
    const CFuncBaseElem& haar = g.GetImplementation()->GetFuncElem(0);
    const double c = g.GetImplementation()->GetValue(haar.GetValueIndices()[0]);
    EXPECT_NE(c, 0.0);
    EXPECT_EQ(haar.Value(*g.GetImplementation(), 0.2, 2), c);
    EXPECT_EQ(haar.Value(*g.GetImplementation(), 1.8, 2), c);
    // With k = 1 the two halves take opposite signs.
    EXPECT_EQ(haar.Value(*g.GetImplementation(), 1.8, 1), -haar.Value(*g.GetImplementation(), 0.2, 1));
}

TEST(FixedElements, HaarNeedsTwoKnots)
{
    CFunction f;
    // One knot and no knots are both refused.
    EXPECT_THROW(f.Init(8, {1.0}, {1.0}), CFunctionException);
    EXPECT_THROW(f.Init(8, {}, {}), CFunctionException);
}

}  // namespace elements_test
}  // namespace kvra::math

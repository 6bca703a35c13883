// Function objects evaluated and inverted from OpenMP loops give what one thread gives.

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "TestHelpers.h"
#include "math/CFunction.h"

namespace kvra::math {
namespace threads_test {

using testing::makeFunction;

// One slot per input for values and derivatives; the last three vectors cover only the first
// `inversions` inputs, with ok holding -1 until an inversion runs, then 1 or 0.
struct Results {
    std::vector<double> values;
    std::vector<double> derivatives;
    std::vector<double> inverses;
    std::vector<int> ok;
    std::vector<double> residuals;
};

/// Knots 0, 1, ..., 20 with wavy data.
std::vector<double> knots()
{
    std::vector<double> x;
    for (int i = 0; i <= 20; ++i) {
        x.push_back(i);
    }
    return x;
}

// At v = 0 this gives 3.0; the slope cos v + 0.25 appended below is its exact derivative.
std::vector<double> wave(const std::vector<double>& x)
{
    std::vector<double> y;
    for (double v : x) {
        y.push_back(3.0 + std::sin(v) + 0.25 * v);
    }
    return y;
}

/// A function of every strategy, built from the same knots.
std::vector<CFunction> oneFunctionPerStrategy()
{
    const std::vector<double> x = knots();
    const std::vector<double> y = wave(x);
    // Values followed by derivatives at each knot, so 42 entries for the 21 knots.
    std::vector<double> withDerivatives = y;
    for (double v : x) {
        withDerivatives.push_back(std::cos(v) + 0.25);
    }
    std::vector<CFunction> functions;
    // Strategies 1 to 11 in order, so index s holds strategy s + 1, as the test's messages assume.
    functions.push_back(makeFunction(1, x, y));
    functions.push_back(makeFunction(2, x, y));
    functions.push_back(makeFunction(3, x, withDerivatives));
    functions.push_back(makeFunction(4, {0.0}, {1.0, 0.5, -0.01, 0.0005}));
    functions.push_back(makeFunction(5, {2.0, 18.0}, {1.0, 0.5, -0.01, 0.0005}));
    functions.push_back(makeFunction(6, {0.0, 16.0}, {1.0, 2.0, 0.3}, {0, 1, 1, 2}));
    functions.push_back(makeFunction(7, x, y));
    functions.push_back(makeFunction(8, x, y));
    functions.push_back(makeFunction(9, {2.0, 18.0, 0.5}, {0.2, 1.01, 0.001}));
    functions.push_back(makeFunction(10, x, withDerivatives));
    functions.push_back(makeFunction(11, x, withDerivatives));
    return functions;
}

/// Shuffled inputs in [-1, 21], none within 1e-6 of a knot or of a half-way point.
std::vector<double> inputs(std::size_t count)
{
    std::mt19937 random(20261213u);
    std::uniform_real_distribution<double> uniform(-1.0, 21.0);
    std::vector<double> v;
    while (v.size() < count) {
        const double candidate = uniform(random);
        // Doubling turns multiples of 0.5 into integers, so this keeps only points more than 1e-6
        // from a knot or half-way point; 3.5000004 doubles to 7.0000008, only 8e-7 off, and is
        // dropped.
        if (std::abs(candidate * 2.0 - std::round(candidate * 2.0)) > 2e-6) {
            v.push_back(candidate);
        }
    }
    // The fixed seed makes the shuffled order the same in every run, so serial and parallel runs
    // see identical inputs.
    std::shuffle(v.begin(), v.end(), random);
    return v;
}

Results run(const CFunction& f, const std::vector<double>& x, std::size_t inversions, int threads)
{
    Results r;
    // OpenMP's loop index is signed, hence long rather than size_t.
    const auto n = static_cast<long>(x.size());
    r.values.assign(x.size(), 0.0);
    r.derivatives.assign(x.size(), 0.0);
    r.inverses.assign(inversions, 0.0);
    r.ok.assign(inversions, -1);
    r.residuals.assign(inversions, 0.0);
    // An exception cannot leave an OpenMP region, so each thread catches its own and only raises
    // this shared flag, atomic because several threads may set it at once.
    std::atomic<bool> failed{false};
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (long i = 0; i < n; ++i) {
        try {
            r.values[i] = f(x[i], 1);
            r.derivatives[i] = f.Derivative(x[i], 1);
            if (static_cast<std::size_t>(i) < inversions) {
                bool ok = false;
                // Inverts the value at x[i] within [0, 20], starting from x/2 + 1 (x = 4 starts at
                // 3); each index is written by one thread alone.
                r.inverses[i] = f.Inverse(f(x[i], 1), x[i] * 0.5 + 1.0, 0.0, 20.0, ok, r.residuals[i]);
                r.ok[i] = ok ? 1 : 0;
            }
        } catch (...) {
            failed = true;
        }
    }
    EXPECT_FALSE(failed);
    return r;
}

void expectSame(const Results& a, const Results& b, int strategy)
{
    // Vectors of doubles compare element by element with ==, so parallel results must match serial
    // ones exactly, not within a tolerance.
    EXPECT_EQ(a.values, b.values) << "strategy " << strategy;
    EXPECT_EQ(a.derivatives, b.derivatives) << "strategy " << strategy;
    EXPECT_EQ(a.inverses, b.inverses) << "strategy " << strategy;
    EXPECT_EQ(a.ok, b.ok) << "strategy " << strategy;
    EXPECT_EQ(a.residuals, b.residuals) << "strategy " << strategy;
}

TEST(Threads, FourThreadsMatchOne)
{
    const std::vector<double> x = inputs(1000);
    const std::vector<CFunction> functions = oneFunctionPerStrategy();
    for (std::size_t s = 0; s < functions.size(); ++s) {
        const Results serial = run(functions[s], x, 60, 1);
        const Results parallel = run(functions[s], x, 60, 4);
        expectSame(serial, parallel, static_cast<int>(s + 1));
        // At least one serial inversion must succeed, or the comparison of inverses would be
        // empty.
        EXPECT_GT(std::count(serial.ok.begin(), serial.ok.end(), 1), 0) << "strategy " << s + 1;
    }
}

TEST(Threads, FunctionsReplacedBetweenLoopsOnKeptPoolThreads)
{
    // The pool threads keep their search positions from one loop to the next while the functions they belonged
    // to are destroyed and new ones (often at the same addresses) take their place, with other sizes.
    const std::vector<double> x = inputs(400);
    std::optional<CFunction> haar;
    std::optional<CFunction> table;
    for (int round = 0; round < 12; ++round) {
        // Rounds alternate 33 and 5 knots over [0, 20]; with 5 they are 0, 5, 10, 15, 20.
        const std::size_t n = round % 2 == 0 ? 33 : 5;
        std::vector<double> knotsOfRound;
        for (std::size_t i = 0; i < n; ++i) {
            knotsOfRound.push_back(static_cast<double>(i) * 20.0 / static_cast<double>(n - 1));
        }
        haar.emplace(makeFunction(8, knotsOfRound, wave(knotsOfRound)));
        // Strategy 2 in rounds 0, 1, 4, 5, 8, 9 and strategy 1 in the others.
        table.emplace(makeFunction(round % 4 < 2 ? 2 : 1, knotsOfRound, wave(knotsOfRound)));
        for (const CFunction* f : {&*haar, &*table}) {
            // No inversions here: only values and derivatives are computed.
            const Results parallel = run(*f, x, 0, 4);
            std::vector<double> expected;
            const CFunction fresh(*f);  // a copy starts without any search position
            for (double v : x) {
                expected.push_back(fresh(v, 1));
            }
            EXPECT_EQ(parallel.values, expected) << "round " << round;
        }
        // Destroying both now lets the next emplace build new functions in the same storage of
        // each optional.
        haar.reset();
        table.reset();
    }
}

}  // namespace threads_test
}  // namespace kvra::math

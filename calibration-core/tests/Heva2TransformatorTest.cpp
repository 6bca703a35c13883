// The second-generation HEVA transformator over a TOF base whose index is its flight time.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestCalibrationObjects.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/transformation/CalibrationTransformatorTOF.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA1.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA2.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA1.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA2.h"
#include "calibration/transformation/heva/HevaCalibrationBlocks.h"
#include "testsupport/ExceptionText.h"
#include "ztl/LittleEndian.h"

namespace {

using namespace kvra::calibration;
using namespace kvra::calibration::Transformation;
using testsupport::messageOf;

// Used as both the correction and the HEVA time, so a time t enters G as t - 5.
constexpr double CorrectionTime = 5.0;

// Simple polynomial from coefficients, parent mass and argument range [lo, hi].
ICalibrationPolynomialSimplePtr Simple(std::vector<double> coefficients, double parentMass, double lo, double hi)
{
    return std::make_shared<CalibrationPolynomialSimple>(coefficients, parentMass, lo, hi);
}

/// Parents as given, global polynomial `global` at 1000 on [0, 5000], measured at 1000, correction and HEVA time 5.
std::shared_ptr<CalibrationPolynomialHEVA2> Polynomial(ICalibrationPolynomialHEVA2::Polynomials parents,
                                                       std::vector<double> global = {0.0, 1.0})
{
    auto p = std::make_shared<CalibrationPolynomialHEVA2>();
    p->SetParentPolynomials(parents);
    p->SetGlobalPolynomial(Simple(global, 1000.0, 0.0, 5000.0));
    p->SetParentMass(1000.0);
    p->SetMeasuredParentMass(1000.0);
    p->SetCorrectionTime(CorrectionTime);
    p->SetHevaTime(CorrectionTime);
    p->SetIgnoreIndexBounds(true);
    return p;
}

/// G(w) = w on [10, 50]: RawToMass(t) = (t - 5)^2.
std::shared_ptr<CalibrationPolynomialHEVA2> Identity(std::vector<double> global = {0.0, 1.0})
{
    return Polynomial({Simple({0.0, 1.0}, 1000.0, 10.0, 50.0)}, global);
}

/// IndexToRaw(i) = i.
ICalibrationTransformatorPtr Base()
{
    return std::make_shared<CalibrationTransformatorTOFLinear>(
        std::make_shared<Constants::CalibrationConstantsFunctionalTOF1>(1.0, 2.0e9, 0.0),
        std::make_shared<Constants::CalibrationConstantsPhysicalTOF>(0.0, 1.0));
}

// Builds the transformator over a fresh TOF base. Construction already checks the polynomial, as
// the one-coefficient global polynomial and the missing-flag warning below show.
std::shared_ptr<CalibrationTransformatorHEVA2> Make(std::shared_ptr<CalibrationPolynomialHEVA2> polynomial)
{
    return std::make_shared<CalibrationTransformatorHEVA2>(polynomial, Base());
}

/// Output to the console (where the default logging configuration sends WARN lines) while `f` runs.
template <class F>
std::string Printed(F&& f)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    f();
    // Stdout is read before stderr and the two are concatenated, so the caller can search either
    // stream in one string.
    const std::string out = ::testing::internal::GetCapturedStdout();
    return out + ::testing::internal::GetCapturedStderr();
}

template <class T>
T At(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    T value{};
    // A failed load shows up as a test failure naming the offset.
    EXPECT_TRUE(KVRA::ZTL::GENERIC::LoadLittleEndianAt(std::span<const std::uint8_t>(bytes), offset, value)) << offset;
    return value;
}

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // The search restarts one character after each hit, so overlapping occurrences are counted
    // too.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(Heva2Transformator, ConvertsThroughTheSquareRootOfTheMass)
{
    // With G(w) = w, time 35 gives w = 30 and mass 900, and index 25 gives (25 - 5)^2 = 400.
    // Strategy 10 and serialization type 8 belong to this transformator.
    const auto t = Make(Identity());
    EXPECT_EQ(t->GetCalibrationStrategy(), 10);
    EXPECT_EQ(t->GetSerializationTypeId(), 8);
    EXPECT_EQ(t->GetStringPrefix(), "V1.0CHeva2CalibrationConstants");
    EXPECT_NEAR(t->RawToMass(35.0), 900.0, 1e-6);
    EXPECT_NEAR(t->MassToRaw(900.0), 35.0, 1e-12);
    EXPECT_NEAR(t->DIndexToMass(25.0), 400.0, 1e-6);
    EXPECT_NEAR(t->MassToDIndex(400.0), 25.0, 1e-12);
    EXPECT_EQ(t->MassToIndex(400.0), 25);
    // These masses span w = 10 to 50, the whole argument range of G.
    for (const double mass : {100.0, 123.456, 1600.0, 2500.0}) {
        EXPECT_NEAR(t->RawToMass(t->MassToRaw(mass)), mass, 1e-6 * mass) << mass;
    }
    std::vector<double> range;
    // Indices 15 to 25 give 11 masses. Entry 5 is index 20, which gives (20 - 5)^2 = 225.
    t->IndexToMass(15, 25, range);
    ASSERT_EQ(range.size(), 11u);
    EXPECT_NEAR(range[5], 225.0, 1e-6);
    // One rounding step: -3 + 0.5 truncates to -2. A correction time of -20 keeps negative indices invertible.
    t->setCurrentParentMass(1000.0, -20.0);
    EXPECT_EQ(t->getCurrentReferenceTime(), -20.0);
    EXPECT_EQ(t->IndexToMass(5), t->DIndexToMass(5.0));
    EXPECT_EQ(t->IndexToMass(-3), t->DIndexToMass(-2.0));
    // The truncated index -2 lies 18 above the reference time -20, and 18^2 = 324.
    EXPECT_NEAR(t->IndexToMass(-3), 324.0, 1e-6);
    EXPECT_EQ(t->GetMeasurementModeInfo(), nullptr);
}

namespace heva2_thread_tests {

/// RawToMass of every time with one and with eight threads.
std::pair<std::vector<double>, std::vector<double>> OnOneAndEightThreads(const CalibrationTransformatorHEVA2& t,
                                                                         const std::vector<double>& times)
{
    // Each LoopThreads object lives only for its block, so one call runs on one thread and the
    // other on eight.
    std::pair<std::vector<double>, std::vector<double>> masses;
    {
        const kvra::calibration::testing::LoopThreads threads(1);
        t.RawToMass(times, masses.first);
    }
    {
        const kvra::calibration::testing::LoopThreads threads(8);
        t.RawToMass(times, masses.second);
    }
    return masses;
}

}  // namespace heva2_thread_tests

using heva2_thread_tests::OnOneAndEightThreads;

TEST(Heva2Transformator, MassesDoNotDependOnThreadCountOrOrder)
{
    // G(w) = 2 + 0.9 w + 0.002 w^2 needs several Newton steps. Masses alternate between the ends of the range, and
    // the array is long enough for several threads, each taking its own share.
    const auto t = Make(Polynomial({Simple({2.0, 0.9, 0.002}, 1000.0, 10.0, 60.0)}));
    std::vector<double> masses;
    for (std::size_t i = 0; i < kvra::calibration::testing::SplitAcrossThreads; ++i) {
        // i / 2 is integer division, so each pair of neighbours shares a step and both move inward
        // together.
        const double step = 0.017 * static_cast<double>(i / 2);
        masses.push_back(i % 2 == 0 ? 120.0 + step : 3500.0 - step);
    }
    std::vector<double> times;
    // The times come from the vector MassToRaw. Converting them back must give the same bits on
    // one and on eight threads.
    t->MassToRaw(masses, times);
    const auto [one, eight] = OnOneAndEightThreads(*t, times);
    EXPECT_TRUE(kvra::calibration::testing::BitEqual(one, eight));
    // Every 997th entry is checked for a round trip to within 1e-6 relative. The vector result
    // must also equal the scalar call bit for bit.
    for (std::size_t i = 0; i < masses.size(); i += 997) {
        EXPECT_NEAR(one[i], masses[i], 1e-6 * masses[i]) << i;
        EXPECT_EQ(one[i], t->RawToMass(times[i])) << i;
    }
    const auto identity = Make(Identity());
    // The in-place overload with a constant input gives the expected mass for both thread counts.
    for (const unsigned count : {1U, 8U}) {
        const kvra::calibration::testing::LoopThreads threads(count);
        std::vector<double> same(300, 35.0);
        identity->RawToMass(same);
        for (const double mass : same) {
            EXPECT_NEAR(mass, 900.0, 1e-6) << count;
        }
    }
}

TEST(Heva2Transformator, APolynomialTurningInsideItsRangeGivesTheSameMassesOnAnyThreadCount)
{
    // G(w) = 2 + 0.001 (w^3 / 3 - 52.5 w^2 + 2750 w) on [10, 60] rises to w = 50, falls to w = 55 and rises again
    // (accepted with a WARN line). A time G takes on the rising piece around the middle of the range comes back on
    // that piece; a time above G(50) only beyond w = 55, and comes back there.
    const auto t = Make(Polynomial({Simple({2.0, 2.75, -0.0525, 0.001 / 3.0}, 1000.0, 10.0, 60.0)}));
    constexpr std::size_t Count = 400000;
    std::vector<double> masses(Count);
    for (std::size_t i = 0; i < Count; ++i) {
        // 7919 is odd and not a multiple of 5, so it is prime to 400000 = 2^7·5^5. Hence i·7919
        // mod Count visits every slot once, scattering neighbouring masses across the array.
        masses[(i * 7919) % Count] = 100.0 + 4800.0 * static_cast<double>(i) / Count;  // w from 10 to 70
    }
    std::vector<double> times;
    t->MassToRaw(masses, times);
    const auto [one, eight] = OnOneAndEightThreads(*t, times);
    EXPECT_TRUE(kvra::calibration::testing::BitEqual(one, eight));
    // turn is the time of w = 50, the top of the rising piece. A mass up to 2500, or a time beyond
    // turn, has a single preimage and must come back. Any other mass has a time that G also takes
    // on the rising piece, and the answer is only required to lie there.
    const double turn = t->MassToRaw(2500.0);
    std::size_t unique = 0;
    for (std::size_t i = 0; i < Count; ++i) {
        if (masses[i] <= 2500.0 || times[i] > turn) {
            ++unique;
            ASSERT_NEAR(one[i], masses[i], 1e-6 * masses[i]) << i;
        } else {
            ASSERT_LE(one[i], 2500.0) << i;  // on the rising piece around the middle
        }
    }
    // More than half of the masses must be of the uniquely invertible kind.
    EXPECT_GT(unique, Count / 2);
}

TEST(Heva2Transformator, ThreadsWalkingInTheirOwnOrderAgree)
{
    // Same quadratic G as in the first thread test. Masses run from 120 to 120 + 8.5·399 = 3511.5,
    // which keeps w below 60.
    const auto t = Make(Polynomial({Simple({2.0, 0.9, 0.002}, 1000.0, 10.0, 60.0)}));
    std::vector<double> masses;
    for (int i = 0; i < 400; ++i) {
        masses.push_back(120.0 + 8.5 * i);
    }
    std::vector<double> times;
    std::vector<double> serial;
    for (const double mass : masses) {
        times.push_back(t->MassToRaw(mass));  // scalar calls: no OpenMP team in this test
        serial.push_back(t->RawToMass(times.back()));
    }
    // Each thread walks the times in its own order and alternates with a clone: every mass is the one a single
    // thread found, bit for bit.
    const auto clone = CloneCast<CalibrationTransformatorHEVA2>(t);
    std::vector<std::vector<double>> results(4, std::vector<double>(times.size()));
    std::vector<std::thread> threads;
    const std::size_t steps[] = {1, 3, 7, 9};  // prime to the count: each walk is a permutation
    for (std::size_t k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
            for (std::size_t n = 0; n < times.size(); ++n) {
                // The offset 37 k starts each walk at a different place.
                const std::size_t i = (n * steps[k] + 37 * k) % times.size();
                // Every third step uses the clone, so two objects serve the same thread in turn.
                const auto& which = n % 3 == 0 ? *clone : *t;
                results[k][i] = which.RawToMass(times[i]);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t k = 0; k < 4; ++k) {
        // Each thread's results must match the serial ones bit for bit, whichever object and order
        // produced them.
        EXPECT_TRUE(kvra::calibration::testing::BitEqual(results[k], serial)) << k;
    }
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(serial[i], masses[i], 1e-6 * masses[i]) << i;
    }
}

TEST(Heva2Transformator, CalibrationModeInvertsTheGlobalPolynomialWithinItsTolerance)
{
    // Global polynomial disabled: the tolerance is 0 and mode 1 answers what mode 0 does.
    const auto plain = Make(Identity());
    EXPECT_EQ(plain->GetGlobalPolynomialTolerance(), 0.0);
    const double mode0 = plain->RawToMass(35.0);
    // SetCalibMode(1) prints a WARN line, and Printed keeps it out of the test output.
    Printed([&] { plain->SetCalibMode(1); });
    EXPECT_EQ(plain->RawToMass(35.0), mode0);

    // F(m) = m + 0.5: |F - x| = 0.5 everywhere, tolerance 2; mode 1 undoes the shift, mode 0 does not.
    const auto shifted = Make(Identity({0.5, 1.0}));
    EXPECT_DOUBLE_EQ(shifted->GetGlobalPolynomialTolerance(), 2.0);
    // In mode 0, MassToRaw(899.5) passes through F to 900, whose time is 35, but RawToMass(35)
    // stops at 900. Mode 1 then undoes F and returns 899.5.
    EXPECT_NEAR(shifted->MassToRaw(899.5), 35.0, 1e-9);
    EXPECT_NEAR(shifted->RawToMass(35.0), 900.0, 1e-6);
    Printed([&] { shifted->SetCalibMode(1); });
    EXPECT_NEAR(shifted->RawToMass(35.0), 899.5, 1e-6);
}

TEST(Heva2Transformator, MonotonicRangeAndUsableRange)
{
    const auto t = Make(Identity());
    const auto infinity = std::numeric_limits<double>::infinity();
    // With the identity G, the monotonic range is every non-negative mass, up to infinity. The
    // usable range at 500 with 0.1 equals the monotonic one.
    EXPECT_EQ(t->monotonicMassRange(0.0), std::make_pair(0.0, infinity));
    EXPECT_EQ(t->usableMassRange(500.0, 0.1), t->monotonicMassRange(500.0));
    EXPECT_EQ(messageOf([&] { t->monotonicMassRange(-1.0); }), "m0 argument out of expected range.");
    EXPECT_EQ(messageOf([&] { Make(Identity({0.5, 1.0}))->monotonicMassRange(500.0); }),
              "Heva2: monotonicMassRange() available only for disabled global polynomial.");
    // A global polynomial of one coefficient, set behind the transformator's back.
    std::dynamic_pointer_cast<ICalibrationPolynomialHEVA2>(t->GetPolynomial())
        ->SetGlobalPolynomial(Simple({1.0}, 1000.0, 0.0, 5000.0));
    EXPECT_EQ(messageOf([&] { t->monotonicMassRange(500.0); }), "Bad global-poly coefficients.");
    // The same coefficients are already rejected when the transformator is built.
    EXPECT_EQ(messageOf([&] { Make(Identity({1.0})); }), "Bad global-poly coefficients.");
}

TEST(Heva2Transformator, FixedAnswersErrorsAndWarnings)
{
    const auto t = Make(Identity());
    // Neither functional constants nor measurement modes can be set on this transformator.
    EXPECT_EQ(messageOf([&] { t->SetFunctionalConstants(nullptr); }),
              "The Heva2 transformator has no dedicated functional-constants object.");
    EXPECT_EQ(messageOf([&] { t->SetMeasurementModeInfo(nullptr); }),
              "Heva2 transformator does not have measurement modes.");
    // t - c = -5 lies below G on the whole of [0, largest double].
    EXPECT_EQ(messageOf([&] { t->RawToMass(0.0); }), "Heva2 RawToMass: unable to invert polynomial.");
    EXPECT_NEAR(t->RawToMass(35.0), 900.0, 1e-6);
    // One unreachable time among 200 fails the whole vector call, with a generic message instead
    // of the scalar one.
    std::vector<double> times(200, 35.0);
    times[150] = 0.0;
    EXPECT_EQ(messageOf([&] { t->RawToMass(times); }),
              "Transformation failed, most likely due to bad calibration constants.");

    const std::string calibModeWarning =
        "Heva2 CalibMode != 0 encountered. Entering possibly inconsistent and untested code paths.";
    // Mode 0 prints nothing. Mode 2 prints the warning once and is stored.
    EXPECT_EQ(Occurrences(Printed([&] { t->SetCalibMode(0); }), calibModeWarning), 0u);
    EXPECT_EQ(Occurrences(Printed([&] { t->SetCalibMode(2); }), calibModeWarning), 1u);
    EXPECT_EQ(t->GetCalibMode(), 2);

    ICalibrationConstantsFunctionalPtr functional;
    // The getter warns but still returns functional constants equal to those of a fresh base.
    const std::string printed = Printed([&] { functional = t->GetFunctionalConstants(); });
    EXPECT_NE(printed.find("GetFunctionalConstants(): the Heva2 transformator has no dedicated functional-constants "
                           "object."),
              std::string::npos)
        << printed;
    ASSERT_NE(functional, nullptr);
    EXPECT_TRUE(functional->IsEqual(Base()->GetFunctionalConstants()));

    auto flagless = Identity();
    flagless->SetIgnoreIndexBounds(false);
    // Building with IgnoreIndexBounds false logs a line naming that case.
    EXPECT_NE(Printed([&] { Make(flagless); }).find("InitData(): case 'IgnoreIndexBounds == false'."),
              std::string::npos);
}

TEST(Heva2Transformator, ParentMassAndInterpolationModeSettersPrepareAgain)
{
    // Parents G = w at 1000 and G = 2w at 2000, measured at 1000 first, so time 35 gives 900.
    const auto t = Make(Polynomial({Simple({0.0, 1.0}, 1000.0, 10.0, 50.0), Simple({0.0, 2.0}, 2000.0, 10.0, 50.0)}));
    EXPECT_NEAR(t->RawToMass(35.0), 900.0, 1e-6);
    // setCurrentParentMass passes the new parent mass and reference time on to the polynomial as
    // its parent mass and HEVA time.
    t->setCurrentParentMass(2000.0, 7.0);
    EXPECT_EQ(t->getCurrentParentMass(), 2000.0);
    EXPECT_EQ(t->getCurrentReferenceTime(), 7.0);
    const auto polynomial = std::dynamic_pointer_cast<ICalibrationPolynomialHEVA2>(t->GetPolynomial());
    EXPECT_EQ(polynomial->GetHevaTime(), 7.0);
    EXPECT_EQ(polynomial->GetParentMass(), 2000.0);
    // The parent measured at 2000 now: G(w) = 2 w.
    EXPECT_NEAR(t->RawToMass(67.0), 900.0, 1e-6);

    // At 1500, between the parents, modes 0 and 10 blend differently, so switching the
    // interpolation mode changes the mass.
    t->setCurrentParentMass(1500.0, 7.0);
    const double linear = t->RawToMass(67.0);
    t->setInterpolationMode(10);
    EXPECT_EQ(t->getInterpolationMode(), 10);
    EXPECT_NE(t->RawToMass(67.0), linear);
}

TEST(Heva2Transformator, CloneEqualityAndRejectedPolynomials)
{
    const auto t = Make(Identity());
    const auto clone = CloneCast<CalibrationTransformatorHEVA2>(t);
    // The clone holds its own polynomial object and compares equal. Calib mode 0 and index offset
    // 3 leave equality intact, and offset 3 leaves RawToMass(35) at 900.
    EXPECT_NE(clone->GetPolynomial(), t->GetPolynomial());
    EXPECT_TRUE(t->IsEqual(clone));
    clone->SetCalibMode(0);
    clone->SetIndexOffset(3.0);
    EXPECT_TRUE(t->IsEqual(clone));
    EXPECT_NEAR(clone->RawToMass(35.0), 900.0, 1e-6);
    EXPECT_FALSE(t->IsEqual(Base()));
    // A parent coefficient of 1.1 instead of 1 breaks equality.
    EXPECT_FALSE(t->IsEqual(Make(Polynomial({Simple({0.0, 1.1}, 1000.0, 10.0, 50.0)}))));

    auto heva1 = std::make_shared<CalibrationPolynomialHEVA1>();
    heva1->SetHevaCoefficients({0.0, 0.0, 1.0});
    heva1->SetMaxCalibTime(100.0);
    const auto first = std::make_shared<CalibrationTransformatorHEVA1>(heva1, Base());
    // A HEVA1 transformator and a HEVA2 one compare unequal from either side.
    EXPECT_FALSE(t->IsEqual(first));
    EXPECT_FALSE(first->IsEqual(t));

    // Null arguments are rejected at construction. SetPolynomial refuses a HEVA1 polynomial or
    // null and keeps the previous polynomial.
    EXPECT_THROW(CalibrationTransformatorHEVA2(nullptr, Base()), std::invalid_argument);
    EXPECT_THROW(CalibrationTransformatorHEVA2(Identity(), nullptr), std::invalid_argument);
    const auto previous = t->GetPolynomial();
    EXPECT_THROW(t->SetPolynomial(heva1), std::invalid_argument);
    EXPECT_THROW(t->SetPolynomial(nullptr), std::invalid_argument);
    EXPECT_EQ(t->GetPolynomial(), previous);
    // SetPolynomial keeps a prepared clone, not the caller's object.
    const auto other = Polynomial({Simple({0.0, 2.0}, 1000.0, 10.0, 50.0)});
    t->SetPolynomial(other);
    EXPECT_NE(t->GetPolynomial(), other);
    // With G = 2w, time 65 gives 60 = 2w, so w = 30 and mass 900.
    EXPECT_NEAR(t->RawToMass(65.0), 900.0, 1e-6);
}

TEST(Heva2Transformator, DumpShowsPrefixBaseAndPolynomial)
{
    const auto t = Make(Identity());
    const std::string text = t->ToString();
    const std::string head = "CalibrationTransformatorHEVA2[ V1.0CHeva2CalibrationConstants\n\t";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\tCalibrationPolynomialHEVA2[ \n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "]\n");
}

TEST(Heva2Transformator, DataTextHoldsTwoCopiesOfTheSection)
{
    // Two parents, so the tail shows a parent count of 2.
    const auto t = Make(Polynomial({Simple({0.0, 1.0}, 1000.0, 10.0, 50.0), Simple({0.0, 1.0}, 2000.0, 14.0, 70.0)}));
    std::string text = "head ";
    t->SerializeDataToString(text);
    ASSERT_EQ(text.rfind("head ", 0), 0u);
    const std::string data = text.substr(5);
    // The data text is two identical halves, and the first half must open with the HEVA2 and TOF
    // prefixes.
    ASSERT_EQ(data.size() % 2, 0u);
    const std::string copy = data.substr(0, data.size() / 2);
    EXPECT_EQ(data.substr(data.size() / 2), copy);
    const std::string opening = "V1.0CHeva2CalibrationConstants V3.0CTOFCalibrationConstants ";
    EXPECT_EQ(copy.substr(0, opening.size()), opening) << copy;
    // Each polynomial appears as its prefix, its coefficient vector with count, its parent mass
    // and its argument range. The two parents follow their count 2, then come the global
    // polynomial and an empty VC0 vector. Later, two more sections match the first parent and the
    // global polynomial.
    const std::string tail =
        "2 V1.0CCalibPolynomial V1.0VectorDouble 2 0 1 1000 10 50 "
        "V1.0CCalibPolynomial V1.0VectorDouble 2 0 1 2000 14 70 "
        "V1.0CCalibPolynomial V1.0VectorDouble 2 0 1 1000 0 5000 "
        "V1.0VectorDouble 0 "
        "0 0 5 5 1000 "
        "V1.0CCalibPolynomial V1.0VectorDouble 2 0 1 1000 10 50 "
        "V1.0CCalibPolynomial V1.0VectorDouble 2 0 1 1000 0 5000 "
        "0 0 1 1 1 0 ";
    ASSERT_GT(copy.size(), tail.size());
    EXPECT_EQ(copy.substr(copy.size() - tail.size()), tail) << copy;

    std::string whole;
    t->SerializeToString(whole);
    // The full text opens with the calibrator prefix and 10, the value GetCalibrationStrategy
    // returns, and ends with the whole data text.
    EXPECT_EQ(whole.rfind("V3.0CCalibrator 10 ", 0), 0u) << whole;
    EXPECT_EQ(whole.substr(whole.size() - data.size()), data);

    // Constants that cannot write themselves: the error of the base's section, nothing appended.
    namespace fakes = kvra::calibration::testing;
    // A base built from test fakes cannot write a TOF section, so the call throws and the string
    // keeps only "head ".
    const auto foreign = std::make_shared<CalibrationTransformatorHEVA2>(
        Identity(), std::make_shared<fakes::SimpleTransformator>(std::make_shared<fakes::LinearFunctional>(0.0, 1.0),
                                                                 std::make_shared<fakes::LinearPhysical>(0.0, 1.0)));
    std::string untouched = "head ";
    EXPECT_THROW(foreign->SerializeDataToString(untouched), std::invalid_argument);
    EXPECT_EQ(untouched, "head ");
}

TEST(Heva2Transformator, BlockPlacesPolynomialSectionsAndVC0)
{
    // Global polynomial of 2 coefficients, parents of 4 and 5, two VC0 coefficients.
    auto polynomial = Polynomial(
        {Simple({0.0, 1.0, 0.0, 0.0}, 1000.0, 10.0, 50.0), Simple({0.0, 1.0, 0.0, 0.0, 0.0}, 2000.0, 12.0, 60.0)});
    polynomial->SetVC0Coefficients({5.0, 0.5});
    polynomial->SetMinIndex(3);
    polynomial->SetMaxIndex(900);
    polynomial->SetInterpolationMode(10);
    polynomial->SetHevaTime(6.5);
    const auto t = Make(polynomial);
    Printed([&] { t->SetCalibMode(1); });
    // The existing byte 0xAB stays in front, and the block is appended after it.
    std::vector<unsigned char> blob = {0xAB};
    t->SerializeToBlob(blob);
    const std::vector<unsigned char> block(blob.begin() + 1, blob.end());
    // The block holds 100 header bytes, then one section per polynomial of 32 bytes plus 8 per
    // coefficient: the global polynomial (2) and the parents (4 and 5). Then come 8 bytes for each
    // of the 2 VC0 values, 300 bytes in all.
    ASSERT_EQ(block.size(), 100u + (32u + 16u) + (32u + 32u) + (32u + 40u) + 16u);
    // 6.5 and 5 are the HEVA and correction times set above, and 1000 is the parent mass.
    EXPECT_EQ(kvra::calibration::testing::LittleEndianDoubles(block, 0, 8),
              (std::vector<double>{0.0, 1.0, 0.0, 1.0, 0.0, 1000.0, 6.5, CorrectionTime}));
    // Interpolation mode 10, calib mode 1 and the index range [3, 900] follow as 32-bit integers.
    // Byte 80 is 1, matching the ignore-bounds flag set by Polynomial.
    EXPECT_EQ(At<std::int32_t>(block, 64), 10);
    EXPECT_EQ(At<std::int32_t>(block, 68), 1);
    EXPECT_EQ(At<std::int32_t>(block, 72), 3);
    EXPECT_EQ(At<std::int32_t>(block, 76), 900);
    EXPECT_EQ(block[80], 1);
    EXPECT_EQ(At<std::uint16_t>(block, 84), 2u);
    EXPECT_EQ(At<std::uint16_t>(block, 86), 2u);
    EXPECT_EQ(At<std::uint32_t>(block, 88), 100u);
    // 148 is 100 + 48, where the first parent's section follows the 48-byte global section.
    EXPECT_EQ(At<std::uint32_t>(block, 92), 148u);
    EXPECT_EQ(At<std::uint32_t>(block, 96), 284u);
    // Global polynomial section at 100, the second parent's at 212, VC0 at 284.
    EXPECT_EQ(kvra::calibration::testing::LittleEndianDoubles(block, 100, 3), (std::vector<double>{1000.0, 0.0, 5000.0}));
    // Within a section, parent mass and range come first as three doubles. The coefficient count
    // sits at +26, and 32 at +28 is the offset at which the coefficients start.
    EXPECT_EQ(At<std::uint16_t>(block, 126), 2u);
    EXPECT_EQ(At<std::uint32_t>(block, 128), 32u);
    EXPECT_EQ(kvra::calibration::testing::LittleEndianDoubles(block, 132, 2), (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(kvra::calibration::testing::LittleEndianDoubles(block, 212, 3), (std::vector<double>{2000.0, 12.0, 60.0}));
    // The second parent's section at 212 repeats the layout, with count 5 at 238 and 32 at 240.
    EXPECT_EQ(At<std::uint16_t>(block, 238), 5u);
    EXPECT_EQ(At<std::uint32_t>(block, 240), 32u);
    EXPECT_EQ(kvra::calibration::testing::LittleEndianDoubles(block, 284, 2), (std::vector<double>{5.0, 0.5}));

    std::vector<unsigned char> twice;
    t->SerializeToBlob(twice);
    t->SerializeToBlob(twice);
    // Each call appends one whole block, so two calls give two identical 300-byte blocks.
    EXPECT_EQ(std::vector<unsigned char>(twice.begin(), twice.begin() + 300), block);
    EXPECT_EQ(std::vector<unsigned char>(twice.begin() + 300, twice.end()), block);
}

TEST(Heva2Transformator, BlockWithoutParentsOrVC0AndRefusedConstants)
{
    // A record with only a three-coefficient global polynomial takes 100 header bytes, one 32-byte
    // section and 24 bytes of coefficients. Both counts and the parent and VC0 offsets are 0.
    kvra::vlqlegacy::CALIBRATION::HEVA2CalibrationBlock record;
    record.globalPolynomial.coefficients = {0.0, 1.0, 0.0};
    std::vector<unsigned char> blob;
    kvra::vlqlegacy::CALIBRATION::CalibBlobWriteAccess access(blob);
    WriteHeva2CalibrationBlock(record, access);
    ASSERT_EQ(blob.size(), 132u + 8u * 3u);
    EXPECT_EQ(At<std::uint16_t>(blob, 84), 0u);
    EXPECT_EQ(At<std::uint16_t>(blob, 86), 0u);
    EXPECT_EQ(At<std::uint32_t>(blob, 88), 100u);
    EXPECT_EQ(At<std::uint32_t>(blob, 92), 0u);
    EXPECT_EQ(At<std::uint32_t>(blob, 96), 0u);
    EXPECT_EQ(At<std::uint16_t>(blob, 126), 3u);

    // A count beyond 16 bits is refused before anything is written.
    record.vc0.assign(70000, 1.0);
    std::vector<unsigned char> refused;
    kvra::vlqlegacy::CALIBRATION::CalibBlobWriteAccess refusedAccess(refused);
    // 70000 exceeds 65535, the largest value a 16-bit count can hold.
    EXPECT_THROW(WriteHeva2CalibrationBlock(record, refusedAccess), std::invalid_argument);
    EXPECT_TRUE(refused.empty());

    // Physical constants that are not TOF constants.
    namespace fakes = kvra::calibration::testing;
    const auto foreign = std::make_shared<CalibrationTransformatorHEVA2>(
        Identity(), std::make_shared<fakes::SimpleTransformator>(std::make_shared<fakes::LinearFunctional>(0.0, 1.0),
                                                                 std::make_shared<fakes::LinearPhysical>(0.0, 1.0)));
    // Physical constants that are not TOF constants fail with a message naming the expected type,
    // and the blob keeps its two bytes.
    std::vector<unsigned char> untouched = {1, 2};
    EXPECT_EQ(messageOf([&] { foreign->SerializeToBlob(untouched); }),
              "Physical constants not of type ICalibrationConstantsPhysicalTOF.");
    EXPECT_EQ(untouched, (std::vector<unsigned char>{1, 2}));
}

}  // namespace

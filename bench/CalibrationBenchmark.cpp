// Conversion speed of the TOF quadratic transformator: RawToMass of 10^6 flight times and IndexToMass over 10^6
// indices through the batch and range hosts, on 1, 2 and 4 threads, beside a plain loop of the same formula. The CPU
// column of the threaded benchmarks is the process's (every thread of a loop).
//
// Run: cmake -DMAROVEX_BUILD_BENCHMARKS=ON, then build/bench/calibration_benchmark.
// Hand-out: the threads of a loop take shares of the elements left divided by the threads, at least one (what the
// OpenMP guided schedule of minimum chunk one did while the loops ran on OpenMP). Figures of the OpenMP loops
// (RelWithDebInfo, 8-core machine, 2026-12, shared with other builds at a load average of about 24):
//   schedule dynamic,1: RawToMass 1 thread 9.4 ms, 4 threads 35.9 ms; plain loop 4.5 ms
//   schedule guided,1:  RawToMass 1 thread 4.1 ms, 4 threads 29.9 ms; IndexToMass 5.5 / 35.0 ms; plain loop 3.8 ms
// One thread stays within 2x of the plain loop only with the guided schedule (dynamic,1 pays one scheduling step
// per element). The 4-thread figures need an otherwise idle machine to mean anything; on the loaded machine the
// threads were starved. The loops' own threads against OpenMP's: see docs/performance.md ("The calibration's loops
// on threads of their own").

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calibration/TransformatorFactories.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2TemperatureCompensation.h"
#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/transformation/CalibrationTransformatorTOF.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA2.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA2.h"
#include "calibration/utilities/transformationfunctors/TransformationFunctors.h"

namespace {

using namespace kvra::calibration;

constexpr int kPoints = 1000000;
constexpr double kC0 = 10.0;
constexpr double kC1 = 4.0;
constexpr double kC2 = 0.5;
constexpr double kDelay = 10.0;
constexpr double kBase = 0.001;

std::shared_ptr<ICalibrationTransformator> Transformator()
{
    return std::make_shared<Transformation::CalibrationTransformatorTOFQuadratic>(
        std::make_shared<Constants::CalibrationConstantsFunctionalTOF1>(kC0, 1e12 / kC1, kC2),
        std::make_shared<Constants::CalibrationConstantsPhysicalTOF>(kDelay, kBase));
}

std::vector<double> Times()
{
    std::vector<double> times(kPoints);
    for (int i = 0; i < kPoints; ++i) times[static_cast<std::size_t>(i)] = kDelay + kBase * i;
    return times;
}

void UseThreads(const benchmark::State& state)
{
    Functors::SetThreadCount(static_cast<unsigned>(state.range(0)));
}

void BM_RawToMass(benchmark::State& state)
{
    UseThreads(state);
    const auto t = Transformator();
    const std::vector<double> times = Times();
    std::vector<double> masses;
    for (auto _ : state) {
        t->RawToMass(times, masses);
        benchmark::DoNotOptimize(masses.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_IndexToMass(benchmark::State& state)
{
    UseThreads(state);
    const auto t = Transformator();
    std::vector<double> masses;
    for (auto _ : state) {
        t->IndexToMass(0, kPoints - 1, masses);
        benchmark::DoNotOptimize(masses.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

/// The same root, written out in one plain loop.
void BM_PlainLoopRawToMass(benchmark::State& state)
{
    const std::vector<double> times = Times();
    std::vector<double> masses(times.size());
    const double b = std::sqrt(kC1);
    for (auto _ : state) {
        for (std::size_t i = 0; i < times.size(); ++i) {
            const double t = times[i];
            const double d = kC0 > t ? kC1 - ((t - kC0) * 4.0) * kC2 : kC1 - ((kC0 - t) * 4.0) * kC2;
            const double q = (std::sqrt(d) + b) * (-0.5);
            const double x = (kC0 - t) / q;
            masses[i] = x < 0.0 ? -(x * x) : x * x;
        }
        benchmark::DoNotOptimize(masses.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

/// HEVA2: a numeric inversion per element (quadratic time polynomial in sqrt(mass)), 10^5 consecutive flight times;
/// each thread starts from its previous result. 2026-12, load average about 24: 1 thread 160 ms real (35 ms CPU),
/// 4 threads 117 ms real.
void BM_Heva2RawToMass(benchmark::State& state)
{
    UseThreads(state);
    constexpr int points = 100000;
    auto polynomial = std::make_shared<Transformation::CalibrationPolynomialHEVA2>();
    polynomial->SetParentPolynomials(
        {std::make_shared<Transformation::CalibrationPolynomialSimple>(std::vector<double>{2.0, 0.9, 0.002}, 1000.0,
                                                                        10.0, 60.0)});
    polynomial->SetGlobalPolynomial(
        std::make_shared<Transformation::CalibrationPolynomialSimple>(std::vector<double>{0.0, 1.0}, 1000.0, 0.0, 5000.0));
    polynomial->SetMeasuredParentMass(1000.0);
    polynomial->SetIgnoreIndexBounds(true);
    const auto t = std::make_shared<Transformation::CalibrationTransformatorHEVA2>(polynomial, Transformator());
    std::vector<double> times(points);
    for (int i = 0; i < points; ++i) times[static_cast<std::size_t>(i)] = 12.0 + 0.0005 * i;
    std::vector<double> masses;
    for (auto _ : state) {
        t->RawToMass(times, masses);
        benchmark::DoNotOptimize(masses.data());
    }
    state.SetItemsProcessed(state.iterations() * points);
}

/// Reading stored calibration texts as a KORIN spectrum's parameters hold them: a TOF text (a QPX section with its
/// empty vector), temperature-compensated TOF2 constants (three vectors) and a PSD text (four vectors), each read
/// whole per iteration through the serialization factory.
void BM_ReadCalibrationTexts(benchmark::State& state)
{
    const auto factory = createCalibrationTransformatorFactory();
    const auto serialization = createCalibrationTransformatorFactorySerialization();
    const std::vector<ICalibrationTransformatorPtr> written = {
        factory->createTransformatorTof(10000.0, 1.0, 0.0, 1.25e6, 0.0),
        factory->createTransformatorTof2(
            std::make_shared<Constants::CalibrationConstantsFunctionalTOF2TemperatureCompensation>(
                10.0, 2.5e11, 1.0, 0.0, 0.0, std::vector<double>{20.0, 25.0}, std::vector<double>{1.0, 1.001}, 2),
            std::make_shared<Constants::CalibrationConstantsPhysicalTOF>(0.0, 1.0)),
        factory->createTransformatorPsd(250.0, 0.5, 1.25, 350000.0, 0.0, 0.0, 0.5, 1000.0, 1200.0, 10, 2000,
                                        {1.0, 2.0, 3.0}, {0.1, 0.2, 0.3})};
    std::vector<std::string> texts;
    for (const auto& t : written) {
        texts.emplace_back();
        serialization->SerializeToString(t, texts.back());
    }
    for (auto _ : state) {
        for (const std::string& text : texts) {
            benchmark::DoNotOptimize(serialization->DeserializeFromString(text));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

/// The threaded benchmarks: on 1, 2 and 4 threads, the process's CPU (every thread of a loop) beside the wall time.
void OnThreadCounts(benchmark::internal::Benchmark* threaded)
{
    threaded->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

BENCHMARK(BM_RawToMass)->Apply(OnThreadCounts);
BENCHMARK(BM_IndexToMass)->Apply(OnThreadCounts);
BENCHMARK(BM_PlainLoopRawToMass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Heva2RawToMass)->Apply(OnThreadCounts);
BENCHMARK(BM_ReadCalibrationTexts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

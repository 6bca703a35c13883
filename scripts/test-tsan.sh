#!/usr/bin/env bash
# Builds, with ThreadSanitizer, the tests whose code under test runs threads of its own, and runs them (in
# build-tsan/, or $TSAN_BUILD_DIR): a TQF reader following an acquisition that another thread writes
# (tqflib_live_reading_tests), the calibration's loop threads and the families converting on them
# (calibration_core_thread_tests), and the threads beside a conversion: the input's and the mzML document's digests,
# the mzML encode pool and the storing of a CSV set's files (marovex_core_thread_tests). Only those suites and the
# libraries they link are built (marovex_thread_tests in cmake/MarovexTargets.cmake), at -O0 with line tables:
# ThreadSanitizer watches every access the same, and the build takes a quarter less time than at -O1 while the
# suites run a few seconds longer. Warnings are errors. The suites run side by side; any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TSAN_BUILD_DIR:-$root/build-tsan}"
suites=(
  marovex/marovex_core_thread_tests
  calibration-core/calibration_core_thread_tests
  qado/tqflib/tqflib_live_reading_tests
)
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ]; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAROVEX_SANITIZE_THREAD=ON \
  -DMAROVEX_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG" \
  -DMAROVEX_BUILD_BENCHMARKS=OFF >/dev/null
targets=()
for suite in "${suites[@]}"; do targets+=(--target "$(basename "$suite")"); done
cmake --build "$build" --parallel "${TSAN_JOBS:-$(nproc)}" "${targets[@]}"

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
pids=()
for suite in "${suites[@]}"; do
  "$build/$suite" --gtest_brief=1 >"$build/$(basename "$suite").log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!suites[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  cat "$build/$(basename "${suites[$i]}").log"
  if [ "$status" -ne 0 ]; then
    echo "test-tsan: ${suites[$i]} failed (status $status)" >&2
    failed=1
  fi
done
exit "$failed"

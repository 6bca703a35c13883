#!/usr/bin/env bash
# Builds, with ThreadSanitizer, the container library's tests in which a reader follows an acquisition that
# another thread writes, and runs them (in build-tsan/, or $TSAN_BUILD_DIR). -O1 with line tables: what
# ThreadSanitizer's reports need, at two thirds of the compile time of the usual flags.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TSAN_BUILD_DIR:-$root/build-tsan}"
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ]; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAROVEX_SANITIZE_THREAD=ON \
  -DMAROVEX_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DMAROVEX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --parallel "${TSAN_JOBS:-$(nproc)}" --target tqflib_live_reading_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$build/qado/tqflib/tqflib_live_reading_tests" --gtest_brief=1

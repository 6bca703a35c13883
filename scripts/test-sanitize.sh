#!/usr/bin/env bash
# Builds the readers of binary and stored data with AddressSanitizer and UBSan and runs their tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SANITIZE_BUILD_DIR:-$root/build-sanitize}"
targets=(
  ztl_tests
  binaryio_tests
  qadodef_tests
  qadocontainer_tests
  qadoxml_tests
  plax_tests
  tqflib_tests
  qadotqf_tests
  calibration_core_tests
  qadokorin_tests
  korinio_tests
  qadozek_tests
  math_functions_tests
  qadohelper_tests
  logger_tests
)
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ]; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAROVEX_SANITIZE=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -R "^($(IFS='|'; echo "${targets[*]}"))$"

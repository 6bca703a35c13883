#!/usr/bin/env bash
# Runs the tests of the readers of binary and stored data, of the layer every input is opened through, and the
# program's runs that must end cleanly (marovex_program_tests), under AddressSanitizer and UBSan, in the instrumented
# clang build that the fuzz targets share (scripts/instrumented-build.sh; build-fuzz/ unless FUZZ_BUILD_DIR says).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/instrumented-build.sh
source "$root/scripts/instrumented-build.sh"
targets=(
  platform_tests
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
  marovex_program_tests
)
instrumented_build "$(nproc)" "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$(instrumented_build_dir)" --output-on-failure --parallel "$(nproc)" \
  -R "^($(IFS='|'; echo "${targets[*]}"))$"

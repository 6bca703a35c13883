# Sourced by scripts/test-sanitize.sh and scripts/fuzz.sh: the one clang build that serves both the sanitizer
# suites and the fuzz targets. Every library is compiled once with -fsanitize=fuzzer-no-link,address,undefined
# (UBSan without recovery, -O1 with line tables), the suites link them with gtest, the fuzz targets with libFuzzer.
# Warnings are errors, as in every build of the project's scripts. It links with lld where that is installed
# (scripts/install-deps.sh installs it): its sanitizer and libFuzzer runtimes make every link large, and the system's
# default linker takes three times as long over them.
#
#   instrumented_build_dir              the build folder: $FUZZ_BUILD_DIR (or $SANITIZE_BUILD_DIR), else build-fuzz
#   instrumented_build JOBS TARGET...   configures the folder when needed and builds the targets

instrumented_build_dir() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  echo "${FUZZ_BUILD_DIR:-${SANITIZE_BUILD_DIR:-$root/build-fuzz}}"
}

instrumented_build() {
  local jobs="$1"
  shift
  local root build generator=()
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  build="$(instrumented_build_dir)"
  local linker=()
  if command -v ld.lld >/dev/null 2>&1; then
    linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
            -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
  fi
  if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ]; then generator=(-G Ninja); fi
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DMAROVEX_FUZZ=ON -DMAROVEX_BUILD_TESTS=ON -DMAROVEX_BUILD_BENCHMARKS=OFF -DMAROVEX_WARNINGS_AS_ERRORS=ON \
    "${linker[@]}" >/dev/null
  cmake --build "$build" --parallel "$jobs" --target "$@"
}

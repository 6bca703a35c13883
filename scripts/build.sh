#!/usr/bin/env bash
# Configures and builds the project into ./build (or $BUILD_DIR).
#   scripts/build.sh [--target NAME]... [configuration arguments]
# Without --target everything is built (libraries, the program, the tests, the sample writers and the benchmarks);
# with it only the named targets and what they need. The other arguments go to the configuration. Warnings are
# errors in this build (MAROVEX_WARNINGS_AS_ERRORS), as in every build of the project's scripts and CI.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
targets=()
configure=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target)
      [ $# -ge 2 ] || { echo "build.sh: --target needs a name" >&2; exit 2; }
      targets+=(--target "$2")
      shift 2 ;;
    *)
      configure+=("$1")
      shift ;;
  esac
done
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ -f "$build/CMakeCache.txt" ]; then
  # Re-run configuration so that library folders added since the last build join it.
  cmake -S "$root" -B "$build" -DMAROVEX_WARNINGS_AS_ERRORS=ON "${configure[@]}" >/dev/null
else
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAROVEX_WARNINGS_AS_ERRORS=ON \
    "${configure[@]}"
fi
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"

#!/usr/bin/env bash
# Builds the converter, the sample writers and the end-to-end benchmark, then prints the table of whole
# conversions of generated TQF, ZEK and KORIN analyses beside their floors, the raw read of the files among them,
# and the peak memory of short and long runs (docs/performance.md). Arguments go to the benchmark, e.g.
#   bash scripts/bench.sh --scale 10 --repeat 3 --shape line --cpus 5-7
#   bash scripts/bench.sh --repeat 1 --shape memory --cpus 5-7
#   bash scripts/bench.sh --shape line --modes 4 --dir /dev/shm/e2e --disk /tmp/disk --before OTHER/marovex
#   bash scripts/bench.sh --shape zek --scale 66 --modes 4 --cpus 6 --disk /tmp/disk --pending 0 --open-files 18,1024
#   bash scripts/bench.sh --shape left-out-10k --repeat 3 --cpus 4-7 --before OTHER/marovex
# (without arguments: every shape at its full size, five runs each; --dir puts the analyses and outputs elsewhere
# than the temporary directory, --disk writes the outputs once more into a folder on a disk, --before runs a
# second program beside this one in every round).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAROVEX_WARNINGS_AS_ERRORS=ON >/dev/null
fi
cmake --build "$build" --parallel 4 --target marovex marovex_e2e_bench >/dev/null
"$build/bench/marovex_e2e_bench" "$@"

#!/usr/bin/env bash
# Coverage-guided fuzzing of the readers of outside input with clang's libFuzzer (docs/fuzzing.md).
#
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options]   one target, e.g. scripts/fuzz.sh qadodef_records 60
#   scripts/fuzz.sh all SECONDS [libFuzzer options]      every target, FUZZ_PARALLEL of them at a time
#   scripts/fuzz.sh build                                only build the targets
#   scripts/fuzz.sh list                                 names of the targets
#   scripts/fuzz.sh seeds                                rewrite fuzz/corpus from the project's writers (g++ build)
#
# The targets are built with clang, -fsanitize=fuzzer,address,undefined, in $FUZZ_BUILD_DIR (build-fuzz), apart from
# the g++ build; the sanitizer suites (scripts/test-sanitize.sh) share that build and its libraries. New inputs found by a run go to $FUZZ_BUILD_DIR/corpus/<target>; the committed corpus is only read.
# A finding is saved under $FUZZ_BUILD_DIR/findings/<target>/ and fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/instrumented-build.sh
source "$root/scripts/instrumented-build.sh"
build="$(instrumented_build_dir)"
jobs="${FUZZ_JOBS:-$(nproc)}"
parallel="${FUZZ_PARALLEL:-$(nproc)}"
# Targets of file readers write each input to a scratch file: keep those in memory when the machine allows.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

usage() {
  sed -n '4,8p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

targets() {
  sed -n 's/^marovex_fuzz_target(\([A-Za-z0-9_]*\).*/\1/p' "$root/fuzz/CMakeLists.txt"
}

build_targets() {
  instrumented_build "$jobs" marovex_fuzz_all
}

# run_target NAME SECONDS [options]: one libFuzzer run; prints one summary line, returns its status.
run_target() {
  local name="$1" seconds="$2"
  shift 2
  local exe="$build/fuzz/fuzz_$name"
  [ -x "$exe" ] || { echo "fuzz: no target '$name' (scripts/fuzz.sh list)" >&2; return 2; }
  local work="$build/corpus/$name" findings="$build/findings/$name" log="$build/logs/$name.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  local inputs=("$root/fuzz/corpus/$name")
  [ -d "$root/fuzz/regressions/$name" ] && inputs+=("$root/fuzz/regressions/$name")
  local options=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
                 -close_fd_mask=1 -artifact_prefix="$findings/")
  [ -f "$root/fuzz/dict/$name.dict" ] && options+=(-dict="$root/fuzz/dict/$name.dict")
  local status=0
  ( cd "$findings" && ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
      "$exe" "${options[@]}" "$@" "$work" "${inputs[@]}" ) >"$log" 2>&1 || status=$?
  local execs coverage
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  coverage="$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)"
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $name ok: ${execs:-0} executions, ${coverage:-no coverage line}"
  else
    echo "fuzz: $name FAILED (status $status) after ${execs:-?} executions; log $log" >&2
    grep -E '^==[0-9]+==ERROR|SUMMARY|runtime error|Test unit written to' "$log" | head -8 >&2 || true
    echo "fuzz: reproduce with $exe <input>; commit the input under fuzz/regressions/$name/ with the fix" >&2
  fi
  return "$status"
}

[ $# -ge 1 ] || usage
case "$1" in
  list) targets; exit 0 ;;
  build) build_targets; exit 0 ;;
  seeds)
    gbuild="${BUILD_DIR:-$root/build}"
    "$root/scripts/build.sh" >/dev/null
    for suite in $(sed -n 's/^marovex_fuzz_target([A-Za-z0-9_]* TESTS \([A-Za-z0-9_]*\).*/\1/p' "$root/fuzz/CMakeLists.txt" | sort -u); do
      exe="$(find "$gbuild" -name "$suite" -type f -perm -u+x | head -1)"
      MAROVEX_FUZZ_WRITE_SEEDS="$root/fuzz/corpus" "$exe" --gtest_filter='FuzzReplay.Seeds*' --gtest_brief=1
    done
    exit 0 ;;
esac

[ $# -ge 2 ] || usage
what="$1" seconds="$2"
shift 2
build_targets
if [ "$what" != all ]; then
  run_target "$what" "$seconds" "$@"
  exit $?
fi

failed=0
pids=()
names=()
for name in $(targets); do
  run_target "$name" "$seconds" "$@" &
  pids+=($!)
  names+=("$name")
  if [ "${#pids[@]}" -ge "$parallel" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: at least one target found a fault" >&2
fi
exit "$failed"

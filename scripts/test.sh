#!/usr/bin/env bash
# Builds the project and runs every test; arguments go to the first configuration (scripts/build.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" "$@"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"

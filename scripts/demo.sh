#!/usr/bin/env bash
# Installs what is needed, builds the project and runs the converter.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
# Without an analysis the program prints its banner and current settings and exits with 255.
status=0
"$build/marovex/marovex" || status=$?
echo "marovex exited with status $status"
[ "$status" -eq 255 ]

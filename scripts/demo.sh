#!/usr/bin/env bash
# Installs what is needed, builds the project and runs the converter.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
"$build/marovex/marovex"

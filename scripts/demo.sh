#!/usr/bin/env bash
# Installs what is needed, builds the project and runs the converter.
# With a directory argument DIR it also writes the test builder's sample ZEK analysis into DIR/zek and
# converts it there into mzXML, mzData and mzML (-mode 100; line spectra), checking them against their schemas.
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

if [ $# -ge 1 ]; then
  zek="$1/zek"
  # Only a folder that an earlier demo made is replaced; anything else under that name is left alone.
  if [ -e "$zek" ] && [ ! -f "$zek/.marovex-demo" ]; then
    echo "$zek exists and was not made by this demo; choose another directory" >&2
    exit 1
  fi
  rm -rf "$zek"
  "$build/plax/testing/zek_sample_writer" "$zek"
  touch "$zek/.marovex-demo"
  "$build/marovex/marovex" -a "$zek/analysis.zek" -mode 100
  schemas=/usr/share/openms/SCHEMAS
  for pair in "mzXML mzXML_2_1.xsd" "mzData mzData_1_05.xsd" "mzML mzML_1_10.xsd"; do
    set -- $pair
    file="$zek/sample.$1"
    [ -f "$file" ] || { echo "missing $file"; exit 1; }
    if [ -f "$schemas/$2" ] && command -v xmllint >/dev/null 2>&1; then
      xmllint --noout --schema "$schemas/$2" "$file"
    fi
  done
fi

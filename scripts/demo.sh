#!/usr/bin/env bash
# Installs what is needed, builds the project and runs the converter.
# With a directory argument DIR it also writes the test builder's sample ZEK analysis into DIR/zek and
# converts it there into mzXML, mzData and mzML (-mode 100; line spectra), and a sample KORIN file set into DIR/korin
# (converted there; profile spectra), checking every output against its schema.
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
  schemas=/usr/share/openms/SCHEMAS
  # Prepares DIR/<family> for a sample: only a folder that an earlier demo made is replaced (checked below for
  # every family before anything is written); anything else under that name is left alone.
  fresh_folder() {
    rm -rf "$1"
    mkdir -p "$1"
    touch "$1/.marovex-demo"
  }
  # Checks that <stem>.mzXML, .mzData and .mzML exist and pass their schemas.
  check_outputs() {
    for pair in "mzXML mzXML_2_1.xsd" "mzData mzData_1_05.xsd" "mzML mzML_1_10.xsd"; do
      set -- "$1" $pair
      file="$1.$2"
      [ -f "$file" ] || { echo "missing $file"; exit 1; }
      if [ -f "$schemas/$3" ] && command -v xmllint >/dev/null 2>&1; then
        xmllint --noout --schema "$schemas/$3" "$file"
      fi
    done
  }

  # Every family's folder is checked before anything is written.
  for family in zek korin; do
    if [ -e "$1/$family" ] && [ ! -f "$1/$family/.marovex-demo" ]; then
      echo "$1/$family exists and was not made by this demo; choose another directory" >&2
      exit 1
    fi
  done

  zek="$1/zek"
  fresh_folder "$zek"
  "$build/plax/testing/zek_sample_writer" "$zek"
  "$build/marovex/marovex" -a "$zek/analysis.zek" -mode 100
  check_outputs "$zek/sample"

  # KORIN: a file set of TOF profile spectra written with the output layer, opened from its first spectrum.
  korin="$1/korin"
  fresh_folder "$korin"
  "$build/qado/qadokorin/testing/korin_sample_writer" "$korin"
  "$build/marovex/marovex" -a "$korin/run/1" -mode 100 -raw 1
  check_outputs "$korin/run/1/Analysis"
fi

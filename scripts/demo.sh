#!/usr/bin/env bash
# Installs what is needed (scripts/install-deps.sh: the Debian packages and the machine settings store), builds
# the program and runs it without arguments: it prints its banner and the settings stored for the user.
# With a directory argument DIR it also writes the test builder's sample ZEK analysis into DIR/zek and
# converts it there into mzXML, mzData and mzML (-mode 100; line spectra), and a sample KORIN file set into DIR/korin
# (converted there; profile spectra), and a sample TQF analysis of MS1 and MS2 spectra into DIR/tqf (converted there
# with -mode 100 and into profile mzML with -mode 2 -raw 1), checking every output against its schema.
# Only the program is built (and, with DIR, the three sample writers), not the tests or the benchmarks.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
targets=(--target marovex)
if [ $# -ge 1 ]; then
  targets+=(--target zek_sample_writer --target korin_sample_writer --target tqf_sample_writer)
fi
bash "$root/scripts/build.sh" "${targets[@]}"
echo "The program is $build/marovex/marovex (README.md says how to install it)."
# Without an analysis the program prints its banner and the settings stored for the user, and exits with 255.
# Until conversions have stored them, the banner says in the program's words which one it misses.
status=0
banner="$("$build/marovex/marovex")" || status=$?
echo "$banner"
echo "marovex exited with status $status"
[ "$status" -eq 255 ]
if grep -q "Error Reading Registry Settings" <<<"$banner"; then
  echo "(Not every setting is stored for this user yet: conversions store them with their defaults;" \
    "see README.md, \"Quick start\".)"
fi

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
  for family in zek korin tqf; do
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

  # TQF: MS1 and MS2 spectra written by the container library's writer, each calibrated by a time-of-flight
  # transformator stored through the serialization factory the program registers at start-up.
  tqf="$1/tqf"
  fresh_folder "$tqf"
  tqf_spectra=300
  "$build/qado/qadotqf/testing/tqf_sample_writer" "$tqf" "$tqf_spectra"
  "$build/marovex/marovex" -a "$tqf/analysis.tqf" -mode 100
  check_outputs "$tqf/Analysis"
  grep -q "scanCount=\"$tqf_spectra\"" "$tqf/Analysis.mzXML" || { echo "$tqf/Analysis.mzXML lacks spectra"; exit 1; }
  "$build/marovex/marovex" -a "$tqf/analysis.tqf" -mode 2 -raw 1 -o "$tqf/profiles.mzML"
  [ -f "$tqf/profiles.mzML" ] || { echo "missing $tqf/profiles.mzML"; exit 1; }
  if [ -f "$schemas/mzML_1_10.xsd" ] && command -v xmllint >/dev/null 2>&1; then
    xmllint --noout --schema "$schemas/mzML_1_10.xsd" "$tqf/profiles.mzML"
  fi
fi

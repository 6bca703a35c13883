#!/usr/bin/env bash
# Writes the machine-wide settings an installation provides: the directories of the controlled
# vocabularies that the mzML export reads. Existing settings are kept. Safe to run again.
set -euo pipefail

store="${MAROVEX_REGISTRY_MACHINE:-/etc/marovex/registry-machine.ini}"
cv_dir="${MAROVEX_CV_DIR:-/usr/share/openms/CV}"
section='[SOFTWARE\Tarvel Fennorak\Marovex\CV]'

SUDO=""
if [ ! -w "$(dirname "$store")" ] && [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ -f "$store" ] && grep -qiF -- "$section" "$store"; then
  exit 0
fi

$SUDO mkdir -p "$(dirname "$store")"
tmp="$(mktemp)"
trap 'rm -f "$tmp"' EXIT
if [ -f "$store" ]; then
  cat "$store" > "$tmp"
else
  echo '; Marovex machine settings' > "$tmp"
fi
printf '%s\nMS=sz:%s\nUO=sz:%s\n' "$section" "$cv_dir" "$cv_dir" >> "$tmp"
$SUDO install -m 0644 "$tmp" "$store.new"
$SUDO mv -f "$store.new" "$store"

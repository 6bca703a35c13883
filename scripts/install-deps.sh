#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Safe to run again.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config
  libboost-all-dev libcrypto++-dev zlib1g-dev libdeflate-dev libvigraimpex-dev libutfcpp-dev
  liblapack-dev libpugixml-dev uuid-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-utils openms-common
  clang libfuzzer-14-dev lld
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Machine-wide settings an installation provides (vocabulary directories of the mzML export).
bash "$(dirname "$0")/install-settings.sh"

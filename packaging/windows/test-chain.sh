#!/usr/bin/env bash
# Tests the Windows chain end to end: builds (or finds) the libraries of deps.sh, builds the
# probe (probe/) with its toolchain file against them, and runs the probe's tests with ctest,
# under Wine through the toolchain's emulator:
#   packaging/windows/test-chain.sh [BUILD_DIR]    (default: build-windows-probe)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../../build-windows-probe}
prefix=$("$here/deps.sh")

# What the tests need beyond the build: the font the probe subsets, and a screen to show on.
missing=()
for p in fonts-ipaexfont-gothic xvfb x11-apps netpbm; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

cmake -S "$here/probe" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

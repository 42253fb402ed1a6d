#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Morvane need, if missing,
# and any further packages named as arguments.
#   scripts/install-deps.sh [PACKAGE...]
set -euo pipefail
packages=("$@"
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libicu-dev libgtest-dev libjpeg-dev libpoppler-qt6-dev libdeflate-dev zlib1g-dev
  libharfbuzz-dev  # its subsetter cuts the fonts that copies embed on request
  fonts-ipaexfont-gothic fonts-liberation2  # the fonts embedded: label, page numbers
  librsvg2-bin  # renders the icon's PNG sizes
  ca-certificates patch  # qpdf's source, fetched through apt and patched (cmake/qpdf.cmake)
  qpdf poppler-utils poppler-data fonts-noto-cjk
  faketime  # pins the clock where two runs' copies are compared byte for byte
  xvfb xauth xdotool x11-utils
  desktop-file-utils man-db locales dpkg-dev file libglib2.0-bin python3-xlib xdg-utils
  qt6-translations-l10n  # Qt's own dialogs in Japanese
  python3-debian lintian  # the .deb read as Debian reads it
  mupdf-tools time  # the benchmark's peer and its memory meter
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

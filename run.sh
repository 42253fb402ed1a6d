#!/usr/bin/env bash
# Installs what is missing, builds, and starts Morvane in FOLDER (default: the current folder).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=$(cd "${1:-.}" && pwd)
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$here/build"
cd "$folder"
exec "$here/build/morvane"

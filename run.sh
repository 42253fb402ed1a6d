#!/usr/bin/env bash
# Installs what is missing, builds, and starts Morvane in FOLDER (default: the current folder).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=$(cd "${1:-.}" && pwd)
"$here/scripts/install-deps.sh"
# The same build folder and type as ./test.sh and bench/run.sh, so one command never rebuilds
# what another has built; only the program is built here.
cmake -S "$here" -B "$here/build" -G Ninja > /dev/null
cmake --build "$here/build" --target morvane
cd "$folder"
exec "$here/build/morvane"

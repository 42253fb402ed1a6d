#!/usr/bin/env bash
# The window's run as a user sees it: the real program started in FOLDER, in the X server of
# $DISPLAY, is given the page-number pattern "#/#" and pressed on 実行; prints the milliseconds
# from the press to the closing line, and the program's peak resident memory in KiB by then, on
# its standard output. The window is closed afterwards.
# Usage: bench/window_run.sh PROGRAM FOLDER
set -euo pipefail
program=$(realpath "$1")
folder=$2
here=$(cd "$(dirname "$0")/.." && pwd)
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT

# Each line the program prints, led by the moment it arrived ($EPOCHREALTIME spawns nothing).
(cd "$folder" && QT_QPA_PLATFORM=xcb exec "$program") |
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done > "$lines" &
reader=$!
pid=
for _ in $(seq 100); do
  pid=$(pgrep -n -f "^$program\$" || true)
  [ -n "$pid" ] && break
  sleep 0.05
done
[ -n "$pid" ] || { echo "the program did not start" >&2; exit 1; }
wid=$(timeout 30 xdotool search --sync --pid "$pid" --name "^Morvane$" | head -1)
sleep 1  # the window has drawn itself and waits
# The pattern's drop-down lies at (110, 210): its list opens on a click, "#/#" is the second.
xdotool mousemove --window "$wid" 150 220 click 1
sleep 0.3
xdotool key Down Return
sleep 0.3

# 実行 lies at (30, 420) in the window; a press there starts the run. The moment of the press is
# the presser's own, taken once it is connected and ready.
pressed=$("$here/bench/press.py" "$wid" 45 432)
for _ in $(seq 60000); do
  grep -q "完了" "$lines" && break
  kill -0 "$pid" 2> /dev/null || { echo "the program ended before its closing line" >&2; exit 1; }
  sleep 0.01
done
closing=$(grep "完了" "$lines" | head -1 | cut -d' ' -f1)
peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
"$here/tests/close_window.py" "$wid"
wait "$reader"
awk -v a="$pressed" -v b="$closing" -v peak="$peak" 'BEGIN { printf "%d %d\n", (b - a) * 1000, peak }'

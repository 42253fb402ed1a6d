#!/usr/bin/env bash
# Shows the probe's window with Qt's `windows` platform under Wine on an Xvfb of its own, takes a
# screenshot of the whole screen into OUT.png, and checks that the probe passed and that the
# screen shows more than a bare background:
#   xvfb-shot.sh WINE_ENV PROBE_EXE FONT OUT.png
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 WINE_ENV PROBE_EXE FONT OUT.png" >&2; exit 2; }
wine_env=$1 probe=$2 font=$3 out=$4
tmp=$(mktemp -d)
xvfb="" probe_pid=""
cleanup() {
  [ -z "$probe_pid" ] || kill "$probe_pid" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# Xvfb picks a free display and tells its number on the descriptor given.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(cat "$tmp/display")

# The Windows path of the file the probe writes once its window is up.
shown_unix=$tmp/shown
shown="Z:${shown_unix//\//\\}"
"$wine_env" run "$probe" "$font" --shown "$shown" --hold 3000 >"$tmp/probe.out" 2>&1 &
probe_pid=$!
for _ in $(seq 600); do
  [ -e "$shown_unix" ] && break
  kill -0 "$probe_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -e "$shown_unix" ]; then
  echo "the probe's window did not show:" >&2; cat "$tmp/probe.out" >&2; exit 1
fi
sleep 0.5  # the window's first paint reaches the X server
xwd -root -silent | xwdtopnm 2>/dev/null >"$tmp/screen.ppm"
pnmtopng "$tmp/screen.ppm" >"$out"
status=0
wait "$probe_pid" || status=$?
probe_pid=""
cat "$tmp/probe.out"
[ "$status" = 0 ] || { echo "the probe exited with $status" >&2; exit 1; }
# A bare Xvfb is one colour; a window with a button and an antialiased label is many.
colours=$(ppmhist -noheader "$tmp/screen.ppm" | wc -l)
echo "screenshot $out: $colours colours"
[ "$colours" -ge 16 ] || { echo "the screenshot shows no window" >&2; exit 1; }

#!/usr/bin/env bash
# The real program in a real X server: a pointer press on 実行 stamps the folder's PDF; a second
# press while a run works starts nothing; closing the window mid-run stops the run, leaves only
# sources and finished copies, and the program exits.
set -euo pipefail
bin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A one-page source; qpdf writes the cross-reference table for us.
printf '%s\n' '%PDF-1.4' '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
  '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj' \
  '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> endobj' \
  'trailer << /Root 1 0 R >>' '%%EOF' > raw.txt
mkdir small big
qpdf raw.txt small/a.pdf 2>/dev/null || test -f small/a.pdf
rm raw.txt
# Three slow sources: that page 6,000 times each.
qpdf --empty --pages small/a.pdf "$(printf '1,%.0s' $(seq 5999))1" -- big/p.pdf
cp big/p.pdf big/q.pdf
cp big/p.pdf big/r.pdf

export BIN="$bin" CLOSE="$here/close_window.py"
xvfb-run -a -s "-screen 0 640x600x24" bash -c '
  set -euo pipefail
  start() {  # in folder $1
    (cd "$1" && QT_QPA_PLATFORM=xcb exec "$BIN" > stdout.txt 2> stderr.txt) &
    pid=$!
    wid=$(timeout 30 xdotool search --sync --pid "$pid" --name "^Morvane$" | head -1)
    sleep 1
  }
  wait_for_line() {  # $1 in stdout of folder $2
    for _ in $(seq 1200); do grep -q "$1" "$2/stdout.txt" && return; sleep 0.1; done
    echo "never printed: $1"; exit 1
  }
  close_and_wait() {
    "$CLOSE" "$wid"
    for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then echo "still running after its window closed"; exit 1; fi
    wait "$pid"
  }
  press() { xdotool mousemove --window "$wid" 45 432 mousedown 1; }
  release() { xdotool mouseup 1; }

  # Press without releasing: the run starts on the press.
  start small
  press
  wait_for_line "完了" small
  release
  close_and_wait

  # A second press while the run works starts nothing, then or later.
  start big
  press; release
  wait_for_line "を読み込んでいます" big
  press; release
  wait_for_line "完了" big
  close_and_wait
  if [ "$(grep -c "を読み込んでいます" big/stdout.txt)" -ne 3 ] || ls big | grep -q _pg_pg ||
     grep -q "中止" big/stderr.txt; then
    echo "a press during the run started a run:"; ls big; cat big/stdout.txt big/stderr.txt; exit 1
  fi

  # Closing the window while a copy is written ends the run there.
  rm big/*_pg.pdf big/stdout.txt big/stderr.txt
  start big
  press; release
  wait_for_line "を読み込んでいます" big
  close_and_wait
'

expected=$'a.pdfを読み込んでいます.\na_pg.pdfにページ番号を追加しました.\nページ番号の追加が完了しました.'
if [ "$(cat small/stdout.txt)" != "$expected" ]; then
  echo "unexpected standard output:"; cat small/stdout.txt; echo "standard error:"; cat small/stderr.txt
  exit 1
fi
qpdf --check small/a_pg.pdf > /dev/null
pdftotext small/a_pg.pdf - | grep -qx 1

# The stopped run: every reading line but the last is followed by its copy's line; the copies
# announced are complete, the file being read when the window closed has none, nothing else is
# left, and no closing line was printed.
cd big
grep -qx "中止しました." stderr.txt || { echo "no stop reported:"; cat stderr.txt; exit 1; }
if grep -q "完了" stdout.txt; then echo "the run was not stopped:"; cat stdout.txt; exit 1; fi
mapfile -t read_names < <(sed -n 's/を読み込んでいます\.$//p' stdout.txt)
last=${read_names[-1]}
for name in "${read_names[@]}"; do
  copy=${name%.pdf}_pg.pdf
  if [ "$name" = "$last" ]; then
    [ ! -e "$copy" ] || { echo "$copy was written after the window closed"; exit 1; }
  else
    grep -qx "${copy}にページ番号を追加しました." stdout.txt
    qpdf --check "$copy" > /dev/null
  fi
done
left=$(ls -A | grep -vxE 'p\.pdf|q\.pdf|r\.pdf|stdout\.txt|stderr\.txt|[pqr]_pg\.pdf' || true)
[ -z "$left" ] || { echo "left behind: $left"; exit 1; }
[ "$(ls -A | grep -c '_pg\.pdf$' || true)" -eq $((${#read_names[@]} - 1)) ]
echo "smoke test passed: the window stamped a.pdf, refused a second run and stopped when closed"

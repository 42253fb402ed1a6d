#!/usr/bin/env bash
# The real program in a real X server: a pointer press on 実行 stamps the folder's PDF; a second
# press while a run works starts nothing; Esc stops a run and the window stays; closing the window
# mid-run stops the run, leaves only sources and finished copies, and the program exits. Ctrl+O,
# a folder typed into the chooser and Enter make the next press stamp that folder. Ctrl+P, typed
# on the keyboard, opens the preview beside the settings; the page shown follows what is typed and ticked, Ctrl+P closes
# it, and the folder is left as it was. With the label ticked, Alt+F, Alt+T and Alt+1 in the panel
# stamp a bundle.
# MORVANE_SCREENSHOTS, set to a folder, keeps the preview's screenshots there.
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
mkdir small big look bundle start chosen
qpdf raw.txt small/a.pdf 2>/dev/null || test -f small/a.pdf
rm raw.txt
cp small/a.pdf look/a.pdf
cp small/a.pdf start/s.pdf
cp small/a.pdf chosen/c.pdf
# A bundle whose natural order (a1, a2, a10) is not its code point order.
qpdf --empty --pages small/a.pdf 1,1 -- bundle/a1.pdf
qpdf --empty --pages small/a.pdf 1,1,1 -- bundle/a2.pdf
cp small/a.pdf bundle/a10.pdf
pdfs_in_look() { (cd look && ls -A -- *.pdf && stat -c '%n %s %Y %Z' -- *.pdf && md5sum -- *.pdf); }
look_before=$(pdfs_in_look)
# Three slow sources: that page 30,000 times each. A run over them lasts some seconds, so a press,
# Esc or a close sent while it works reaches it before its end on a loaded machine too.
qpdf --empty --pages small/a.pdf "$(printf '1,%.0s' $(seq 5999))1" -- big/six.pdf
qpdf --empty --pages big/six.pdf big/six.pdf big/six.pdf big/six.pdf big/six.pdf -- big/p.pdf
rm big/six.pdf
cp big/p.pdf big/q.pdf
cp big/p.pdf big/r.pdf

# The program keeps its presets in the user's configuration: here, a folder of the test's own.
export XDG_CONFIG_HOME="$work/config"
export BIN="$bin" CLOSE="$here/close_window.py" GRAB="$here/grab_window.py"
export SHOTS=${MORVANE_SCREENSHOTS:-}
xvfb-run -a -s "-screen 0 640x800x24" bash -c '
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
  ctrl_p() { xdotool windowfocus --sync "$wid" key ctrl+p; }
  shot() { if [ -n "$SHOTS" ]; then "$GRAB" "$wid" png "$SHOTS/$1.png"; fi; }
  wait_for_size() {  # $1 as WIDTHxHEIGHT, or WIDTHx for the width alone
    for _ in $(seq 100); do [[ "$("$GRAB" "$wid" size)" == "$1"* ]] && return; sleep 0.1; done
    echo "the window is $("$GRAB" "$wid" size), not $1"; exit 1
  }
  ink() { "$GRAB" "$wid" ink "$1" "$2"; }  # at x, y mm of the page shown
  inked() { awk -v v="$(ink "$1" "$2")" "BEGIN { exit !(v > 0.03) }"; }
  blank() { awk -v v="$(ink "$1" "$2")" "BEGIN { exit !(v >= 0 && v < 0.005) }"; }
  wait_for_ink() {  # at x, y mm, for what
    for _ in $(seq 100); do inked "$1" "$2" && return; sleep 0.1; done
    echo "the preview shows no $3 at $1, $2 mm ($(ink "$1" "$2"))"; shot failed; exit 1
  }

  # The preview: it opens beside the settings with the page number at 105 mm; typing 20 over
  # 105 in the numbers x field moves it; ticking the label box shows the label; it closes.
  start look
  closed=$("$GRAB" "$wid" size)  # 260x470, or wider where the font needs it
  ctrl_p
  wait_for_size "$(( ${closed%x*} + 320 ))x"  # and taller by the options of the panel
  wait_for_ink 105 10 "page number"
  blank 20 10 || { echo "ink at 20 mm before it was typed"; exit 1; }
  blank 170 280 || { echo "a label before its box was ticked"; exit 1; }
  shot "preview opened"
  xdotool mousemove --window "$wid" 150 312 click --repeat 3 1 type 20
  wait_for_ink 20 10 "page number"
  blank 105 10 || { echo "the page number stayed at 105 mm"; exit 1; }
  shot "preview number at 20 mm"
  xdotool mousemove --window "$wid" 20 402 click 1
  wait_for_ink 170 280 "label"
  shot "preview with the label"
  ctrl_p
  wait_for_size "$closed"
  shot "preview closed"
  close_and_wait

  # A bundle: Ctrl+P, the label box ticked, Alt+F and Alt+T and 実行 count the label up from file
  # to file and run the page numbers on, in natural name order; Alt+1 and 実行 again leave the
  # label on first pages only, and the first run'"'"'s copies out of the bundle.
  reads() {  # what pdftotext reads on page $2 of the copy of $1
    pdftotext -f "$2" -l "$2" "bundle/$1_int_pg.pdf" - | tr -s " \n\f" " " | sed "s/ *$//"
  }
  expect_copy() {  # copy of $1: each further argument what one page reads, in order
    local stem=$1 page=0 got; shift
    [ "$(qpdf --show-npages "bundle/${stem}_int_pg.pdf")" = $# ] || { echo "${stem}: not $# pages"; exit 1; }
    for want in "$@"; do
      page=$((page + 1)); got=$(reads "$stem" "$page")
      [ "$got" = "$want" ] || { echo "${stem} page ${page} reads \"${got}\", not \"${want}\""; exit 1; }
    done
  }
  finished_runs() { grep -c "完了" bundle/stdout.txt || true; }
  start bundle
  closed=$("$GRAB" "$wid" size)
  ctrl_p
  wait_for_size "$(( ${closed%x*} + 320 ))x"
  # The label box first: counting waits for it.
  xdotool mousemove --window "$wid" 20 402 click 1
  sleep 0.5
  xdotool windowfocus --sync "$wid" key alt+f alt+t
  sleep 1
  shot "bundle listed"
  press; release
  for _ in $(seq 600); do [ "$(finished_runs)" -ge 1 ] && break; sleep 0.1; done
  expect_copy a1 "添付資料-1 1" "添付資料-1 2"
  expect_copy a2 "添付資料-2 3" "添付資料-2 4" "添付資料-2 5"
  expect_copy a10 "添付資料-3 6"
  xdotool windowfocus --sync "$wid" key alt+1
  sleep 1
  press; release
  for _ in $(seq 600); do [ "$(finished_runs)" -ge 2 ] && break; sleep 0.1; done
  expect_copy a1 "添付資料-1 1" "2"
  expect_copy a2 "添付資料-2 3" "4" "5"
  expect_copy a10 "添付資料-3 6"
  shot "bundle stamped"
  close_and_wait

  # Ctrl+O, the folder typed into the chooser and Enter: the next press stamps that folder.
  start start
  xdotool windowfocus --sync "$wid" key ctrl+o
  chooser_of() { xdotool search --onlyvisible --pid "$pid" --name '' | grep -vx "$wid" | head -1; }
  for _ in $(seq 100); do chooser=$(chooser_of) && [ -n "$chooser" ] && break; sleep 0.1; done
  [ -n "$chooser" ] || { echo "Ctrl+O opened no folder chooser"; exit 1; }
  sleep 0.5
  xdotool windowfocus --sync "$chooser" type --delay 20 "$PWD/chosen"
  sleep 0.5  # the chooser completes the name as it is typed
  xdotool key Return
  for _ in $(seq 50); do [ -z "$(chooser_of)" ] && break; sleep 0.1; done
  shot "folder chosen"
  press; release
  wait_for_line "完了" start
  close_and_wait

  # Esc stops a long run; the window stays open and says so.
  start big
  press; release
  wait_for_line "を読み込んでいます" big
  xdotool windowfocus --sync "$wid" key Escape
  for _ in $(seq 300); do grep -qx "中止しました." big/stderr.txt && break; sleep 0.1; done
  grep -qx "中止しました." big/stderr.txt || { echo "Esc did not stop the run"; exit 1; }
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || { echo "the window closed on Esc"; exit 1; }
  shot "stopped by Esc"
  close_and_wait
  if grep -q "完了" big/stdout.txt; then echo "Esc did not stop the run"; exit 1; fi
  rm -f big/*_pg.pdf big/stdout.txt big/stderr.txt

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

[ "$(pdfs_in_look)" = "$look_before" ] || { echo "previewing changed the folder:"; ls -la look; exit 1; }
[ -f chosen/c_pg.pdf ] && [ "$(cd start && ls -- *.pdf)" = s.pdf ] ||
  { echo "the press after Ctrl+O did not stamp the chosen folder:"; ls start chosen; exit 1; }
grep -qx "c.pdfを読み込んでいます." start/stdout.txt ||
  { echo "unexpected standard output:"; cat start/stdout.txt; exit 1; }
[ ! -s look/stdout.txt ] || { echo "previewing printed:"; cat look/stdout.txt; exit 1; }

bundle_run=$'a1.pdfを読み込んでいます.\na1_int_pg.pdfに文字列およびページ番号を追加しました.\na2.pdfを読み込んでいます.\na2_int_pg.pdfに文字列およびページ番号を追加しました.\na10.pdfを読み込んでいます.\na10_int_pg.pdfに文字列およびページ番号を追加しました.\n文字列およびページ番号の追加が完了しました.'
if [ "$(cat bundle/stdout.txt)" != "$bundle_run"$'\n'"$bundle_run" ]; then
  echo "the bundle's runs printed:"; cat bundle/stdout.txt bundle/stderr.txt; exit 1
fi

expected=$'a.pdfを読み込んでいます.\na_pg.pdfにページ番号を追加しました.\nページ番号の追加が完了しました.'
if [ "$(cat small/stdout.txt)" != "$expected" ]; then
  echo "unexpected standard output:"; cat small/stdout.txt; echo "standard error:"; cat small/stderr.txt
  exit 1
fi
qpdf --check small/a_pg.pdf > /dev/null
pdftotext small/a_pg.pdf - | grep -qx 1

# The stopped run: every file read has its copy announced and complete, but the last, whose copy
# is abandoned unless it was already complete and announced (a close that comes as a copy lands);
# nothing else is left, and no closing line was printed.
cd big
grep -qx "中止しました." stderr.txt || { echo "no stop reported:"; cat stderr.txt; exit 1; }
if grep -q "完了" stdout.txt; then echo "the run was not stopped:"; cat stdout.txt; exit 1; fi
mapfile -t read_names < <(sed -n 's/を読み込んでいます\.$//p' stdout.txt)
last=${read_names[-1]}
copies=0
for name in "${read_names[@]}"; do
  copy=${name%.pdf}_pg.pdf
  if grep -qx "${copy}にページ番号を追加しました." stdout.txt; then
    qpdf --check "$copy" > /dev/null
    copies=$((copies + 1))
  elif [ "$name" != "$last" ]; then
    echo "$name was read and its copy never announced:"; cat stdout.txt; exit 1
  else
    [ ! -e "$copy" ] || { echo "$copy was written after the window closed"; exit 1; }
  fi
done
left=$(ls -A | grep -vxE 'p\.pdf|q\.pdf|r\.pdf|stdout\.txt|stderr\.txt|[pqr]_pg\.pdf' || true)
[ -z "$left" ] || { echo "left behind: $left"; exit 1; }
[ "$(ls -A | grep -c '_pg\.pdf$' || true)" -eq "$copies" ]
echo "smoke test passed: the window stamped a.pdf, refused a second run, stopped on Esc and when" \
  "closed, stamped the folder chosen with Ctrl+O; the preview opened with Ctrl+P, followed the" \
  "fields and closed, and changed no file; Alt+F, Alt+T and Alt+1 stamped a bundle"

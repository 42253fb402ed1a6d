#!/usr/bin/env bash
# The real program in a real X server: a pointer press on 実行 stamps the folder's PDF.
set -euo pipefail
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A one-page source; qpdf writes the cross-reference table for us.
printf '%s\n' '%PDF-1.4' '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
  '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj' \
  '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> endobj' \
  'trailer << /Root 1 0 R >>' '%%EOF' > raw.txt
qpdf raw.txt 'a.pdf' 2>/dev/null || test -f a.pdf
rm raw.txt

export BIN="$bin"
xvfb-run -a -s "-screen 0 640x600x24" bash -c '
  set -euo pipefail
  QT_QPA_PLATFORM=xcb "$BIN" > stdout.txt 2> stderr.txt &
  pid=$!
  wid=$(timeout 30 xdotool search --sync --name "^Morvane$" | head -1)
  sleep 1
  # Press without releasing: the run starts on the press.
  xdotool mousemove --window "$wid" 45 432 mousedown 1
  for _ in $(seq 100); do [ -f a_pg.pdf ] && grep -q "完了" stdout.txt && break; sleep 0.1; done
  xdotool mouseup 1
  kill "$pid"; wait "$pid" 2>/dev/null || true
'
expected=$'a.pdfを読み込んでいます.\na_pg.pdfにページ番号を追加しました.\nページ番号の追加が完了しました.'
if [ "$(cat stdout.txt)" != "$expected" ]; then
  echo "unexpected standard output:"; cat stdout.txt; echo "standard error:"; cat stderr.txt
  exit 1
fi
qpdf --check a_pg.pdf > /dev/null
pdftotext a_pg.pdf - | grep -qx 1
echo "smoke test passed: the window stamped a.pdf"

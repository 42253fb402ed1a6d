#!/usr/bin/env bash
# qpdf_extensions.cpp's fallback for a qpdf without the patch that forgets objects gives the same
# copies, byte for byte, as qpdf's forgetObject: every PDF of the folders given, copied by the run
# under four option sets, by the real program and by one built with the fallback. The clock is
# pinned, and each copy's /ID, random, set aside.
#   tests/qpdf_fallback_test.sh STAMP_FOLDER STAMP_FOLDER_WITH_FALLBACK FOLDER...
set -euo pipefail
patched=$(realpath "$1")
fallback=$(realpath "$2")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# libfaketime is loaded before the sanitizers' runtime, which would refuse to start.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

mkdir "$work/in"
for folder in "$@"; do
  for f in "$folder"/*.pdf; do [ -f "$f" ] && cp "$f" "$work/in/"; done
done
count=$(find "$work/in" -name '*.pdf' | wc -l)
[ "$count" -gt 0 ] || { echo "FAIL: no PDF in $*"; exit 1; }

# Each file alone, as a run stops at a file it cannot read; both runs in the same folder, so that
# the messages naming the file are the same.
run() {
  local bin=$1 file=$2 options=$3 out=$4
  rm -rf "$work/run"
  mkdir "$work/run"
  cp "$file" "$work/run/"
  (cd "$work/run" && faketime -f "2020-01-01 00:00:00" "$bin" . $options \
    > stdout.txt 2> stderr.txt; echo $? > rc.txt) || true
  for copy in "$work/run"/*_pg.pdf; do
    [ -f "$copy" ] && sed -i -E 's|/ID ?\[<[0-9a-fA-F]*> ?<[0-9a-fA-F]*>\]|/ID[]|g' "$copy"
  done
  mv "$work/run" "$out"
}

failed=0
copies=0
for file in "$work/in"/*.pdf; do
  for options in "" "label" "label embed" "label through sizes"; do
    what="$(basename "$file") (${options:-plain})"
    run "$patched" "$file" "$options" "$work/patched"
    run "$fallback" "$file" "$options" "$work/fallback"
    copies=$((copies + $(find "$work/patched" -name '*_pg.pdf' | wc -l)))
    if ! diff -r "$work/patched" "$work/fallback" > "$work/diff"; then
      echo "FAIL: $what: the fallback's copy differs from that of qpdf's forgetObject:"
      head -20 "$work/diff"
      failed=1
    fi
    rm -rf "$work/patched" "$work/fallback"
  done
done
# A comparison of runs that made nothing would pass whatever the fallback did.
if [ "$copies" -lt "$count" ]; then
  echo "FAIL: $copies copies of $count files under four option sets"
  failed=1
fi
exit $failed

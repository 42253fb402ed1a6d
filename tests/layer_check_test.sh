#!/usr/bin/env bash
# The layer check refuses an include across each boundary of the core: in a copy of the tree, one
# include is planted at a time into a file of a lower layer, naming a header of a layer it may not
# use, or a system header outside stamping/platform/, and the check must fail naming that file;
# the tree as it is must pass.
#   tests/layer_check_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() {
  cmake -DSOURCE_DIR="$work/tree" -DSTAMP="$work/stamp" -P "$source_dir/cmake/check_layers.cmake" \
    > "$work/out" 2>&1
}

fresh_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp -r "$source_dir/stamping" "$source_dir/app" "$work/tree/"
}

fresh_tree
check || { cat "$work/out"; echo "FAIL: the tree as it is does not pass the check"; exit 1; }

# A file of a layer, and a header that layer may not include: <...> for a system header.
cases=(
  "stamping/platform/posix/files.cpp stamping/pdf/copy_error.h"
  "stamping/messages.cpp stamping/run_settings.h"
  "stamping/pdf/page_tree.cpp stamping/appearances/appearances.h"
  "stamping/pdf/save_copy.cpp stamping/run_settings.h"
  "stamping/appearances/appearances.cpp stamping/copy/stamped_copy.h"
  "stamping/run_settings.cpp stamping/bundle/bundle.h"
  "stamping/bundle/bundle.cpp stamping/stamps/stamp_fit.h"
  "stamping/bundle/numbering.cpp stamping/run.h"
  "stamping/stamps/text_label.cpp stamping/copy/stamped_copy.h"
  "stamping/stamps/stamp_fit.cpp stamping/appearances/appearances.h"
  "stamping/copy/source_reading.cpp stamping/run.h"
  "stamping/copy/navigation/links.cpp stamping/run_progress.h"
  "stamping/run.cpp QWidget"
  "stamping/run.cpp <malloc.h>"
  "stamping/pdf/source_reader.cpp <unistd.h>"
  "stamping/pdf/save_copy.cpp <sys/stat.h>"
  "stamping/copy/stamped_copy.cpp <fcntl.h>"
  "stamping/bundle/file_names.cpp <dirent.h>"
  "stamping/messages.h <Windows.h>"
  "app/main.cpp <sys/mman.h>"
  "app/run_thread.cpp <windows.h>"
)
failed=0
for c in "${cases[@]}"; do
  read -r file header <<<"$c"
  fresh_tree
  if [ ! -f "$work/tree/$file" ]; then
    echo "FAIL: $file is not in the tree; the case needs a file of that layer"
    failed=1
    continue
  fi
  case $header in
    Q*) line="#include <$header>" ;;
    \<*) line="#include $header" ;;
    *) line="#include \"$header\"" ;;
  esac
  printf '%s\n' "$line" >> "$work/tree/$file"
  if check; then
    echo "FAIL: $file including $header passed the check"
    failed=1
  elif ! grep -q "$file" "$work/out"; then
    echo "FAIL: the check failed for $file including $header without naming it:"
    cat "$work/out"
    failed=1
  fi
done
exit $failed

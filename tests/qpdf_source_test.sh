#!/usr/bin/env bash
# qpdf's source on a machine whose apt cannot reach its archive: with the tarball in the cache
# folder the source step needs nothing else; without it, or with another file under its name, it
# fails saying which file, by name and SHA-256, to put into which folder. apt is pointed at a
# folder that holds no archive, so nothing is downloaded.
#   tests/qpdf_source_test.sh SOURCE_DIR TARBALL_NAME SHA256 CACHED_TARBALL
set -euo pipefail
source_dir=$1
name=$2
sha256=$3
cached=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DEBIAN_SOURCE_ARCHIVE="file:$work/no-archive"

# The source step alone, with the cache folder under home; its output in $work/out.
source_step() {
  XDG_CACHE_HOME="$work/$1" cmake -P "$source_dir/cmake/qpdf_source.cmake" > "$work/out" 2>&1
}

failed=0
fail() {
  echo "FAIL: $1"
  sed 's/^/  /' "$work/out"
  failed=1
}

# Case name, then what the cache folder holds: nothing, another file, or the tarball.
for c in "empty-cache nothing" "another-file other" "tarball-cached tarball"; do
  read -r case holds <<<"$c"
  folder="$work/$case/morvane"
  mkdir -p "$folder"
  case $holds in
    other) echo "not qpdf" > "$folder/$name" ;;
    tarball) cp "$cached" "$folder/$name" ;;
  esac
  if [ "$holds" = tarball ]; then
    source_step "$case" || fail "$case: the tarball in the cache was not enough without apt"
    cmp -s "$cached" "$folder/$name" || fail "$case: the tarball in the cache was changed"
    continue
  fi
  if source_step "$case"; then
    fail "$case: the source step passed without the tarball"
    continue
  fi
  for told in "file:    $name" "SHA-256: $sha256" "folder:  $folder/" "apt said:"; do
    grep -qF "$told" "$work/out" || fail "$case: the message does not say \"$told\""
  done
  if [ "$holds" = other ]; then
    other=$(printf 'not qpdf\n' | sha256sum | cut -d' ' -f1)
    grep -qF "SHA-256: $other" "$work/out" ||
      fail "$case: the message does not tell of the file that was there"
  fi
  [ ! -e "$folder/$name" ] || fail "$case: a file is left in the cache under the tarball's name"
  [ -z "$(find "$folder" -name '*.part' -o -name '*.fetching')" ] ||
    fail "$case: an unfinished download is left in the cache"
done
exit $failed

#!/usr/bin/env bash
# Fetches a Debian source package through apt, from the archive this machine's apt is already
# configured with, so that no download host is written into the repository. apt checks the
# archive's signature and every file's hash; the files land in DEST.
#   scripts/debian-source.sh [--suite SUITE] PACKAGE[=VERSION] DEST
# SUITE is a Debian release (trixie...); by default the machine's own. Works as any user: the
# package lists are kept in a folder of their own, and nothing of the system's apt is changed.
# DEBIAN_SOURCE_ARCHIVE, where set, is the archive's URI in place of apt's own (a local mirror,
# or a folder that holds none, for a test of what a machine without the archive is told).
set -euo pipefail
suite=""
if [ "${1:-}" = "--suite" ]; then suite=$2; shift 2; fi
[ $# -eq 2 ] || { echo "usage: $0 [--suite SUITE] PACKAGE[=VERSION] DEST" >&2; exit 2; }
package=$1
dest=$2
. /etc/os-release
release=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
suite=${suite:-$release}

# The URI and keyring of the entry that serves the machine's own release, in either format of
# apt's sources (one-line .list, deb822 .sources).
uri="" keyring=""
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] || continue
  line=$(grep -E "^[[:space:]]*deb[[:space:]]" "$file" | grep -E "[[:space:]]$release[[:space:]]" | head -n 1 || true)
  [ -n "$line" ] || continue
  keyring=$(sed -nE 's/.*signed-by=([^] ]+).*/\1/p' <<<"$line")
  uri=$(sed -E 's/\[[^]]*\]//' <<<"$line" | awk '{print $2}')
  break
done
if [ -z "$uri" ]; then
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # One stanza per paragraph: the first whose Types hold deb and whose Suites hold the release.
    read -r uri keyring < <(awk -v release="$release" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " release " ") && uris != "" && !done) {
          split(uris, u, " "); print u[1], signed; done = 1
        }
        types = ""; suites = ""; uris = ""; signed = ""
      }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]*#/ { next }
      { key = $1; sub(/:$/, "", key); $1 = ""; sub(/^ /, "") }
      key == "Types" { types = $0 } key == "Suites" { suites = $0 }
      key == "URIs" { uris = $0 } key == "Signed-By" { signed = $0 }
      END { flush() }' "$file") || true
    [ -n "$uri" ] && break
  done
fi
uri=${DEBIAN_SOURCE_ARCHIVE:-$uri}
if [ -z "$uri" ]; then
  echo "$0: apt has no source for Debian $release here, so $package cannot be fetched." >&2
  exit 1
fi

state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
options="[${keyring:+signed-by=$keyring}]"
[ "$options" = "[]" ] && options=""
echo "deb-src $options $uri $suite main" > "$state/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$state/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=$(id -un)")
apt-get "${apt_options[@]}" -qq update
mkdir -p "$dest"
cd "$dest"
apt-get "${apt_options[@]}" -qq source --download-only "$package"

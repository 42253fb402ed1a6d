#!/usr/bin/env bash
# Runs a Windows executable through the Wine harness and checks how it ended:
#   expect.sh WINE_ENV CODE EXE [ARG...]    its exit code is CODE
#   expect.sh WINE_ENV crash EXE [ARG...]   it failed, and no debugger wrote a backtrace
set -uo pipefail
[ $# -ge 3 ] || { echo "usage: $0 WINE_ENV CODE|crash EXE [ARG...]" >&2; exit 2; }
wine_env=$1 expected=$2
shift 2
out=$("$wine_env" run "$@" 2>&1)
status=$?
printf '%s\n' "$out"
if [ "$expected" = crash ]; then
  [ "$status" != 0 ] || { echo "exited 0, not as a crash" >&2; exit 1; }
  if grep -q 'Register dump' <<<"$out"; then
    echo "a debugger wrote a backtrace" >&2
    exit 1
  fi
else
  [ "$status" = "$expected" ] || { echo "exited $status, not $expected" >&2; exit 1; }
fi

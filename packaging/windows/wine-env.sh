#!/usr/bin/env bash
# Runs Windows programs for Morvane's tests under Wine, in a Wine prefix of their own:
#   wine-env.sh run EXE [ARG...]   runs EXE; exits with EXE's exit code
#   wine-env.sh prefix             makes the Wine prefix if it is missing, and prints its path
# The Wine prefix reports Windows 10, has no debugger for crashes (Wine's own can spend minutes
# writing a backtrace; a crash ends the process at once, with the exception's code), and is kept
# per user, made once for each Wine version: ${XDG_CACHE_HOME:-$HOME/.cache}/morvane/wine, or
# MORVANE_WINEPREFIX.
# Programs find the DLLs in bin/ of the libraries packaging/windows/deps.sh builds: in
# MORVANE_WINDOWS_PREFIX when set, else in the folder this script is in when it is that folder's
# copy (the toolchain's emulator), else in the folder deps.sh beside it prints.
# WINEDEBUG is -all unless set. Without DISPLAY a Qt program needs `-platform offscreen`. Exit
# codes reach the caller modulo 256, as any process's on Linux.
set -Eeuo pipefail
# A test that fails here, before its program runs, says where.
trap 'echo "$0: \"$BASH_COMMAND\" failed (line $LINENO)" >&2' ERR
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usage() { echo "usage: $0 run EXE [ARG...] | prefix" >&2; exit 2; }
[ $# -ge 1 ] || usage

wine=$(command -v wine || echo /usr/lib/wine/wine64)
export WINEPREFIX=${MORVANE_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/morvane/wine}
export WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
# Neither Mono nor Gecko: none of Morvane is .NET or HTML, and their installers would ask.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

make_prefix() {
  # The Wine prefix is made anew for another Wine, or another version of this script.
  local version; version="$("$wine" --version) $(sha256sum <"${BASH_SOURCE[0]}" | cut -c1-12)"
  [ "$(cat "$WINEPREFIX/.morvane" 2>/dev/null)" != "$version" ] || return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  local lock
  exec {lock}>"$WINEPREFIX.lock"
  flock "$lock"
  if [ "$(cat "$WINEPREFIX/.morvane" 2>/dev/null)" != "$version" ]; then
    # Not updated in place: Wine's update of a prefix would restore the debugger.
    rm -rf "$WINEPREFIX"
    local log=$WINEPREFIX.log
    "$wine" wineboot --init >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
    "$wine" reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
    # An empty debugger, not none: without the value Wine starts its own.
    local aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
    "$wine" reg add "$aedebug" /v Debugger /t REG_SZ /d "" /f >/dev/null 2>&1
    if "$wine" reg query "$aedebug" /v Debugger 2>/dev/null | tr -d '\r' |
      grep -q 'Debugger.*REG_SZ.*[^[:space:]]$'; then
      echo "$0: Wine's debugger is still set in $WINEPREFIX" >&2
      exit 1
    fi
    # The registry reaches its files when the server ends.
    wineserver -w
    echo "$version" >"$WINEPREFIX/.morvane"
  fi
  exec {lock}>&-
}

case $1 in
  prefix)
    [ $# -eq 1 ] || usage
    make_prefix
    echo "$WINEPREFIX" ;;
  run)
    [ $# -ge 2 ] || usage
    shift
    make_prefix
    deps=${MORVANE_WINDOWS_PREFIX:-}
    [ -n "$deps" ] || [ ! -f "$here/toolchain.cmake" ] || deps=$here
    [ -n "$deps" ] || [ ! -x "$here/deps.sh" ] || deps=$("$here/deps.sh")
    [ -z "$deps" ] || export WINEPATH="Z:${deps//\//\\}\\bin${WINEPATH:+;$WINEPATH}"
    status=0
    "$wine" "$@" || status=$?
    exit $status ;;
  *) usage ;;
esac

#!/bin/sh
# Runs a Windows program under wine, in the given wine prefix (created on
# first use; give each build directory its own).
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]   the program's exit status
#   wine-run.sh PREFIX --init                  only create the prefix
# Exits 77, CTest's "skipped", when wine is not installed.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 PREFIX PROGRAM [ARGUMENT...] | PREFIX --init" >&2; exit 2; }
prefix=$1
shift
if ! command -v wine >/dev/null 2>&1; then
  echo "wine is not installed: skipped"
  exit 77
fi
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs, no crash dialog, no display.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
if [ "$1" = "--init" ]; then
  mkdir -p "$prefix"
  wine wineboot --init >/dev/null 2>&1
  exit 0
fi
exec wine "$@"

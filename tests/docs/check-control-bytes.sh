#!/bin/sh
# The docs and help files hold no control byte but the newline: no TAB (a
# TAB written where "\t" was meant turns a path in a pasted command into
# another), no carriage return, no vertical tab, no NUL. Build trees and the
# package Makefile (make needs its TABs) are left out.
# Usage: check-control-bytes.sh SOURCE_DIR
set -eu
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
cd "$1"
files=$(find . \( -path './build*' -o -path './.git' \) -prune -o -type f \
  \( -name '*.md' -o -path './matlab/*' -o -path './demo/*.m' -o -path './octave/package/*' \
     -o -name 'LICENSE' \) ! -name 'Makefile.in' -print | sort)
count=$(echo "$files" | wc -l)
[ "$count" -ge 10 ] || { echo "only $count files found below $1" >&2; exit 1; }
bad=0
for f in $files; do
  # -a: a NUL byte must not make grep take the file for binary.
  if LC_ALL=C grep -qa '[[:cntrl:]]' "$f"; then
    bad=1
    # The lines, with each control byte shown as ^X (TAB as ^I).
    LC_ALL=C grep -na '[[:cntrl:]]' "$f" | cat -vT | sed "s|^|$f:|"
  fi
done
[ "$bad" = 0 ] && echo "no control bytes but newlines in $count files"
exit "$bad"

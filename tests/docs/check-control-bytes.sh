#!/bin/sh
# The docs and help files hold no control byte but the newline: no TAB (a
# TAB written where "\t" was meant turns a path in a pasted command into
# another), no carriage return, no vertical tab, no NUL. Only the project's
# own files: in a git checkout those git tracks, so that what a build put
# there (build_velmora's module in matlab/, build trees) is left out;
# elsewhere every file but build trees and built modules. The package
# Makefile (make needs its TABs) is left out too.
# Usage: check-control-bytes.sh SOURCE_DIR
set -eu
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
cd "$1"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files -- '*.md' 'matlab/*' 'demo/*.m' 'octave/package/*' LICENSE \
    | grep -v '/Makefile\.in$' | sed 's|^|./|' | sort)
else
  files=$(find . \( -path './build*' -o -path './.git' \) -prune -o -type f \
    \( -name '*.md' -o -path './matlab/*' -o -path './demo/*.m' -o -path './octave/package/*' \
       -o -name 'LICENSE' \) ! -name 'Makefile.in' ! -name '*.mex*' ! -name '*.oct' -print | sort)
fi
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

#!/bin/sh
# One host's same-bits test: runs its program over the case file, then
# compares what it wrote with the reference.
# Usage: run-and-compare.sh [--any-nan-payload] [--emulator COMMAND] COMPARE CASES
#                           REFERENCE RESULTS LABEL PROGRAM [ARGUMENT...]
# The program is called as PROGRAM [ARGUMENT...] CASES RESULTS. Its exit
# status 77 (a tool it needs is not installed) is passed on as "skipped".
# --any-nan-payload goes to the comparison (see CompareResults.cpp).
# --emulator runs PROGRAM and COMPARE under COMMAND (words separated by
# spaces), for a cross build whose programs run under user-mode emulation.
set -u
options=""
emulator=""
while :; do
  case "$1" in
    --any-nan-payload) options=$1; shift ;;
    --emulator) emulator=$2; shift 2 ;;
    *) break ;;
  esac
done
compare=$1 cases=$2 reference=$3 results=$4 label=$5
shift 5
rm -f "$results"
# shellcheck disable=SC2086
$emulator "$@" "$cases" "$results"
status=$?
[ "$status" -eq 77 ] && exit 77
if [ "$status" -ne 0 ]; then
  echo "$label: the run over $cases failed (exit status $status)"
  exit 1
fi
# shellcheck disable=SC2086
exec $emulator "$compare" $options "$cases" "$reference" "$results" "$label"

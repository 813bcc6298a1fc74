#!/bin/sh
# The same-bits program of the Octave host: octave-cli runs run_samebits_cases.m
# with the Octave module's folder on the path; KIND (oct or mex) names the
# module file that must answer to Velmora there.
# Usage: run-octave.sh OCTAVE_CLI MODULE_DIR KIND CASES RESULTS
# Exits 77 ("skipped") when octave-cli is not installed.
set -eu
octave=$1 moduleDir=$2 kind=$3 cases=$4 results=$5
if ! command -v "$octave" >/dev/null 2>&1; then
  echo "$octave is not installed: skipped"
  exit 77
fi
scriptDir=$(cd "$(dirname "$0")" && pwd)
exec "$octave" --norc --quiet --no-history --eval \
  "addpath('$moduleDir'); addpath('$scriptDir'); run_samebits_cases('$cases', '$results', '$moduleDir/Velmora.$kind');"

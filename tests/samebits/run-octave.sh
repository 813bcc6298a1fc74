#!/bin/sh
# The same-bits program of the Octave host: octave-cli runs run_samebits_cases.m
# with the Octave module's folder on the path; FUNCTION (Velmora,
# VelmoraGradient) and KIND (oct or mex) name the module file that must
# answer to FUNCTION there, called for OUTPUTS outputs.
# Usage: run-octave.sh OCTAVE_CLI MODULE_DIR KIND FUNCTION OUTPUTS CASES RESULTS
# Exits 77 ("skipped") when octave-cli is not installed.
set -eu
octave=$1 moduleDir=$2 kind=$3 name=$4 outputs=$5 cases=$6 results=$7
if ! command -v "$octave" >/dev/null 2>&1; then
  echo "$octave is not installed: skipped"
  exit 77
fi
scriptDir=$(cd "$(dirname "$0")" && pwd)
exec "$octave" --norc --quiet --no-history --eval \
  "addpath('$moduleDir'); addpath('$scriptDir'); run_samebits_cases('$cases', '$results', '$moduleDir/$name.$kind', $outputs);"

#!/bin/sh
# Checks the two modules inside the MATLAB archive as their own builds are
# checked: the export and import tables of Velmora.mexw64
# (windows/check-mexw64.sh) and the dynamic symbols of Velmora.mexa64
# (tests/hosts/check-mexa64.sh).
# Usage: check-matlab-archive.sh SOURCE_DIR ARCHIVE FOLDER SCRATCH OBJDUMP NM READELF
set -eu
[ $# -eq 7 ] || { echo "usage: $0 SOURCE_DIR ARCHIVE FOLDER SCRATCH OBJDUMP NM READELF" >&2; exit 2; }
source=$1 archive=$2 folder=$3 scratch=$4 objdump=$5 nm=$6 readelf=$7

rm -rf "$scratch"
mkdir -p "$scratch"
unzip -q "$archive" -d "$scratch"
sh "$source/windows/check-mexw64.sh" "$objdump" "$scratch/$folder/Velmora.mexw64"
sh "$source/tests/hosts/check-mexa64.sh" "$nm" "$readelf" "$scratch/$folder/Velmora.mexa64"

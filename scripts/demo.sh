#!/bin/sh
# Installs what is missing and builds the module.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "${VELMORA_JOBS:-2}"

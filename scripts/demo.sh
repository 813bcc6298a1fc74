#!/bin/sh
# Installs what is missing, builds the module for GNU Octave (build/octave)
# and runs the demo, which writes out/velmora_demo.png.
#   scripts/demo.sh                            the embedded scene
#   scripts/demo.sh FRAME1 FRAME2 FLOW.flo     your two images and their flow
set -eu
if [ $# -ne 0 ] && [ $# -ne 3 ]; then
  echo "usage: $0 [FRAME1 FRAME2 FLOW.flo]" >&2
  exit 2
fi
# The user's paths reach Octave through the environment, never as code.
inputs=""
if [ $# -eq 3 ]; then
  VELMORA_FRAME1="$(realpath "$1")"
  VELMORA_FRAME2="$(realpath "$2")"
  VELMORA_FLOW="$(realpath "$3")"
  export VELMORA_FRAME1 VELMORA_FRAME2 VELMORA_FLOW
  inputs=", getenv('VELMORA_FRAME1'), getenv('VELMORA_FRAME2'), getenv('VELMORA_FLOW')"
fi
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo
build="${VELMORA_BUILD_DIR:-build}"
# Without the tests, which need packages the demo does not (test.sh turns them on).
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF
cmake --build "$build" --target velmora_octave -j "${VELMORA_JOBS:-2}"
mkdir -p out
octave-cli --no-gui --norc --no-history --quiet --eval \
  "addpath('$build/octave'), addpath('demo'), velmora_demo('out/velmora_demo.png'$inputs)"
echo "The panel is $(pwd)/out/velmora_demo.png"

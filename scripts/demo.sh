#!/bin/sh
# Installs what is missing, builds the module for GNU Octave (build/octave)
# and runs the demo, which writes one PNG panel.
#   scripts/demo.sh                                  the embedded scene, out/velmora_demo.png
#   scripts/demo.sh OUT.png                          the embedded scene, panel to OUT.png
#   scripts/demo.sh FRAME1 FRAME2 FLOW.flo           your two images and their flow
#   scripts/demo.sh OUT.png FRAME1 FRAME2 FLOW.flo   the same, panel to OUT.png
set -eu
# The user's paths reach Octave through the environment, never as code;
# relative ones are taken from the folder the script was started in.
VELMORA_OUT=""
case $# in
  0 | 3) ;;
  1 | 4) VELMORA_OUT="$(realpath -m "$1")"; shift ;;
  *) echo "usage: $0 [OUT.png] [FRAME1 FRAME2 FLOW.flo]" >&2; exit 2 ;;
esac
inputs=""
if [ $# -eq 3 ]; then
  VELMORA_FRAME1="$(realpath "$1")"
  VELMORA_FRAME2="$(realpath "$2")"
  VELMORA_FLOW="$(realpath "$3")"
  export VELMORA_FRAME1 VELMORA_FRAME2 VELMORA_FLOW
  inputs=", getenv('VELMORA_FRAME1'), getenv('VELMORA_FRAME2'), getenv('VELMORA_FLOW')"
fi
cd "$(dirname "$0")/.."
[ -n "$VELMORA_OUT" ] || VELMORA_OUT="$(pwd)/out/velmora_demo.png"
export VELMORA_OUT
scripts/install-deps.sh demo
build="${VELMORA_BUILD_DIR:-build}"
# Without the tests, which need packages the demo does not (test.sh turns them on).
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF -DVELMORA_WINDOWS=OFF \
  -DVELMORA_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target velmora_octave -j "${VELMORA_JOBS:-2}"
octave-cli --no-gui --norc --no-history --quiet --eval \
  "addpath('$build/octave'), addpath('demo'), velmora_demo(getenv('VELMORA_OUT')$inputs)"
echo "The panel is $VELMORA_OUT"

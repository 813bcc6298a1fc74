#!/bin/sh
# Installs the Debian packages a job needs, skipping those already present.
# Usage: scripts/install-deps.sh demo|test|bench|archive|python
# (archive: what the MATLAB archive needs, the mingw-w64 cross compiler;
# test also cross-builds for aarch64 and runs that build under qemu-user and
# runs the Python module's tests; python: what
# `python3 -m pip install --no-build-isolation .` needs, offline, in a venv
# made with --system-site-packages -- Debian's packages only)
set -eu

common="cmake g++ make octave liboctave-dev"
python="g++ python3-dev python3-venv python3-pip python3-setuptools python3-wheel python3-pybind11 python3-numpy python3-pytest"
case "${1:-test}" in
  demo) wanted="$common" ;;
  test) wanted="$common libgtest-dev libbenchmark-dev clang-14 libclang-rt-14-dev valgrind binutils g++-mingw-w64-x86-64 wine wine64 googletest unzip pkg-config g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user $python python3-scipy python3-distributed" ;;
  bench) wanted="$common libbenchmark-dev python3-numpy python3-opencv python3-scipy time $python python3-torch python3-distributed" ;;
  archive) wanted="$common g++-mingw-w64-x86-64" ;;
  python) wanted="$python" ;;
  *) echo "usage: $0 demo|test|bench|archive|python" >&2; exit 2 ;;
esac

missing=""
for pkg in $wanted; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing

#!/bin/sh
# Builds the wheel offline, as the README says, installs it into a fresh
# venv that sees the system's packages and runs the Python tests against it
# from a copy of the tests, away from the source tree; checks that the
# installed extension holds no fused multiply-add and gives the bits of the
# module the CMake build made; and that a Python without pybind11 stops the
# build with a line naming the Debian package.
# Usage: wheel-venv.sh PYTHON ROOT WORKDIR OBJDUMP CMAKE_PYTHON_DIR
set -eu
python=$1 root=$2 work=$3 objdump=$4 built=$5
rm -rf "$work"
mkdir -p "$work/wheels" "$work/run"
quiet="--no-index --no-cache-dir --disable-pip-version-check -q"
# shellcheck disable=SC2086
VELMORA_PIP_BUILD_BASE="$work/build" "$python" -m pip wheel --no-build-isolation --no-deps $quiet \
  -w "$work/wheels" "$root"
wheel=$(ls "$work"/wheels/velmora-*.whl)
"$python" -m venv --system-site-packages "$work/venv"
# shellcheck disable=SC2086
"$work/venv/bin/python" -m pip install --no-deps $quiet "$wheel"

cp -R "$root/python/tests" "$root/python/examples" "$work/run/"
cd "$work/run"
extension=$(env -u PYTHONPATH "$work/venv/bin/python" -c "import velmora._velmora as m; print(m.__file__)")
case "$extension" in
  "$work"/venv/*) ;;
  *) echo "FAIL: velmora imported from $extension, not from the venv"; exit 1 ;;
esac
sh "$root/tests/hosts/check-no-fused-multiply-add.sh" "$objdump" "$extension"
digest='
import hashlib, numpy as np, velmora
r = np.random.default_rng(7)
A, B = r.random((90, 130, 3)), r.random((90, 130, 3)).astype(np.float32)
U, V = r.normal(0, 20, (90, 130)), r.normal(0, 20, (90, 130))
U[::5, ::3] = np.nan
V[::7, ::2] = np.inf
W, outside = velmora.warp(A, B, U, V, outside=True)
print(hashlib.sha256(W.tobytes() + outside.tobytes()).hexdigest())
'
installed=$(env -u PYTHONPATH "$work/venv/bin/python" -c "$digest")
reference=$(PYTHONPATH="$built" "$python" -c "$digest")
if [ "$installed" != "$reference" ]; then
  echo "FAIL: the wheel's module gives other bits than the CMake-built one"
  exit 1
fi
env -u PYTHONPATH PYTHONDONTWRITEBYTECODE=1 "$work/venv/bin/python" -m pytest -q -p no:cacheprovider tests

# A venv without the system's packages has no pybind11: the build stops
# saying which package to install.
"$python" -m venv "$work/bare"
# shellcheck disable=SC2086
if "$work/bare/bin/python" -m pip wheel --no-build-isolation --no-deps $quiet -w "$work/bare-wheels" \
    "$root" >"$work/bare.log" 2>&1; then
  echo "FAIL: a wheel was built without pybind11"
  exit 1
fi
grep -q "install Debian's python3-pybind11" "$work/bare.log" || {
  cat "$work/bare.log"
  echo "FAIL: the build without pybind11 does not name the Debian package"
  exit 1
}
echo "PASS: the wheel built offline installs into $work/venv and passes the Python tests there;" \
  "same bits as the CMake build; without pybind11 the build names python3-pybind11"

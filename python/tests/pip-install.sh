#!/bin/sh
# Installs the project with pip, as its README says, into a fresh venv that
# sees the system's packages, offline; then imports it, checks that its
# extension holds no fused multiply-add and that it gives the bits of the
# module the CMake build made.
# Usage: pip-install.sh PYTHON ROOT WORKDIR OBJDUMP CMAKE_PYTHON_DIR
set -eu
python=$1 root=$2 work=$3 objdump=$4 built=$5
rm -rf "$work"
mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv"
VELMORA_PIP_BUILD_BASE="$work/build" "$work/venv/bin/python" -m pip install --no-build-isolation \
  --no-index --no-cache-dir --disable-pip-version-check -q "$root"
cd "$work"
extension=$("$work/venv/bin/python" -c "import velmora._velmora as m; print(m.__file__)")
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
installed=$("$work/venv/bin/python" -c "$digest")
reference=$(PYTHONPATH="$built" "$python" -c "$digest")
if [ "$installed" != "$reference" ]; then
  echo "FAIL: the pip-built module gives other bits than the CMake-built one"
  exit 1
fi
echo "PASS: pip installed velmora offline into $work/venv; same bits as the CMake build"

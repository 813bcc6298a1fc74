#!/bin/sh
# Fails when the module's machine code holds a fused multiply-add: results
# are defined with every product rounded before it is added, so a compiler
# that contracted a * b + c anywhere in the module (aarch64 has the
# instructions in its base set; x86-64 with -mfma or -march=native) would
# change last bits, also on paths no test input reaches.
# Usage: check-no-fused-multiply-add.sh OBJDUMP MODULE
set -eu
objdump=$1
module=$2

# aarch64: fmadd, fmsub, fnmadd, fnmsub, fmla, fmls (scalar and vector);
# x86-64: the FMA3 and FMA4 families, vfmadd132sd ... vfnmsub231ps.
fused='[[:space:]](fn?m(add|sub)|fml[as]|vfn?m(add|sub)[a-z0-9]*)[[:space:]]'
count=$("$objdump" -d "$module" | grep -cE "$fused" || true)
if [ "$count" -ne 0 ]; then
  echo "FAIL: $module holds $count fused multiply-add instructions, e.g.:"
  "$objdump" -d "$module" | grep -E "$fused" | head -5
  exit 1
fi
echo "PASS: no fused multiply-add in $module"

#!/bin/sh
# Checks the export and import tables of the Windows module, as read by
# objdump -p, against exactly what it may have:
#   exports  mexFunction, nothing else
#   imports  libmx.dll:  the six array functions it calls
#            libmex.dll: mexErrMsgTxt
#            KERNEL32.dll and msvcrt.dll, any functions: the system's own
#            libraries, on every 64-bit Windows
# Any other DLL fails the check, the GCC and C++ runtimes' DLLs
# (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll) above all, as do
# an extra or a missing host function.
# Usage: check-mexw64.sh OBJDUMP MODULE
set -eu
objdump=$1
module=$2

tables=$(mktemp)
trap 'rm -f "$tables"' EXIT
"$objdump" -p "$module" >"$tables"

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

grep -q "file format pei-x86-64" "$tables" || fail "$module is not a 64-bit PE file"
grep -Eq "^Characteristics .*" "$tables" && grep -q "DLL" "$tables" || fail "$module is not a DLL"

# Exports: the name column of the "[Ordinal/Name Pointer] Table".
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
               inside && /^[[:space:]]*\[/ { print $NF; next }
               inside { inside = 0 }' "$tables" | sort | tr '\n' ' ')
echo "exports: $exports"
[ "$exports" = "mexFunction " ] || fail "exports are '$exports', expected exactly 'mexFunction'"

# Imports: "DLL Name: X" starts a DLL's list, whose lines are
# "vma hint name"; an import by ordinal alone has no name and shows as "#".
imports=$(awk '/^[[:space:]]*DLL Name:/ { dll = $3; print dll ":"; next }
               dll != "" && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll ":" (NF >= 3 ? $3 : "#" $2); next }
               /^[[:space:]]*$/ { dll = "" }' "$tables")
for dll in $(echo "$imports" | sed -n 's/^\([^:]*\):$/\1/p'); do
  names=$(echo "$imports" | sed -n "s/^$dll:\(.\)/\1/p")
  case "$dll" in
    libmx.dll | libmex.dll) echo "imports from $dll:" $names ;;
    *) echo "imports from $dll: $(echo "$names" | wc -l) functions" ;;
  esac
done

dlls=$(echo "$imports" | sed -n 's/^\([^:]*\):$/\1/p' | sort | tr '\n' ' ')
for dll in $dlls; do
  case "$dll" in
    libmx.dll | libmex.dll | KERNEL32.dll | msvcrt.dll) ;;
    *) fail "imports from $dll, which is neither a host library nor an allowed system DLL" ;;
  esac
done

mx=$(echo "$imports" | sed -n 's/^libmx\.dll:\(.\)/\1/p' | sort | tr '\n' ' ')
expectedMx="mxCreateNumericArray_700 mxGetData mxGetDimensions_700 mxGetNumberOfDimensions_700 mxIsClass mxIsSparse "
[ "$mx" = "$expectedMx" ] || fail "imports from libmx.dll '$mx', expected '$expectedMx'"

mex=$(echo "$imports" | sed -n 's/^libmex\.dll:\(.\)/\1/p' | sort | tr '\n' ' ')
[ "$mex" = "mexErrMsgTxt " ] || fail "imports from libmex.dll '$mex', expected 'mexErrMsgTxt'"

[ "$failed" -eq 0 ] && echo "PASS: $module"
exit "$failed"

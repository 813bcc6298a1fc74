#!/bin/sh
# Checks the dynamic symbol table of the Linux module against exactly what it
# may have:
#   defined (exported)  mexFunction, nothing else
#   undefined host functions (mx*, mex*)  exactly the seven the module calls,
#                       left for the host to supply at load time
#   needed libraries    no libmx or libmex: the host provides those functions
#   machine             MACHINE as readelf names it (X86-64 unless given)
# Usage: check-mexa64.sh NM READELF MODULE [MACHINE]
set -eu
nm=$1
readelf=$2
module=$3
machine=${4:-X86-64}

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

"$readelf" -h "$module" | grep -q "Type:.*DYN" || fail "$module is not a shared object"
"$readelf" -h "$module" | grep -q "Machine:.* $machine\$" || fail "$module is not for $machine"

exports=$("$nm" -D --defined-only "$module" | awk '{ print $NF }' | sort | tr '\n' ' ')
echo "exports: $exports"
[ "$exports" = "mexFunction " ] || fail "exports are '$exports', expected exactly 'mexFunction'"

host=$("$nm" -D --undefined-only "$module" | awk '{ print $NF }' | grep -E '^mx|^mex' | sort | tr '\n' ' ')
echo "host functions: $host"
expected="mexErrMsgTxt mxCreateNumericArray_700 mxGetData mxGetDimensions_700 mxGetNumberOfDimensions_700 mxIsClass mxIsSparse "
[ "$host" = "$expected" ] || fail "undefined host functions are '$host', expected '$expected'"

needed=$("$readelf" -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
echo "needed: $needed"
case " $needed" in
  *" libmx"* | *" libmex"*) fail "links a host library: $needed" ;;
esac

[ "$failed" -eq 0 ] && echo "PASS: $module"
exit "$failed"

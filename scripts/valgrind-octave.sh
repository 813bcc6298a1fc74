#!/bin/sh
# valgrind memcheck of octave-cli calling Velmora, in a loop: successful calls
# of every accepted class and shape, and every error path of the module's
# failure table (input count, output count, each input refused for class,
# dimensions, sparseness or size, and each shape disagreement; ranges and
# complex inputs among them), with the bad
# input at every position, so that refusals after inputs already looked at
# are run as well: nothing of the module's may be left when the error unwinds
# the call. Frames large enough to be shared out run on the module's threads,
# by default and with VELMORA_THREADS=3, B converted first or read in place.
#
# Fails when valgrind reports a block definitely lost whose allocation stack
# has a frame in the module, or any memory error with a frame in it. Octave's
# own leaks (it frees little at exit) are counted apart and do not fail.
#
# Usage: scripts/valgrind-octave.sh MODULE_DIR [LOOPS]
#   MODULE_DIR  the folder holding the module, Velmora.oct or Velmora.mex
#               (added to Octave's path)
#   LOOPS       times the whole set of calls is repeated (default 20)
set -eu

[ $# -ge 1 ] || { echo "usage: $0 MODULE_DIR [LOOPS]" >&2; exit 2; }
moduleDir=$(cd "$1" && pwd)
loops="${2:-20}"
if [ -f "$moduleDir/Velmora.oct" ]; then
  module=Velmora.oct
elif [ -f "$moduleDir/Velmora.mex" ]; then
  module=Velmora.mex
else
  echo "no Velmora.oct or Velmora.mex in $moduleDir" >&2
  exit 2
fi
command -v valgrind >/dev/null 2>&1 || { echo "valgrind not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/velmora_calls.m" <<EOF
1;
function check_refused(message, outputs, varargin)
  try
    switch outputs
      case 0
        Velmora(varargin{:});
      case 1
        W = Velmora(varargin{:});
      otherwise
        [W, X] = Velmora(varargin{:});
    end
  catch err
    if isempty(strfind(err.message, message))
      printf('WRONG MESSAGE: "%s", expected "%s"\n', err.message, message);
      exit(3);
    end
    return;
  end
  printf('NOT REFUSED, expected "%s"\n', message);
  exit(3);
end

addpath('$moduleDir');
if ~strcmp(which('Velmora'), '$moduleDir/$module')
  printf('WRONG MODULE: %s\n', which('Velmora'));
  exit(3);
end
A = reshape(0:19, 4, 5) / 19;
U = 0.3 * ones(4, 5);  U(2, 3) = NaN;  U(1, 1) = Inf;  U(4, 5) = -7;
V = -0.25 * ones(4, 5);
A3 = cat(3, A, 1 - A, A .^ 2);
U3 = repmat(U, [1 1 3]);  V3 = repmat(V, [1 1 3]);
A8 = uint8(round(255 * A));

good = {
  {A, A, U, V}
  {single(A), A, single(U), V}
  {A8, fliplr(A8), uint8(U > 0), uint8(zeros(4, 5))}
  {int8(A8 / 2), int16(A8), uint16(A8), int32(A8)}
  {uint32(A8), A, int16(U > 0), int8(-(V < 0))}
  {A3, flip(A3, 3), U3, V3}
  {uint8(A3 * 255), A3, U3, V3}
  {zeros(0, 0), zeros(0, 0), zeros(0, 0), zeros(0, 0)}
  {zeros(3, 0), zeros(3, 0), zeros(3, 0), zeros(3, 0)}
  {7, 9, 0, 0}
  % Ranges and complex arrays, which Octave converts when their elements are
  % first asked for.
  {1:20, 20:-1:1, 0.5 * ones(1, 20), 0 * (1:20)}
  {complex(A, A), A, complex(U, 1), V}
  % A diagonal matrix and a permutation matrix, which the native module
  % materialises as full arrays.
  {eye(4, 5), A, U, V}
  {eye(4)([2 1 4 3], :), A(:, 1:4), U(:, 1:4), V(:, 1:4)}
};

% Large enough for several threads (a thread per 16384 elements).
T = reshape(mod((0:200 * 160 * 3 - 1) * 7, 251), 200, 160, 3) / 251;
threaded = {
  {T, T(:, end:-1:1, :), 0.7 * ones(size(T)), -1.2 * ones(size(T))}
  {uint8(255 * T), uint8(255 * T), single(0.4 * ones(size(T))), 0.2 * ones(size(T))}
};
threadSettings = {'', '3'};

four = 'Only four input arguments are allowed!';
one = 'Only one output arguments are allowed!';
unknown = 'Unknown type of the image!';
dimension = 'The image doesn''t have the appropriate dimension!';
sparseMessage = 'Sparse arrays are not supported!';
tooLarge = 'The image is too large!';
mismatch = 'Image size does not match!';
big = zeros(0, 2^31);
A4 = ones(4, 5, 1, 2);

bad = {
  {four, 1, {A, A, U}}
  {four, 1, {A, A, U, V, V}}
  {four, 1, {}}
  {four, 0, {A, A, U, V, V}}
  {one, 0, {A, A, U, V}}
  {one, 2, {A, A, U, V}}
  {unknown, 1, {logical(A), A, U, V}}
  {unknown, 1, {A, int64(A), U, V}}
  {unknown, 1, {A, A, 'abcde', V}}
  {unknown, 1, {A, A, U, {V}}}
  {unknown, 1, {A, A, U, uint64(V)}}
  {unknown, 1, {struct('a', A), A, U, V}}
  {unknown, 1, {A, A, U, @sin}}
  {dimension, 1, {A4, A, U, V}}
  {dimension, 1, {A, A, U, A4}}
  {sparseMessage, 1, {sparse(A), A, U, V}}
  {sparseMessage, 1, {A, A, sparse(U), V}}
  {tooLarge, 1, {big, A, U, V}}
  {tooLarge, 1, {A, A, U, big}}
  {mismatch, 1, {A, A, U.', V}}
  {mismatch, 1, {A, A, U, V(1:3, :)}}
  {mismatch, 1, {A, A3, U, V}}
  {mismatch, 1, {A3, A3, U, V}}
  {mismatch, 1, {A, A, U3, V3}}
};

calls = 0;
for loop = 1:$loops
  for i = 1:numel(good)
    W = Velmora(good{i}{:});
    if ~isa(W, 'double') || ~isequal(size(W), size(good{i}{1}))
      printf('BAD RESULT for call %d\n', i);
      exit(3);
    end
    calls = calls + 1;
  end
  for i = 1:numel(bad)
    check_refused(bad{i}{1}, bad{i}{2}, bad{i}{3}{:});
    calls = calls + 1;
  end
  for s = 1:numel(threadSettings)
    if isempty(threadSettings{s}), unsetenv('VELMORA_THREADS'); else, setenv('VELMORA_THREADS', threadSettings{s}); end
    for i = 1:numel(threaded)
      W = Velmora(threaded{i}{:});
      if ~isa(W, 'double') || ~isequal(size(W), size(threaded{i}{1}))
        printf('BAD RESULT for threaded call %d\n', i);
        exit(3);
      end
      calls = calls + 1;
    end
  end
  unsetenv('VELMORA_THREADS');
end
printf('VELMORA CALLS %d successful %d refused %d threaded %d\n', calls, $loops * numel(good), ...
       $loops * numel(bad), $loops * numel(threadSettings) * numel(threaded));
EOF

echo "valgrind memcheck of octave-cli calling $module, $loops loops over the calls (this takes a while)"
status=0
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite --keep-debuginfo=yes --num-callers=50 \
  --xml=yes --xml-file="$work/memcheck.xml" \
  octave-cli --norc --no-history --quiet "$work/velmora_calls.m" >"$work/octave.out" 2>&1 || status=$?

if ! grep -q '^VELMORA CALLS' "$work/octave.out"; then
  echo "octave-cli did not finish the calls (exit $status):" >&2
  cat "$work/octave.out" >&2
  exit 1
fi
grep '^VELMORA CALLS' "$work/octave.out"

# One record per <error>; a record counts against the module when a frame of
# any of its stacks lies in the module's file.
awk -v module="$module" '
  /<error>/      { inError = 1; kind = ""; bytes = 0; blocks = 0; inModule = 0; next }
  !inError       { next }
  /<kind>/       { kind = $0; gsub(/.*<kind>|<\/kind>.*/, "", kind) }
  /<leakedbytes>/  { b = $0; gsub(/[^0-9]/, "", b); bytes = b + 0 }
  /<leakedblocks>/ { b = $0; gsub(/[^0-9]/, "", b); blocks = b + 0 }
  /<obj>/ && index($0, "/" module "</obj>") { inModule = 1 }
  /<\/error>/ {
    inError = 0
    if (kind == "Leak_DefinitelyLost") {
      if (inModule) { moduleBytes += bytes; moduleBlocks += blocks; moduleRecords++ }
      else { otherBytes += bytes; otherRecords++ }
    } else if (kind !~ /^Leak_/ && inModule) {
      moduleErrors++
      print "memory error in the module: " kind
    }
  }
  END {
    printf "definitely lost with a frame in %s: %d bytes in %d blocks (%d records)\n", \
      module, moduleBytes, moduleBlocks, moduleRecords
    printf "memory errors with a frame in %s: %d\n", module, moduleErrors
    printf "definitely lost elsewhere (octave itself, not counted): %d bytes in %d records\n", \
      otherBytes, otherRecords
    exit (moduleRecords > 0 || moduleErrors > 0) ? 1 : 0
  }' "$work/memcheck.xml" || {
  echo "the module leaks or misuses memory; valgrind's report:" >&2
  cp "$work/memcheck.xml" "${TMPDIR:-/tmp}/velmora-memcheck.xml"
  echo "  ${TMPDIR:-/tmp}/velmora-memcheck.xml" >&2
  exit 1
}

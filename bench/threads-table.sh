#!/bin/sh
# The Octave call Velmora(A, B, U, V) timed with the module's default thread
# count against fixed ones, frame size by frame size: every setting in turn
# within each round (so a busy machine weighs on all alike), the median of the
# rounds per call. Prints a Markdown table, times in microseconds, and each
# setting's ratio to the first fixed count.
#
# Usage: bench/threads-table.sh MODULE_DIR [SETTINGS [ROUNDS]]
#   MODULE_DIR  the folder holding Velmora.oct or Velmora.mex (e.g.
#               build/octave, build/octave-mex)
#   SETTINGS    space-separated: "default" (VELMORA_THREADS and
#               OMP_NUM_THREADS unset) or a thread count; default "default 1 N"
#               with N the CPUs this process may use
#   ROUNDS      rounds per frame size (default 9)
# VELMORA_SIZES overrides the frame sizes, as "HxW HxWxC ..." (rows first).
# Inputs are doubles: A and B uniform in [0, 1), U and V in [-1.5, 1.5).
set -eu
[ $# -ge 1 ] || { echo "usage: $0 MODULE_DIR [SETTINGS [ROUNDS]]" >&2; exit 2; }
moduleDir=$(cd "$1" && pwd)
[ -f "$moduleDir/Velmora.oct" ] || [ -f "$moduleDir/Velmora.mex" ] ||
  { echo "no Velmora.oct or Velmora.mex in $moduleDir" >&2; exit 2; }
cpus=$(nproc)
settings="${2:-default 1 $cpus}"
rounds="${3:-9}"
sizes="${VELMORA_SIZES:-1x1 1x500 500x1 64x64 128x128x3 256x256x3 640x480x3 1920x1080x3 3840x2160x3}"
unset VELMORA_THREADS OMP_NUM_THREADS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

octaveList() {  # "a b c" -> {'a', 'b', 'c'}
  printf "{"; sep=""
  for item in $1; do printf "%s'%s'" "$sep" "$item"; sep=", "; done
  printf "}"
}

{
  echo "1;"
  echo "addpath('$moduleDir');"
  echo "settings = $(octaveList "$settings");"
  echo "sizes = $(octaveList "$sizes");"
  echo "rounds = $rounds;"
  cat <<'OCTAVE'
function use(setting)
  unsetenv('OMP_NUM_THREADS');
  if strcmp(setting, 'default')
    unsetenv('VELMORA_THREADS');
  else
    setenv('VELMORA_THREADS', setting);
  end
end

reference = 1;
for s = 1:numel(settings)
  if ~strcmp(settings{s}, 'default'), reference = s; break; end
end
printf('| frame | elements |');
printf(' %s (µs) |', settings{:});
for s = 1:numel(settings)
  if s ~= reference, printf(' %s / %s |', settings{s}, settings{reference}); end
end
printf('\n|---|---:|%s%s\n', repmat('---:|', 1, numel(settings)), repmat('---:|', 1, numel(settings) - 1));

rand('seed', 7);
for i = 1:numel(sizes)
  d = sscanf(strrep(sizes{i}, 'x', ' '), '%d')';
  if numel(d) < 3, d(3) = 1; end
  A = rand(d);  B = rand(d);
  U = repmat(3 * (rand(d(1:2)) - 0.5), [1 1 d(3)]);
  V = repmat(3 * (rand(d(1:2)) - 0.5), [1 1 d(3)]);
  % Calls per timing: about 30 ms of one-thread work, at least one.
  calls = max(1, round(30e-3 / (25e-9 * prod(d) + 3e-6)));
  W = Velmora(A, B, U, V);
  times = zeros(rounds, numel(settings));
  for r = 1:rounds
    for s = 1:numel(settings)
      use(settings{s});
      W = Velmora(A, B, U, V);
      t = tic;
      for c = 1:calls
        W = Velmora(A, B, U, V);
      end
      times(r, s) = toc(t) / calls;
    end
  end
  m = median(times, 1) * 1e6;
  printf('| %s | %d |', sizes{i}, prod(d));
  printf(' %.4g |', m);
  for s = 1:numel(settings)
    if s ~= reference, printf(' %.3f |', m(s) / m(reference)); end
  end
  printf('\n');
end
OCTAVE
} > "$work/threads_table.m"

echo "Octave call, $cpus usable CPUs of $(getconf _NPROCESSORS_ONLN), median of $rounds rounds"
octave-cli --norc --no-history --quiet "$work/threads_table.m"

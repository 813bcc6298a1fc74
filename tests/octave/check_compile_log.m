function check_compile_log(log, sourceCount, required, forbidden)
%CHECK_COMPILE_LOG  Checks the compile commands that a build of the module printed.
%   check_compile_log(LOG, N) fails unless LOG holds exactly N compile
%   commands, each for Octave's mex.h and with the floating-point flags of
%   every build of the module, and none that relaxes them (mkoctfile -v).
%   check_compile_log(LOG, N, REQUIRED, FORBIDDEN) checks another route's
%   commands (MATLAB's mex) for the flags REQUIRED and against FORBIDDEN.
%   Where a command gives -std= more than once, the last must be -std=c++17.
  if nargin < 3
    required = {'-ffp-contract=off', '-fno-fast-math', '-DVELMORA_HOST_OCTAVE', '-std=c++17', ...
                '-fvisibility=hidden'};
  end
  if nargin < 4
    forbidden = {'-ffast-math', '-ffp-contract=fast', '-ffp-contract=on', '-mfma', ...
                 '-Ofast', '-funsafe-math-optimizations'};
  end
  lines = strtrim(strsplit(log, "\n"));
  compiles = lines(~cellfun(@isempty, regexp(lines, '\s-c\s.*\.cpp\>', 'once')));
  if numel(compiles) ~= sourceCount
    error('%d compile commands, expected %d:\n%s', numel(compiles), sourceCount, log);
  end
  for k = 1:numel(compiles)
    words = strsplit(compiles{k});
    missing = setdiff(required, words);
    if ~isempty(missing)
      error('compile command without %s:\n%s', strjoin(missing, ' '), compiles{k});
    end
    relaxed = intersect(forbidden, words);
    if ~isempty(relaxed)
      error('compile command with %s:\n%s', strjoin(relaxed, ' '), compiles{k});
    end
    standards = words(strncmp(words, '-std=', 5));
    if ~isempty(standards) && ~strcmp(standards{end}, '-std=c++17')
      error('compile command whose last standard is %s:\n%s', standards{end}, compiles{k});
    end
  end
end

function check_compile_log(log, sourceCount)
%CHECK_COMPILE_LOG  Checks the commands that mkoctfile -v printed for a build.
%   check_compile_log(LOG, N) fails unless LOG holds exactly N compile
%   commands, each for Octave's mex.h and with the floating-point flags of
%   every build of the module, and none that relaxes them.
  lines = strtrim(strsplit(log, "\n"));
  compiles = lines(~cellfun(@isempty, regexp(lines, '\s-c\s.*\.cpp\>', 'once')));
  if numel(compiles) ~= sourceCount
    error('%d compile commands, expected %d:\n%s', numel(compiles), sourceCount, log);
  end
  required = {'-ffp-contract=off', '-fno-fast-math', '-DVELMORA_HOST_OCTAVE', '-std=c++17', ...
              '-fvisibility=hidden'};
  forbidden = {'-ffast-math', '-ffp-contract=fast', '-ffp-contract=on', '-mfma', ...
               '-Ofast', '-funsafe-math-optimizations'};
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
  end
end

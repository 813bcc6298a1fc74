function test_matlab_archive(archive, folder, moduleDir, wrongSource, scratch)
%TEST_MATLAB_ARCHIVE  Unpacks the MATLAB archive and runs its self-test in Octave.
%   test_matlab_archive(ARCHIVE, FOLDER, MODULEDIR, WRONGSOURCE, SCRATCH)
%   unzips ARCHIVE below SCRATCH (emptied first) and checks:
%     1. it holds the folder FOLDER with exactly the files a MATLAB user
%        gets, nothing else, and its Contents.m names only functions
%        that the folder holds;
%     2. with the Octave module of MODULEDIR copied beside them, that
%        velmora_selftest passes, one line per check and a summary (and,
%        called as a statement, prints no "ans ="), and that the demo runs
%        from the archive's files alone;
%     3. velmora_selftest against a wrong module (WRONGSOURCE, which
%        returns B unchanged) reports the checks it fails and raises an
%        error, while the checks of refused calls it passes stay "ok".
  confirm_recursive_rmdir(false, 'local');
  if exist(scratch, 'dir')
    rmdir(scratch, 's');
  end
  mkdir(scratch);

  % 1. The contents.
  unzip(archive, scratch);
  expected = {'Contents.m', 'LICENSE.txt', 'README.txt', 'Velmora.m', 'Velmora.mexa64', ...
              'Velmora.mexw64', 'VelmoraGradient.m', 'VelmoraGradient.mexa64', ...
              'VelmoraGradient.mexw64', 'readFlo.m', 'velmora_affine_demo.m', 'velmora_demo.m', ...
              'velmora_flow_image.m', 'velmora_scene.m', 'velmora_selftest.m', 'velmora_text.m', ...
              'writeFlo.m'};
  top = dir(scratch);
  unpacked = fullfile(scratch, folder);
  entries = dir(unpacked);
  got = sort({entries(~[entries.isdir]).name});
  if ~isequal({top(~ismember({top.name}, {'.', '..'})).name}, {folder}) ...
      || ~isequal(got, sort(expected)) || nnz([entries.isdir]) ~= 2
    error('the archive holds %s in %s, expected exactly %s in %s', strjoin(got, ', '), ...
          strjoin({top.name}, ', '), strjoin(sort(expected), ', '), folder);
  end

  % Contents.m's entries ("%   name  - what it does"): each a file here.
  contents = regexp(fileread(fullfile(unpacked, 'Contents.m')), ...
                    '^%\s+(\w+)\s+-\s', 'tokens', 'lineanchors');
  contents = cellfun(@(t) t{1}, contents, 'UniformOutput', false);
  [~, stems] = cellfun(@fileparts, got, 'UniformOutput', false);
  missing = setdiff(contents, stems);
  if numel(contents) < 5 || ~isempty(missing)
    error('Contents.m names %s, which the archive does not hold (of %d entries)', ...
          strjoin(missing, ', '), numel(contents));
  end

  % 2. The self-test and the demo with the Octave module beside the files.
  copyfile(fullfile(moduleDir, 'Velmora.mex'), unpacked);
  addpath(unpacked);
  if ~strcmp(which('Velmora'), fullfile(unpacked, 'Velmora.mex'))
    error('Velmora is %s, not the module beside the unpacked files', which('Velmora'));
  end
  log = evalc('ok = velmora_selftest();');
  printf('%s', log);
  lines = strsplit(strtrim(log), "\n");
  checks = lines(2:end - 1);
  total = numel(checks);
  if ~ok || total < 20 || ~all(strncmp(checks, '  ok    ', 8))
    error('velmora_selftest with the Octave module did not pass every check');
  end
  statement = evalc('velmora_selftest');
  if ~isempty(regexp(statement, '^\s*ans\s*=', 'lineanchors', 'once'))
    error('velmora_selftest as a statement printed "ans =":\n%s', statement);
  end
  summary = sprintf('Velmora self-test: %d of %d checks passed', total, total);
  if ~strcmp(lines{end}, summary) || isempty(strfind(lines{1}, unpacked))
    error('velmora_selftest: first line "%s", last "%s", expected the module and "%s"', ...
          lines{1}, lines{end}, summary);
  end
  panel = fullfile(scratch, 'demo.png');
  evalc('s = velmora_demo(panel);');
  if ~exist(panel, 'file') || ~all(cellfun(@(f) strncmp(which(f), unpacked, numel(unpacked)), ...
      {'velmora_demo', 'velmora_scene', 'velmora_text', 'velmora_flow_image', 'readFlo'}))
    error('the demo did not run from the archive''s files');
  end
  rmpath(unpacked);

  % 3. A wrong module.
  wrong = fullfile(scratch, 'wrong');
  mkdir(wrong);
  copyfile(fullfile(unpacked, 'velmora_selftest.m'), wrong);
  [out, status] = mkoctfile('--mex', '-o', fullfile(wrong, 'Velmora.mex'), wrongSource);
  if status ~= 0
    error('could not build the wrong module: %s', out);
  end
  addpath(wrong);
  cleaner = onCleanup(@() rmpath(wrong));
  raised = false;
  try
    evalc('velmora_selftest();');
  catch err
    raised = strcmp(err.identifier, 'velmora_selftest:failed');
  end
  log = evalc('ok = velmora_selftest();');
  printf('%s', log);
  lines = strsplit(strtrim(log), "\n");
  failedLines = lines(strncmp(lines, '  FAIL  ', 8));
  mustFail = {'worked example: half a pixel along a row', ...
              'NaN in B spreads to the cells that reach it', ...
              'uint8 frames are divided by 255', 'no output is refused'};
  for k = 1:numel(mustFail)
    prefix = ['  FAIL  ' mustFail{k} ':'];
    if ~any(strncmp(failedLines, prefix, numel(prefix)))
      error('the wrong module passes "%s"', mustFail{k});
    end
  end
  if ok || ~raised || ~any(strcmp(lines, '  ok    three inputs are refused'))
    error('velmora_selftest against the wrong module: returned %d, raised %d', ok, raised);
  end
  passed = numel(lines) - 2 - numel(failedLines);
  if ~strcmp(lines{end}, sprintf('Velmora self-test: %d of %d checks passed', passed, total))
    error('velmora_selftest against the wrong module ends with "%s"', lines{end});
  end
end

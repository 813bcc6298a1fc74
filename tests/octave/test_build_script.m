function test_build_script(outDir, kind, cmakeModule)
%TEST_BUILD_SCRIPT  Builds the module with matlab/build_velmora.m and tests it.
%   test_build_script(OUTDIR, KIND, CMAKEMODULE) runs build_velmora(OUTDIR,
%   '-v') in Octave (a fresh OUTDIR) as a user in the source tree's root
%   folder would, after "addpath matlab" -- with '-mex' too when KIND is
%   'mex' -- and checks that it printed no warning, that it built Velmora.oct
%   (KIND 'oct', the default) or Velmora.mex, what it compiled and with
%   which flags, that VelmoraGradient was built beside it, that the help
%   files and Contents.m were copied beside the modules, that the module is at most twice the size of CMAKEMODULE, the
%   same module from the CMake build (no debug information), and then runs
%   test_velmora on the module it built. For 'oct' build_velmora is called
%   as a statement, which must print no "ans = ", for 'mex' with an output,
%   which must be the module's path.
  here = fileparts(mfilename('fullpath'));
  matlabDir = fullfile(fileparts(fileparts(here)), 'matlab');
  if exist(outDir, 'dir')
    confirm_recursive_rmdir(false, 'local');
    rmdir(outDir, 's');
  end

  % A relative folder on the load path breaks when the working folder
  % changes, with a warning each time the path is read again.
  previous = cd(fileparts(matlabDir));
  addpath('matlab');
  options = {'-v'};
  if strcmp(kind, 'mex')
    options{end + 1} = '-mex';
  end
  lastwarn('');
  expected = fullfile(outDir, ['Velmora.' kind]);
  if strcmp(kind, 'oct')
    log = evalc('build_velmora(outDir, options{:})');
    moduleFile = expected;
  else
    log = evalc('moduleFile = build_velmora(outDir, options{:});');
  end
  warned = lastwarn();
  rmpath('matlab');
  cd(previous);
  printf('%s', log);
  if ~isempty(warned) || ~isempty(regexp(log, '^warning:', 'lineanchors', 'once'))
    error('build_velmora, run from the source root after addpath matlab, warned: %s', warned);
  end

  if ~isempty(regexp(log, '^\s*ans\s*=', 'lineanchors', 'once'))
    error('build_velmora as a statement printed "ans =":\n%s', log);
  end
  if ~strcmp(moduleFile, expected) || ~exist(moduleFile, 'file')
    error('build_velmora returned %s, expected %s', moduleFile, expected);
  end
  if ~exist(fullfile(outDir, ['VelmoraGradient.' kind]), 'file')
    error('build_velmora did not build VelmoraGradient.%s beside Velmora.%s', kind, kind);
  end
  built = dir(moduleFile);
  reference = dir(cmakeModule);
  if isempty(reference) || built.bytes > 2 * reference.bytes
    error('build_velmora''s %s has %d bytes, CMake''s %s %d: more than twice', moduleFile, ...
          built.bytes, cmakeModule, sum([reference.bytes]));
  end
  for name = {'Velmora.m', 'VelmoraGradient.m', 'Contents.m'}
    if ~exist(fullfile(outDir, name{1}), 'file')
      error('build_velmora did not copy %s beside the module', name{1});
    end
  end
  % Every listed source once but the other kind of module's entry points.
  listed = regexp(fileread(fullfile(matlabDir, 'module_sources.txt')), ...
                  '^[^#\s][^\r\n]*', 'match', 'lineanchors');
  other = struct('oct', 'mex', 'mex', 'oct').(kind);
  otherEntries = ~cellfun(@isempty, regexp(listed, ['^' other '(\s+\w+)?:'], 'once'));
  check_compile_log(log, numel(listed) - sum(otherEntries));
  % With g++, a file the list gives options of its own is compiled with them.
  [~, version] = system([strtrim(mkoctfile('-p', 'CXX')) ' --version']);
  if ~isempty(strfind(version, 'Free Software Foundation'))
    for k = 1:numel(listed)
      parts = regexp(listed{k}, '^(\S+)\s+g\+\+:\s*(.*)$', 'tokens', 'once');
      if isempty(parts)
        continue;
      end
      [~, stem] = fileparts(parts{1});
      compile = regexp(log, ['^.*\s-c\s.*' stem '\.cpp\>.*$'], 'match', 'once', 'lineanchors');
      if isempty(compile) || ~all(ismember(strsplit(strtrim(parts{2})), strsplit(compile)))
        error('%s not compiled with %s:\n%s', parts{1}, parts{2}, compile);
      end
    end
  end

  addpath(outDir);
  test_velmora(kind);
end

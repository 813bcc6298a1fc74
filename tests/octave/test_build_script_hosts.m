function test_build_script_hosts(outDir)
%TEST_BUILD_SCRIPT_HOSTS  build_velmora's MATLAB route on each MATLAB platform, faked.
%   test_build_script_hosts(OUTDIR) runs matlab/build_velmora.m in Octave
%   with the stand-ins of fake_matlab/ in place of MATLAB's mex, mexext and
%   its compiler configuration, once for each MATLAB platform: macOS on
%   Apple silicon and on Intel (Xcode's clang), Linux (gcc), Windows with
%   Visual C++ and with MinGW-w64. Each time the module must get the name
%   that platform's MATLAB loads, and every compile command the flags that
%   keep the results exact (check_compile_log.m). No compiler runs: this
%   checks the script's decisions, not the platforms' compilers.
  here = fileparts(mfilename('fullpath'));
  matlabDir = fullfile(fileparts(fileparts(here)), 'matlab');
  % Every listed source once but the Octave functions' entry points: MATLAB
  % builds the MEX modules.
  listed = regexp(fileread(fullfile(matlabDir, 'module_sources.txt')), ...
                  '^[^#\s][^\r\n]*', 'match', 'lineanchors');
  listed = listed(cellfun(@isempty, regexp(listed, '^oct(\s+\w+)?:', 'once')));

  gnuLike = {'-ffp-contract=off', '-fno-fast-math', '-std=c++17', '-fvisibility=hidden'};
  gnuRelaxed = {'-ffast-math', '-ffp-contract=fast', '-ffp-contract=on', '-mfma', '-Ofast', ...
                '-funsafe-math-optimizations'};
  msvc = {'/fp:precise', '/std:c++17'};
  msvcRelaxed = {'/fp:fast', '/fp:contract', '-fp:fast', '-fp:contract'};
  % name, mexext, manufacturer, compiler, flag variable, default flags, required, forbidden
  platforms = {
    'macOS, Apple silicon', 'mexmaca64', 'Apple', 'clang++', 'CXXFLAGS', ...
      '-fno-common -arch arm64 -fexceptions -std=c++14', gnuLike, gnuRelaxed
    'macOS, Intel', 'mexmaci64', 'Apple', 'clang++', 'CXXFLAGS', ...
      '-fno-common -arch x86_64 -fexceptions -std=c++14', gnuLike, gnuRelaxed
    'Linux', 'mexa64', 'GNU', 'g++', 'CXXFLAGS', ...
      '-fexceptions -fPIC -fno-omit-frame-pointer -pthread -std=c++11', gnuLike, gnuRelaxed
    'Windows, Visual C++', 'mexw64', 'Microsoft', 'cl', 'COMPFLAGS', ...
      '/Zp8 /GR /W3 /EHs /nologo /MD', msvc, msvcRelaxed
    'Windows, MinGW-w64', 'mexw64', 'GNU', 'x86_64-w64-mingw32-g++', 'CXXFLAGS', ...
      '-fexceptions -fno-omit-frame-pointer -std=c++11', gnuLike, gnuRelaxed
  };

  previousWarning = warning('off', 'Octave:shadowed-function');
  addpath(fullfile(here, 'fake_matlab'));
  addpath(matlabDir);
  cleanup = onCleanup(@() restore(here, matlabDir, previousWarning));
  for k = 1:rows(platforms)
    [name, ext, manufacturer, compiler, flagVariable, defaults, required, forbidden] = platforms{k, :};
    fake_matlab_platform(struct('mexext', ext, 'manufacturer', manufacturer, 'compiler', compiler, ...
                                'flagVariable', flagVariable, 'defaults', defaults));
    folder = fullfile(outDir, ext, manufacturer);
    log = evalc('moduleFile = build_velmora(folder, ''-v'');');
    fake_matlab_platform([]);
    expected = fullfile(folder, ['Velmora.' ext]);
    if ~strcmp(moduleFile, expected) || ~exist(expected, 'file')
      error('%s: build_velmora returned %s, expected %s', name, moduleFile, expected);
    end
    if ~exist(fullfile(folder, ['VelmoraGradient.' ext]), 'file')
      error('%s: build_velmora made no VelmoraGradient.%s', name, ext);
    end
    try
      check_compile_log(log, numel(listed), required, forbidden);
    catch failure
      error('%s: %s', name, failure.message);
    end
    printf('%s: Velmora.%s, %d compile commands with %s\n', name, ext, numel(listed), ...
           strjoin(required, ' '));
  end
end

function restore(here, matlabDir, previousWarning)
  fake_matlab_platform([]);
  rmpath(fullfile(here, 'fake_matlab'));
  rmpath(matlabDir);
  warning(previousWarning);
end

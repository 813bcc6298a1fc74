function moduleFile = build_velmora(outDir, varargin)
%BUILD_VELMORA  Build the Velmora module with mex (MATLAB) or mkoctfile (Octave).
%   build_velmora() compiles the module from the C++ sources of the source
%   tree that this file belongs to (the folder above it) and puts it beside
%   this file, next to its help file Velmora.m: in MATLAB Velmora.mexa64
%   (Linux), Velmora.mexw64 (Windows), Velmora.mexmaca64 (macOS on Apple
%   silicon) or Velmora.mexmaci64 (macOS on Intel), as mexext names it; in
%   GNU Octave Velmora.oct, a native Octave function, which hands its result
%   to Octave without the copy that Octave makes of a MEX function's.
%
%   build_velmora(OUTDIR) puts the module into the folder OUTDIR instead
%   (created if needed) and copies Velmora.m and Contents.m beside it.
%   build_velmora(OUTDIR, '-v') also shows the compiler's command lines.
%   build_velmora(OUTDIR, '-mex') builds, in Octave, the MEX module
%   Velmora.mex instead (the same results, the MATLAB interface). Only one of
%   the two belongs in one folder: Octave prefers Velmora.oct.
%   MODULEFILE = build_velmora(...) returns the path of the module.
%
%   Needs a C++17 compiler: in MATLAB the one chosen with "mex -setup C++"
%   (gcc or clang on Linux, Xcode's clang on macOS, Microsoft Visual C++ or
%   MinGW-w64 on Windows);
%   in Octave mkoctfile and Octave's development files (on Debian the
%   package liboctave-dev).
%
%   The sources are those listed in module_sources.txt beside this file.
%   Every build of the module gives the same bits, so each is compiled with
%   IEEE arithmetic as written: no contraction of a*b+c into a fused
%   multiply-add and no fast-math:
%     gcc, clang, Xcode, MinGW   -ffp-contract=off -fno-fast-math
%     Visual C++                 /fp:precise
%   In MATLAB the module calls MATLAB's array functions with 32-bit sizes,
%   declared by the sources themselves; in Octave it is compiled against
%   Octave's oct.h, or its mex.h for '-mex' (VELMORA_HOST_OCTAVE). Only the
%   entry point is exported (mexFunction, or GVelmora in Velmora.oct).
%
%   Example
%     build_velmora();          % then, in this folder:
%     W = Velmora(A, B, U, V);
%
%   See also VELMORA, MEX, MKOCTFILE.

  here = absolute_folder(fileparts(mfilename('fullpath')));
  root = fileparts(here);
  if nargin < 1 || isempty(outDir)
    outDir = here;
  end
  verbose = any(strcmp(varargin, '-v'));
  asMex = any(strcmp(varargin, '-mex'));
  unknown = varargin(~ismember(varargin, {'-v', '-mex'}));
  if ~isempty(unknown)
    error('build_velmora:usage', 'build_velmora: unknown option %s', unknown{1});
  end

  inOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if inOctave && ~asMex
    kind = 'oct';
  else
    kind = 'mex';
  end
  sources = read_source_list(fullfile(here, 'module_sources.txt'), root, kind);
  if ~exist(outDir, 'dir')
    mkdir(outDir);
  end
  outDir = absolute_folder(outDir);
  include = ['-I' root];

  if inOctave
    moduleFile = build_in_octave(outDir, include, sources, kind, verbose);
  else
    moduleFile = build_in_matlab(outDir, include, sources, verbose);
  end

  % The help file beside the module: the module wins over Velmora.m in one
  % folder, and "help Velmora" shows Velmora.m's text.
  if ~strcmp(outDir, here)
    copyfile(fullfile(here, 'Velmora.m'), outDir);
    copyfile(fullfile(here, 'Contents.m'), outDir);
  end
  fprintf('Built %s\n', moduleFile);
end

function moduleFile = build_in_octave(outDir, include, sources, kind, verbose)
  % mkoctfile takes compiler flags from the environment variable CXXFLAGS,
  % which replaces its defaults; the defaults are kept and ours appended.
  % The visibility flags hide everything but the entry point, which the
  % sources mark for export; -O3 after the defaults' -O2, as the CMake build
  % has it.
  flags = ['-std=c++17 -O3 -ffp-contract=off -fno-fast-math ' ...
           '-fvisibility=hidden -fvisibility-inlines-hidden'];
  previous = getenv('CXXFLAGS');
  restore = onCleanup(@() setenv('CXXFLAGS', previous));
  setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' ' flags]);

  moduleFile = fullfile(outDir, ['Velmora.' kind]);
  args = [{'-DVELMORA_HOST_OCTAVE', include, '-o', moduleFile}, sources];
  if strcmp(kind, 'mex')
    args = [{'--mex'}, args];
  end
  if verbose
    args = [{'-v'}, args];
  end
  [output, status] = mkoctfile(args{:});
  if ~isempty(output)
    fprintf('%s\n', output);
  end
  if status ~= 0
    error('build_velmora:failed', 'build_velmora: mkoctfile failed (status %d)', status);
  end
end

function moduleFile = build_in_matlab(outDir, include, sources, verbose)
  compiler = mex.getCompilerConfigurations('C++', 'Selected');
  if isempty(compiler)
    error('build_velmora:noCompiler', ...
          'build_velmora: no C++ compiler is set up; run "mex -setup C++" first');
  end
  if ~isempty(strfind(compiler.Manufacturer, 'Microsoft'))
    flags = {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise'};
  else
    % gcc or clang (Linux), Xcode's clang (macOS, where ARM64 fuses a * b + c
    % unless told not to) and MinGW-w64 (Windows).
    flags = {['CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-fast-math ' ...
              '-fvisibility=hidden -fvisibility-inlines-hidden']};
  end
  args = [{'-outdir', outDir, '-output', 'Velmora', include}, flags, sources];
  if verbose
    args = [{'-v'}, args];
  end
  mex(args{:});
  moduleFile = fullfile(outDir, ['Velmora.' mexext()]);
end

function sources = read_source_list(listFile, root, kind)
  % The paths of every module, and those marked "mex:" or "oct:" for KIND.
  text = fileread(listFile);
  lines = strtrim(regexp(text, '\r?\n', 'split'));
  lines = lines(~cellfun(@isempty, lines) & ~strncmp(lines, '#', 1));
  tags = regexp(lines, '^(mex|oct):\s*', 'tokens', 'once');
  tagged = ~cellfun(@isempty, tags);
  mine = false(size(lines));
  mine(tagged) = strcmp(cellfun(@(t) t{1}, tags(tagged), 'UniformOutput', false), kind);
  relative = regexprep(lines(~tagged | mine), '^(mex|oct):\s*', '');
  sources = cell(1, numel(relative));
  for k = 1:numel(relative)
    sources{k} = fullfile(root, strrep(relative{k}, '/', filesep));
    if ~exist(sources{k}, 'file')
      error('build_velmora:missingSource', 'build_velmora: %s not found', sources{k});
    end
  end
end

function folder = absolute_folder(folder)
  % The folder's absolute path, without a trailing separator. Octave keeps
  % a relative folder of the load path (addpath matlab) as it is, so there
  % the working folder must not change; MATLAB's path holds absolute ones.
  if exist('OCTAVE_VERSION', 'builtin')
    folder = make_absolute_filename(folder);
  else
    previous = cd(folder);
    folder = pwd();
    cd(previous);
  end
  if numel(folder) > 1 && any(folder(end) == '/\')
    folder = folder(1:end - 1);
  end
end

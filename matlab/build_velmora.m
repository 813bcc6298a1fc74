function varargout = build_velmora(outDir, varargin)
%BUILD_VELMORA  Build the Velmora modules with mex (MATLAB) or mkoctfile (Octave).
%   build_velmora() compiles the modules Velmora and VelmoraGradient from the
%   C++ sources of the source tree that this file belongs to (the folder
%   above it) and puts them beside this file, next to their help files
%   Velmora.m and VelmoraGradient.m: in MATLAB Velmora.mexa64
%   (Linux), Velmora.mexw64 (Windows), Velmora.mexmaca64 (macOS on Apple
%   silicon) or Velmora.mexmaci64 (macOS on Intel), as mexext names it; in
%   GNU Octave Velmora.oct, a native Octave function, which hands its result
%   to Octave without the copy that Octave makes of a MEX function's.
%
%   VelmoraGradient is built alike (VelmoraGradient.mexa64 and so on).
%
%   build_velmora(OUTDIR) puts the modules into the folder OUTDIR instead
%   (created if needed) and copies their help files and Contents.m beside
%   them.
%   build_velmora(OUTDIR, '-v') also shows the compiler's command lines.
%   build_velmora(OUTDIR, '-mex') builds, in Octave, the MEX module
%   Velmora.mex instead (the same results, the MATLAB interface). Only one of
%   the two belongs in one folder: Octave prefers Velmora.oct.
%   MODULEFILE = build_velmora(...) returns the path of the Velmora module,
%   [MODULEFILE, GRADIENTFILE] the VelmoraGradient module's too; called as
%   a statement it prints only what it built.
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
%   With gcc (MinGW too) a file the list names with "g++:" options is
%   compiled on its own with them as well.
%   In MATLAB the module calls MATLAB's array functions with 32-bit sizes,
%   declared by the sources themselves; in Octave it is compiled against
%   Octave's oct.h, or its mex.h for '-mex' (VELMORA_HOST_OCTAVE). Only the
%   entry point is exported (mexFunction, or GVelmora in Velmora.oct).
%   The sources the modules share are compiled once; each module is its
%   entry point linked with them.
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
  [sources, gccOptions, entries] = read_source_list(fullfile(here, 'module_sources.txt'), root, kind);
  if ~exist(outDir, 'dir')
    mkdir(outDir);
  end
  outDir = absolute_folder(outDir);
  include = ['-I' root];

  % Objects of the files compiled on their own, in a folder of this build.
  objectDir = tempname();
  mkdir(objectDir);
  removeObjects = onCleanup(@() remove_folder(objectDir));
  if inOctave
    moduleFiles = build_in_octave(outDir, include, sources, gccOptions, entries, objectDir, ...
                                  kind, verbose);
  else
    moduleFiles = build_in_matlab(outDir, include, sources, gccOptions, entries, objectDir, ...
                                  verbose);
  end

  % The help files beside the modules: a module wins over its .m file in
  % one folder, and "help Velmora" shows Velmora.m's text.
  if ~strcmp(outDir, here)
    for k = 1:numel(entries)
      copyfile(fullfile(here, [entries(k).name '.m']), outDir);
    end
    copyfile(fullfile(here, 'Contents.m'), outDir);
  end
  for k = 1:numel(moduleFiles)
    fprintf('Built %s\n', moduleFiles{k});
  end
  varargout = moduleFiles(1:min(nargout, numel(moduleFiles)));
end

function moduleFiles = build_in_octave(outDir, include, sources, gccOptions, entries, objectDir, ...
                                       kind, verbose)
  % mkoctfile takes compiler flags from the environment variable CXXFLAGS,
  % which replaces its defaults; the defaults are kept and ours appended.
  % The visibility flags hide everything but the entry point, which the
  % sources mark for export; -O3 after the defaults' -O2 and -g0 after their
  % -g, as the CMake build has it (debug information would make the module
  % some 30 times larger).
  flags = [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' -std=c++17 -O3 -g0 -ffp-contract=off ' ...
           '-fno-fast-math -fvisibility=hidden -fvisibility-inlines-hidden'];
  previous = getenv('CXXFLAGS');
  restore = onCleanup(@() setenv('CXXFLAGS', previous));
  common = {'-DVELMORA_HOST_OCTAVE', include};
  if strcmp(kind, 'mex')
    common = [{'--mex'}, common];
  end
  if verbose
    common = [{'-v'}, common];
  end

  objects = compile_shared(sources, gccOptions, is_gcc_octave(), objectDir, ...
    @(source, options, object) run_mkoctfile([flags ' ' options], ...
                                             [common, {'-c', source, '-o', object}]));
  moduleFiles = {};
  for k = 1:numel(entries)
    moduleFiles{end + 1} = fullfile(outDir, [entries(k).name '.' kind]);
    run_mkoctfile(flags, [common, {'-o', moduleFiles{end}, entries(k).source}, objects]);
  end
end

function run_mkoctfile(flags, args)
  setenv('CXXFLAGS', flags);
  [output, status] = mkoctfile(args{:});
  if ~isempty(output)
    fprintf('%s\n', output);
  end
  if status ~= 0
    error('build_velmora:failed', 'build_velmora: mkoctfile failed (status %d)', status);
  end
end

% Whether Octave's compiler is g++ (clang also answers to __GNUC__, but not
% to this): the one that takes the list's "g++:" options.
function gcc = is_gcc_octave()
  [status, text] = system([strtrim(mkoctfile('-p', 'CXX')) ' --version']);
  gcc = status == 0 && ~isempty(strfind(text, 'Free Software Foundation'));
end

function moduleFiles = build_in_matlab(outDir, include, sources, gccOptions, entries, objectDir, ...
                                       verbose)
  compiler = mex.getCompilerConfigurations('C++', 'Selected');
  if isempty(compiler)
    error('build_velmora:noCompiler', ...
          'build_velmora: no C++ compiler is set up; run "mex -setup C++" first');
  end
  if ~isempty(strfind(compiler.Manufacturer, 'Microsoft'))
    flags = 'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise';
  else
    % gcc or clang (Linux), Xcode's clang (macOS, where ARM64 fuses a * b + c
    % unless told not to) and MinGW-w64 (Windows).
    flags = ['CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-fast-math ' ...
             '-fvisibility=hidden -fvisibility-inlines-hidden'];
  end
  common = {include};
  if verbose
    common = [{'-v'}, common];
  end
  objects = compile_shared(sources, gccOptions, strcmp(compiler.Manufacturer, 'GNU'), ...
    objectDir, @(source, options, object) compile_in_matlab(common, [flags ' ' options], ...
                                                             source, object));
  moduleFiles = {};
  for k = 1:numel(entries)
    mex(common{:}, '-outdir', outDir, '-output', entries(k).name, flags, entries(k).source, ...
        objects{:});
    moduleFiles{end + 1} = fullfile(outDir, [entries(k).name '.' mexext()]);
  end
end

% mex -c names the object itself (.o or .obj) in the folder it is given.
function compile_in_matlab(common, flags, source, object)
  folder = fileparts(object);
  mex(common{:}, '-c', '-outdir', folder, flags, source);
  [~, stem] = fileparts(source);
  made = dir(fullfile(folder, [stem '.o*']));
  movefile(fullfile(folder, made(1).name), object);
end

% The shared sources, each compiled once by compile(source, options,
% object) into an object that every module links; with g++ a file that has
% options of its own gets them.
function objects = compile_shared(sources, gccOptions, gcc, objectDir, compile)
  objects = {};
  for k = 1:numel(sources)
    [~, stem] = fileparts(sources{k});
    object = fullfile(objectDir, sprintf('%d_%s.o', k, stem));
    options = '';
    if gcc
      options = gccOptions{k};
    end
    compile(sources{k}, options, object);
    objects{end + 1} = object;
  end
end

% The paths every module shares, for each the options given after "g++:"
% ('' if none), and the entry points marked for KIND ("mex:" or "oct:" for
% Velmora, "mex NAME:" or "oct NAME:" for the function NAME), each a
% function's name and source.
function [sources, gccOptions, entries] = read_source_list(listFile, root, kind)
  text = fileread(listFile);
  lines = strtrim(regexp(text, '\r?\n', 'split'));
  entries = lines(~cellfun(@isempty, lines) & ~strncmp(lines, '#', 1));
  lines = entries;
  sources = {};
  gccOptions = {};
  entries = struct('name', {}, 'source', {});
  for k = 1:numel(lines)
    parts = regexp(lines{k}, ['^((?<tag>mex|oct)(\s+(?<name>\w+))?:\s*)?(?<path>\S+)' ...
                              '(\s+g\+\+:\s*(?<options>.*))?$'], 'names', 'once');
    if isempty(parts)
      error('build_velmora:badList', 'build_velmora: cannot read "%s" in %s', lines{k}, listFile);
    end
    if ~isempty(parts.tag) && ~strcmp(parts.tag, kind)
      continue;
    end
    path = fullfile(root, strrep(parts.path, '/', filesep));
    if ~exist(path, 'file')
      error('build_velmora:missingSource', 'build_velmora: %s not found', path);
    end
    if isempty(parts.tag)
      sources{end + 1} = path;
      gccOptions{end + 1} = strtrim(parts.options);
    elseif isempty(parts.name)
      entries = [struct('name', 'Velmora', 'source', path), entries];
    else
      entries(end + 1) = struct('name', parts.name, 'source', path);
    end
  end
end

function remove_folder(folder)
  if exist(folder, 'dir')
    if exist('OCTAVE_VERSION', 'builtin')
      confirm_recursive_rmdir(false, 'local');
    end
    rmdir(folder, 's');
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

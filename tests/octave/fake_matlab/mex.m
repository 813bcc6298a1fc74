function varargout = mex(varargin)
%MEX  Stand-in for MATLAB's mex in test_build_script_hosts.m.
%   With no arguments it returns what MATLAB's mex package offers the build
%   script, mex.getCompilerConfigurations. Otherwise it prints the compile
%   command of each source as mex -v would on the faked platform (the
%   platform's compiler and default flags, with "VAR=VALUE" arguments applied
%   as mex applies them, $VAR standing for the default) and writes an empty
%   module file named as that platform's MATLAB names it; with -c, an empty
%   object file per source instead. Objects given are linked silently.
  platform = fake_matlab_platform();
  if nargin == 0
    varargout = {struct('getCompilerConfigurations', @(varargin) struct( ...
      'Manufacturer', platform.manufacturer, 'Name', platform.compiler))};
    return
  end
  flags = platform.defaults;
  outDir = pwd();
  name = '';
  includes = {};
  sources = {};
  compileOnly = false;
  k = 1;
  while k <= nargin
    arg = varargin{k};
    if any(strcmp(arg, {'-outdir', '-output'}))
      if strcmp(arg, '-outdir'), outDir = varargin{k + 1}; else, name = varargin{k + 1}; end
      k = k + 2;
      continue
    end
    assignment = regexp(arg, '^([A-Z]+)=(.*)$', 'tokens', 'once');
    if ~isempty(assignment)
      % Only the variable the platform's compile command reads counts.
      if strcmp(assignment{1}, platform.flagVariable)
        flags = strrep(assignment{2}, ['$' platform.flagVariable], platform.defaults);
      end
    elseif strncmp(arg, '-I', 2)
      includes{end + 1} = arg;
    elseif ~isempty(regexp(arg, '\.(cpp|c)$', 'once'))
      sources{end + 1} = arg;
    elseif strcmp(arg, '-c')
      compileOnly = true;
    elseif ~isempty(regexp(arg, '\.(o|obj)$', 'once'))
      % an object compiled before: linked, not compiled
    elseif ~strcmp(arg, '-v')
      error('fake mex: unexpected argument %s', arg);
    end
    k = k + 1;
  end
  for k = 1:numel(sources)
    printf('%s -c %s %s %s\n', platform.compiler, flags, strjoin(includes, ' '), sources{k});
  end
  if compileOnly
    for k = 1:numel(sources)
      [~, stem] = fileparts(sources{k});
      fclose(fopen(fullfile(outDir, [stem '.o']), 'w'));
    end
    varargout = {};
    return
  end
  if isempty(name)
    [~, name] = fileparts(sources{1});
  end
  fclose(fopen(fullfile(outDir, [name '.' platform.mexext]), 'w'));
  varargout = {};
end

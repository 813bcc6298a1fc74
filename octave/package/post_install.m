function post_install(desc)
% Run by pkg install once the files are in place. pkg puts Velmora.mex in
% the package's architecture folder and the help-only Velmora.m in its
% main folder, but Octave looks for a compiled function's help text only
% beside the function itself; so Velmora.m goes beside Velmora.mex too.
  modules = glob(fullfile(desc.archprefix, '*', 'Velmora.mex'));
  if isempty(modules)
    error('velmora: Velmora.mex was not installed under %s', desc.archprefix);
  end
  for k = 1:numel(modules)
    copyfile(fullfile(desc.dir, 'Velmora.m'), fileparts(modules{k}));
  end
end

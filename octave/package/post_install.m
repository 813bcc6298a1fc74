function post_install(desc)
% Run by pkg install once the files are in place. pkg puts Velmora.oct in
% the package's architecture folder and the help-only Velmora.m in its
% main folder, but the module reads its help text (and "test Velmora" its
% tests) from Velmora.m beside itself; so Velmora.m goes beside Velmora.oct
% too.
  modules = glob(fullfile(desc.archprefix, '*', 'Velmora.oct'));
  if isempty(modules)
    error('velmora: Velmora.oct was not installed under %s', desc.archprefix);
  end
  for k = 1:numel(modules)
    copyfile(fullfile(desc.dir, 'Velmora.m'), fileparts(modules{k}));
  end
end

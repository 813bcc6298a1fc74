function post_install(desc)
% Run by pkg install once the files are in place. pkg puts Velmora.oct and
% VelmoraGradient.oct in the package's architecture folder and their
% help-only .m files in its main folder, but each module reads its help text
% (and "test Velmora" its tests) from its .m file beside itself; so each .m
% file goes beside its .oct too.
  for name = {'Velmora', 'VelmoraGradient'}
    modules = glob(fullfile(desc.archprefix, '*', [name{1} '.oct']));
    if isempty(modules)
      error('velmora: %s.oct was not installed under %s', name{1}, desc.archprefix);
    end
    for k = 1:numel(modules)
      copyfile(fullfile(desc.dir, [name{1} '.m']), fileparts(modules{k}));
    end
  end
end

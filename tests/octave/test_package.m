function test_package(tarball, scratch)
%TEST_PACKAGE  Tests the Octave package: its Makefile, pkg install and the result.
%   test_package(TARBALL, SCRATCH) works only below the folder SCRATCH
%   (emptied first) and in this process's pkg settings, which it points
%   there, so no package list or prefix of the user is read or changed:
%     1. unpacks TARBALL and runs make in its src folder, checking the
%        compile commands and their flags;
%     2. for -local and -global in turn: pkg install into a prefix below
%        SCRATCH, pkg load, "which Velmora" naming the installed
%        Velmora.oct, the help text beside the module, the whole of
%        test_velmora on the installed module and the demo's functions on
%        the path, "test Velmora" and "demo Velmora" (the blocks at the end
%        of Velmora.m), velmora_selftest, and the categories of the INDEX;
%        then pkg uninstall, which must leave nothing behind.
  confirm_recursive_rmdir(false, 'local');
  if exist(scratch, 'dir')
    rmdir(scratch, 's');
  end
  mkdir(scratch);

  % 1. The Makefile on its own.
  unpacked = fullfile(scratch, 'unpacked');
  untar(tarball, unpacked);
  top = glob(fullfile(unpacked, '*', 'DESCRIPTION'));
  if numel(top) ~= 1
    error('%s should hold one folder with a DESCRIPTION', tarball);
  end
  src = fullfile(fileparts(top{1}), 'src');
  [status, log] = system(sprintf('make -C "%s" 2>&1', src));
  printf('%s', log);
  if status ~= 0
    error('make in the package''s src folder failed');
  end
  [~, sources] = system(sprintf('find "%s" -name "*.cpp"', src));
  check_compile_log(log, numel(strsplit(strtrim(sources), "\n")));

  % 2. pkg install, load, use, uninstall.
  for mode = {'-local', '-global'}
    root = fullfile(scratch, mode{1}(2:end));
    mkdir(root);
    pkg('local_list', fullfile(root, 'local_list'));
    pkg('global_list', fullfile(root, 'global_list'));
    pkg('prefix', fullfile(root, 'share'), fullfile(root, 'lib'));
    pkg('install', mode{1}, tarball);
    pkg('load', 'velmora');
    try
      module = which('Velmora');
      [~, ~, ext] = fileparts(module);
      if ~strncmp(module, fullfile(root, 'lib'), numel(fullfile(root, 'lib'))) ...
          || ~strcmp(ext, '.oct')
        error('after pkg load, Velmora is %s, not the installed Velmora.oct', module);
      end
      for name = {'velmora_demo', 'velmora_scene', 'readFlo', 'writeFlo'}
        if ~strncmp(which(name{1}), root, numel(root))
          error('the package does not provide %s', name{1});
        end
      end
      test_velmora('oct');
      check_package_conventions(root);
    catch err
      error('pkg install %s: %s', mode{1}, err.message);
    end
    pkg('unload', 'velmora');
    pkg('uninstall', mode{1}, 'velmora');
    left = [glob(fullfile(root, 'share', '*')); glob(fullfile(root, 'lib', '*'))];
    if ~isempty(left) || ~isempty(pkg('list'))
      error('pkg uninstall %s left %s', mode{1}, strjoin(left', ', '));
    end
    printf('ok    pkg install %s, load, test_velmora, uninstall\n', mode{1});
  end
end

function check_package_conventions(root)
  % test Velmora: every test block of the installed Velmora.m passes.
  file = file_in_loadpath('Velmora.m');
  blocks = numel(regexp(fileread(file), '^%!(test|error)', 'lineanchors'));
  [passed, total] = test('Velmora');
  if blocks == 0 || total ~= blocks || passed ~= total
    error('test Velmora: %d of %d passed, %s has %d test blocks', passed, total, file, blocks);
  end
  % demo Velmora: each demo runs ("failed" is how demo reports an error).
  [~, starts] = test('Velmora', 'grabdemo');
  for k = 1:numel(starts) - 1
    out = evalc(sprintf('demo(''Velmora'', %d)', k));
    if ~isempty(strfind(out, 'failed'))
      error('demo Velmora %d failed:\n%s', k, out);
    end
  end
  if numel(starts) < 2
    error('demo Velmora: no demo in %s', file);
  end
  out = evalc('ok = velmora_selftest();');
  if ~ok
    error('velmora_selftest of the installed package failed:\n%s', out);
  end
  % The INDEX: each function of the package in one category, the .flo
  % files and the colour coding as utilities.
  description = pkg('describe', '-verbose', 'velmora');
  provides = description{1}.provides;
  listed = {};
  for k = 1:numel(provides)
    listed = [listed, provides{k}.functions(:)'];
  end
  installed = glob(fullfile(root, 'share', '*', '*.m'));
  [~, names] = cellfun(@fileparts, installed, 'UniformOutput', false);
  names = setdiff(names, {'Contents'});
  if ~isequal(sort(listed), sort(names(:)'))
    error('the INDEX lists %s, the package has %s', strjoin(sort(listed), ', '), ...
          strjoin(sort(names(:)'), ', '));
  end
  utilities = provides(cellfun(@(p) strcmp(p.category, 'Utilities'), provides));
  if numel(utilities) ~= 1 || ~isequal(sort(utilities{1}.functions(:)'), ...
                                       {'readFlo', 'velmora_flow_image', 'writeFlo'})
    error('the INDEX has no category Utilities of readFlo, writeFlo, velmora_flow_image');
  end
  printf('ok    test Velmora (%d tests), demo Velmora (%d demos), velmora_selftest, INDEX\n', ...
         total, numel(starts) - 1);
end

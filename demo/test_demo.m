function test_demo()
%TEST_DEMO  Tests of the .flo reader and writer and of the demo.
%   test_demo() runs every test, prints one line per test and ends with an
%   error when any failed, so that
%       octave-cli --eval "addpath('<module dir>'); addpath('demo'); test_demo"
%   exits non-zero on failure. The demo tests need Velmora on the path.

  tests = {@flo_layout_against_hand_built_bytes, @flo_round_trip_table, ...
           @flo_rejects_bad_files, @demo_embedded_scene, @demo_user_files, ...
           @demo_rejects_mismatched_flow};
  failed = 0;
  for k = 1:numel(tests)
    name = func2str(tests{k});
    try
      tests{k}();
      printf('ok    %s\n', name);
    catch err
      failed = failed + 1;
      printf('FAIL  %s\n      %s\n', name, err.message);
    end
  end
  if failed > 0
    error('test_demo: %d of %d tests failed', failed, numel(tests));
  end
  printf('all %d tests passed\n', numel(tests));
end

% --- .flo format -------------------------------------------------------

function flo_layout_against_hand_built_bytes()
  % 2 rows, 3 columns; u = 10 * row + column, v = -(u + 0.5), so a swapped
  % component, a transposed layout or a wrong row order all show.
  [c, r] = meshgrid(0:2, 0:1);
  U = 10 * r + c;
  V = -(U + 0.5);
  values = zeros(1, 12);
  k = 1;
  for row = 0:1
    for col = 0:2
      values(k) = 10 * row + col;
      values(k + 1) = -(10 * row + col + 0.5);
      k = k + 2;
    end
  end
  dir = scratch_dir();
  cleaner = onCleanup(@() remove_dir(dir));
  reference = fullfile(dir, 'reference.flo');
  write_raw(reference, 202021.25, [3 2], values);

  [gotU, gotV] = readFlo(reference);
  expect_same_bits('readFlo U', gotU, U);
  expect_same_bits('readFlo V', gotV, V);

  written = fullfile(dir, 'written.flo');
  writeFlo(written, U, V);
  expect_same_bits('writeFlo bytes', file_bytes(written), file_bytes(reference));
  % The tag is the four bytes "PIEH".
  bytes = file_bytes(written);
  expect_same_bits('tag bytes', bytes(1:4), double('PIEH')');
end

function flo_round_trip_table()
  % name, U, V; values exact in float32 so the round trip is bit-exact.
  big = 1e9;   % the largest magnitude still read as a known value
  cases = {
    'one pixel',        2.5,                 -0.125
    'one row',          [0 1 -2 3.75],       [4 -5 6 -7.5]
    'one column',       [0; 1; -2],          [3; -4; 5.25]
    'non-square',       reshape(1:15, 3, 5), -reshape(1:15, 3, 5) / 8
    'unknown and edge', [NaN big; -big 0],   [-0 NaN; big -big]
    'single input',     single([1.5 -2]),    single([0 7])
  };
  dir = scratch_dir();
  cleaner = onCleanup(@() remove_dir(dir));
  for k = 1:rows(cases)
    [name, U, V] = cases{k, :};
    path = fullfile(dir, sprintf('case%d.flo', k));
    writeFlo(path, U, V);
    [gotU, gotV] = readFlo(path);
    expect_same_bits([name ' U'], gotU, double(U));
    expect_same_bits([name ' V'], gotV, double(V));
  end

  % Values beyond 1e9 in either direction are unknown.
  path = fullfile(dir, 'unknown.flo');
  write_raw(path, 202021.25, [2 1], [1e10 -2e9 1e9 0.5]);
  [gotU, gotV] = readFlo(path);
  expect_same_bits('unknown U', gotU, [NaN 1e9]);
  expect_same_bits('unknown V', gotV, [NaN 0.5]);
end

function flo_rejects_bad_files()
  % name, tag, int32 header fields, float32 values
  cases = {
    'wrong tag',        202021.5,  [1 1],  [0 0]
    'zero width',       202021.25, [0 1],  []
    'negative height',  202021.25, [2 -1], [0 0 0 0]
    'short data',       202021.25, [2 2],  zeros(1, 7)
    'long data',        202021.25, [1 1],  zeros(1, 3)
    'huge header',      202021.25, [65536 65536], [0 0]
    'header cut short', 202021.25, 5,      []
  };
  dir = scratch_dir();
  cleaner = onCleanup(@() remove_dir(dir));
  for k = 1:rows(cases)
    [name, tag, dims, values] = cases{k, :};
    path = fullfile(dir, sprintf('bad%d.flo', k));
    write_raw(path, tag, dims, values);
    expect_bad_flo(name, path);
  end
  empty = fullfile(dir, 'empty.flo');
  fclose(fopen(empty, 'w'));
  expect_bad_flo('empty file', empty);
  expect_bad_flo('missing file', fullfile(dir, 'missing.flo'));
end

% --- demo --------------------------------------------------------------

function demo_embedded_scene()
  dir = scratch_dir();
  cleaner = onCleanup(@() remove_dir(dir));
  out = fullfile(dir, 'sub', 'panel.png');
  evalc('s = velmora_demo(out);');
  check_panel(out, 384, 512);
  if ~(s.errorAfter < 0.05 * s.errorBefore)
    error('error after warping %.6g is not well below before %.6g', ...
          s.errorAfter, s.errorBefore);
  end
  if ~(s.insideFraction > 0.9 && s.insideFraction < 1)
    error('the flow should leave the frame at a few pixels: inside %.4f', ...
          s.insideFraction);
  end
end

function demo_user_files()
  % The embedded scene through the file path: an 8-bit and a 16-bit PNG
  % and a .flo file with a block of unknown flow.
  [frame1, frame2, U, V] = velmora_scene(96, 128);
  U(10:20, 30:40) = NaN;
  dir = scratch_dir();
  cleaner = onCleanup(@() remove_dir(dir));
  f1 = fullfile(dir, 'frame1.png');
  f2 = fullfile(dir, 'frame2.png');
  flo = fullfile(dir, 'flow.flo');
  imwrite(uint8(round(255 * frame1)), f1);
  imwrite(uint16(round(65535 * frame2)), f2);
  writeFlo(flo, U, V);
  out = fullfile(dir, 'panel.png');
  evalc('s = velmora_demo(out, f1, f2, flo);');
  check_panel(out, 96, 128);
  if ~(isfinite(s.errorAfter) && s.errorAfter < 0.25 * s.errorBefore)
    error('error after warping %.6g is not well below before %.6g', ...
          s.errorAfter, s.errorBefore);
  end
  if ~(s.errorBefore > 0.01)
    error('frames read from files look alike before warping: %.6g', s.errorBefore);
  end
end

function demo_rejects_mismatched_flow()
  [frame1, frame2, U, V] = velmora_scene(32, 48);
  dir = scratch_dir();
  cleaner = onCleanup(@() remove_dir(dir));
  f1 = fullfile(dir, 'frame1.png');
  f2 = fullfile(dir, 'frame2.png');
  flo = fullfile(dir, 'flow.flo');
  imwrite(uint8(255 * frame1), f1);
  imwrite(uint8(255 * frame2), f2);
  writeFlo(flo, U.', V.');
  try
    evalc('velmora_demo(fullfile(dir, ''panel.png''), f1, f2, flo)');
  catch err
    if ~strcmp(err.identifier, 'velmora:demo') || isempty(strfind(err.message, 'flow'))
      error('unexpected error for a transposed flow: %s', err.message);
    end
    return;
  end
  error('a transposed flow was accepted');
end

% --- helpers -----------------------------------------------------------

function check_panel(path, rows, cols)
  if ~exist(path, 'file')
    error('no panel written at %s', path);
  end
  img = imread(path);
  want = [2 * rows + 3, 3 * cols + 6, 3];
  if ~isequal(size(img), want) || ~isa(img, 'uint8')
    error('panel is %s %s, expected %s uint8', mat2str(size(img)), class(img), mat2str(want));
  end
  if numel(unique(img(:))) < 64
    error('panel has only %d grey levels: it shows no scene', numel(unique(img(:))));
  end
end

function expect_bad_flo(name, path)
  try
    [~, ~] = readFlo(path);
  catch err
    if ~strcmp(err.identifier, 'velmora:badFlo')
      error('%s: wrong error %s: %s', name, err.identifier, err.message);
    end
    return;
  end
  error('%s: readFlo accepted a bad file', name);
end

function expect_same_bits(name, got, want)
  if ~isequal(size(got), size(want))
    error('%s: size %s, expected %s', name, mat2str(size(got)), mat2str(size(want)));
  end
  g = double(got(:));
  w = double(want(:));
  same = (g == w & signbit(g) == signbit(w)) | (isnan(g) & isnan(w));
  k = find(~same, 1);
  if ~isempty(k)
    [r, c] = ind2sub(size(want), k);
    error('%s: first difference at (%d, %d): got %.17g [%s], expected %.17g [%s]', ...
          name, r, c, g(k), num2hex(g(k)), w(k), num2hex(w(k)));
  end
end

function write_raw(path, tag, dims, values)
  fid = fopen(path, 'w', 'ieee-le');
  fwrite(fid, tag, 'float32');
  fwrite(fid, dims, 'int32');
  fwrite(fid, values, 'float32');
  fclose(fid);
end

function bytes = file_bytes(path)
  fid = fopen(path, 'r');
  bytes = fread(fid, Inf, 'uint8');
  fclose(fid);
end

function dir = scratch_dir()
  dir = tempname();
  mkdir(dir);
end

function remove_dir(dir)
  confirm_recursive_rmdir(false, 'local');
  rmdir(dir, 's');
end

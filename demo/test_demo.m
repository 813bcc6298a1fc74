function test_demo()
%TEST_DEMO  Tests of the .flo reader and writer, the text and the demo.
%   test_demo() runs every test, prints one line per test and ends with an
%   error when any failed, so that
%       octave-cli --eval "addpath('<module dir>'); addpath('demo'); test_demo"
%   exits non-zero on failure. The demo tests need Velmora on the path.

  tests = {@flo_layout_against_hand_built_bytes, @flo_round_trip_table, ...
           @flo_rejects_bad_files, @text_font_covers_printable_ascii, ...
           @text_layout_and_scale, @demo_embedded_scene, @demo_user_files, ...
           @demo_large_frames_reduced, @demo_text_whole_where_the_text_doubles, ...
           @demo_rejects_mismatched_flow, @affine_demo_recovers_the_motion};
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

% --- the affine motion by Gauss-Newton (VelmoraGradient) -----------------

function affine_demo_recovers_the_motion()
  % Three iterations each: both within a thousandth of a pixel of the
  % known flow, and settled.
  exact = [];
  differences = [];
  evalc('[exact, differences] = velmora_affine_demo(3);');
  if ~(exact(end) < 1e-3 && differences(end) < 1e-3 && exact(1) > exact(end))
    error('flow errors %s (exact) and %s (differences), expected below 1e-3 px', ...
          mat2str(exact', 3), mat2str(differences', 3));
  end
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

% --- text ---------------------------------------------------------------

function text_font_covers_printable_ascii()
  % One glyph per printable character, each of its own: a glyph pasted
  % twice or a row lost in the table shows here. Only the characters that
  % hang below the baseline use rows 8 and 9.
  printable = char(32:126);
  hanging = ',gjpqy';
  seen = containers.Map();
  for ch = printable
    g = velmora_text(ch);
    if ~isequal(size(g), [9 6]) || any(g(:, 6))
      error('"%s": glyph of %s, or ink in the spacing column', ch, mat2str(size(g)));
    end
    key = sprintf('%d', g(:));
    if isKey(seen, key)
      error('"%s" and "%s" have the same glyph', seen(key), ch);
    end
    seen(key) = ch;
    if xor(any(any(g(8:9, :))), any(ch == hanging))
      error('"%s": ink below the baseline is %d, expected %d', ch, ...
            any(any(g(8:9, :))), any(ch == hanging));
    end
    if ch ~= ' ' && ~any(g(:))
      error('"%s" has no ink', ch);
    end
  end
end

function text_layout_and_scale()
  % Characters follow each other every 6 columns; a scale repeats each
  % dot; characters outside the font are drawn as '?'.
  line = velmora_text('a1?');
  expect_same_bits('three characters', double(line), ...
                   double([velmora_text('a'), velmora_text('1'), velmora_text('?')]));
  expect_same_bits('outside the font', double(velmora_text(char([10 200 127]))), ...
                   double(repmat(velmora_text('?'), 1, 3)));
  big = velmora_text('W', 3);
  small = velmora_text('W');
  expect_same_bits('scale 3', double(big), double(kron(small, ones(3))));
  expect_same_bits('empty text', double(size(velmora_text(''))), [9 0]);
end

% --- demo --------------------------------------------------------------

function demo_embedded_scene()
  dir = scratch_dir();
  cleaner = onCleanup(@() remove_dir(dir));
  out = fullfile(dir, 'sub', 'panel.png');
  console = evalc('s = velmora_demo(out);');
  panel = check_panel(out, s);
  if ~(s.errorAfter < 0.05 * s.errorBefore)
    error('error after warping %.6g is not well below before %.6g', ...
          s.errorAfter, s.errorBefore);
  end
  if ~(s.insideFraction > 0.9 && s.insideFraction < 1)
    error('the flow should leave the frame at a few pixels: inside %.4f', ...
          s.insideFraction);
  end

  % The error scale: the 99th percentile (nearest rank) of the error
  % before warping, averaged over the channels, over the inside pixels.
  [frame1, frame2, U, V] = velmora_scene();
  [x, y] = meshgrid(0:columns(U) - 1, 0:rows(U) - 1);
  inside = x + U >= 0 & x + U <= columns(U) - 1 & y + V >= 0 & y + V <= rows(U) - 1;
  before = mean(abs(frame2 - frame1), 3);
  values = sort(before(inside));
  expect_same_bits('error scale', s.errorScale, values(ceil(0.99 * numel(values))));
  frameSize = sprintf('%d rows x %d columns x 3', rows(U), columns(U));
  expect_labels(s, {'frame 1', 'frame 2', 'frame 2 warped: W', frameSize, ...
                    sprintf('mean %.4g  RMS %.4g', s.errorBefore, s.rmsBefore), ...
                    sprintf('mean %.4g  RMS %.4g', s.errorAfter, s.rmsAfter), ...
                    sprintf('max %.3g px (white: at rest)', s.maxFlow), ...
                    sprintf('%.3g', s.errorScale), 'tiles at full size'});

  % The console names the sizes as the panel does, in one order.
  for text = {['frames of ' frameSize], sprintf('(%d rows x %d columns)', s.panelSize)}
    if isempty(strfind(console, text{1}))
      error('the console does not say "%s":\n%s', text{1}, console);
    end
  end

  % Full size tiles: the warped tile shows W, tinted blue where the moved
  % position leaves the frame and the pixel took frame 1.
  W = Velmora(frame1, frame2, repmat(U, [1 1 3]), repmat(V, [1 1 3]));
  blue = reshape([0.15 0.40 1.00], 1, 1, 3);
  tinted = W;
  tinted(repmat(~inside, [1 1 3])) = 0;
  tinted = tinted + repmat(~inside, [1 1 3]) .* ((1 - 0.55) * W + 0.55 * blue);
  expect_same_bits('warped tile', tile_of(panel, s, 'frame 2 warped: W'), ...
                   uint8(round(255 * tinted)));
  expect_same_bits('frame 1 tile', tile_of(panel, s, 'frame 1'), uint8(round(255 * frame1)));
end

function demo_user_files()
  % The embedded scene through the file path: an 8-bit and a 16-bit PNG
  % and a .flo file with a block of unknown flow, in tiles enlarged twice.
  [frame1, frame2, U, V] = velmora_scene(96, 128);
  U(10:20, 30:40) = NaN;
  dir = scratch_dir();
  cleaner = onCleanup(@() remove_dir(dir));
  [f1, f2, flo] = write_inputs(dir, uint8(round(255 * frame1)), ...
                               uint16(round(65535 * frame2)), U, V);
  out = fullfile(dir, 'panel.png');
  evalc('s = velmora_demo(out, f1, f2, flo);');
  panel = check_panel(out, s);
  if ~(isfinite(s.errorAfter) && s.errorAfter < 0.25 * s.errorBefore)
    error('error after warping %.6g is not well below before %.6g', ...
          s.errorAfter, s.errorBefore);
  end
  if ~(s.errorBefore > 0.01)
    error('frames read from files look alike before warping: %.6g', s.errorBefore);
  end
  if s.enlargement ~= 2 || s.reduction ~= 1
    error('tiles of 96 x 128 frames: enlarged %d, reduced %d, expected 2 and 1', ...
          s.enlargement, s.reduction);
  end
  expect_labels(s, {'frame1.png, frame2.png, flow.flo', 'tiles at 2 x size'});
  % Unknown flow is green in the warped tile and both error tiles, on all
  % four pixels each flow pixel became.
  green = uint8(round(255 * [0.10 0.75 0.30]));
  for title = {'frame 2 warped: W', 'error before |frame 2 - frame 1|', 'error after |W - frame 1|'}
    tile = tile_of(panel, s, title{1});
    block = tile(19:40, 59:80, :);
    want = repmat(reshape(green, 1, 1, 3), [22 22 1]);
    expect_same_bits([title{1} ': unknown flow'], block, want);
  end
end

function demo_large_frames_reduced()
  % 1110 x 1282 grey frames (shown as grey RGB): tiles reduced by 3, the
  % panel bounded.
  [x, y] = meshgrid(0:1281, 0:1109);
  ramp = mod(x + y, 256);
  dir = scratch_dir();
  cleaner = onCleanup(@() remove_dir(dir));
  [f1, f2, flo] = write_inputs(dir, uint8(ramp), uint8(mod(ramp + 1, 256)), ...
                               -0.5 * ones(size(x)), -0.5 * ones(size(x)));
  out = fullfile(dir, 'panel.png');
  evalc('s = velmora_demo(out, f1, f2, flo);');
  check_panel(out, s);
  if s.reduction ~= 3 || s.enlargement ~= 1 || ~isequal(s.tiles(1).size, [370 428])
    error('tiles of 1110 x 1282 frames: reduced %d, enlarged %d, %s, expected 3, 1, [370 428]', ...
          s.reduction, s.enlargement, mat2str(s.tiles(1).size));
  end
  expect_labels(s, {'tiles at 1/3 size'});
end

function demo_text_whole_where_the_text_doubles()
  % Tiles of 400 columns, the narrowest with text at twice the font's size,
  % and 399, the widest at its size: every label but the file names whole.
  dir = scratch_dir();
  cleaner = onCleanup(@() remove_dir(dir));
  for cols = [399 400]
    [frame1, frame2, U, V] = velmora_scene(300, cols);
    [f1, f2, flo] = write_inputs(dir, uint8(round(255 * frame1)), uint8(round(255 * frame2)), U, V);
    out = fullfile(dir, 'panel.png');
    evalc('s = velmora_demo(out, f1, f2, flo);');
    check_panel(out, s);
    texts = {s.labels.text};
    cut = texts(~cellfun(@isempty, regexp(texts, '\.\.$')) & cellfun(@isempty, strfind(texts, '.png')));
    if ~isempty(cut)
      error('tiles of %d columns: labels cut: %s', cols, strjoin(cut, ' | '));
    end
    expect_labels(s, {'error (channel mean): 0 to the 99th percentile before warping'});
  end
end

function demo_rejects_mismatched_flow()
  [frame1, frame2, U, V] = velmora_scene(32, 48);
  dir = scratch_dir();
  cleaner = onCleanup(@() remove_dir(dir));
  [f1, f2, flo] = write_inputs(dir, uint8(255 * frame1), uint8(255 * frame2), U.', V.');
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

function panel = check_panel(path, s)
  % The panel as written: its size that of the stats, bounded for any
  % frame size; every label drawn in the ink colour where its glyphs are.
  if ~exist(path, 'file')
    error('no panel written at %s', path);
  end
  panel = imread(path);
  if ~isequal(size(panel), [s.panelSize 3]) || ~isa(panel, 'uint8')
    error('panel is %s %s, expected %s uint8', mat2str(size(panel)), class(panel), ...
          mat2str([s.panelSize 3]));
  end
  if any(s.panelSize > [1200 1960])
    error('panel of %s is larger than 1200 x 1960', mat2str(s.panelSize));
  end
  if numel(unique(panel(:))) < 64
    error('panel has only %d grey levels: it shows no scene', numel(unique(panel(:))));
  end
  ink = uint8(round(255 * 0.1));
  for k = 1:numel(s.labels)
    label = s.labels(k);
    mask = velmora_text(label.text, label.scale);
    area = panel(label.row + (0:rows(mask) - 1), label.col + (0:columns(mask) - 1), :);
    area = reshape(area, [], 3);
    if ~all(all(area(mask(:), :) == ink))
      error('label "%s" at (%d, %d) is not drawn in ink', label.text, label.row, label.col);
    end
  end
end

function expect_labels(s, texts)
  % Each of TEXTS is one label or a part of one.
  drawn = {s.labels.text};
  for k = 1:numel(texts)
    if ~any(~cellfun(@isempty, strfind(drawn, texts{k})))
      error('no label holds "%s"; the panel has: %s', texts{k}, strjoin(drawn, ' | '));
    end
  end
end

function tile = tile_of(panel, s, title)
  k = find(strcmp({s.tiles.title}, title));
  if numel(k) ~= 1
    error('no tile "%s" on the panel', title);
  end
  t = s.tiles(k);
  tile = panel(t.row + (0:t.size(1) - 1), t.col + (0:t.size(2) - 1), :);
end

function [f1, f2, flo] = write_inputs(dir, frame1, frame2, U, V)
  f1 = fullfile(dir, 'frame1.png');
  f2 = fullfile(dir, 'frame2.png');
  flo = fullfile(dir, 'flow.flo');
  imwrite(frame1, f1);
  imwrite(frame2, f2);
  writeFlo(flo, U, V);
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

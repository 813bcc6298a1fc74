function test_velmora(kind)
%TEST_VELMORA  Tests of the Velmora module as GNU Octave loads and calls it.
%   test_velmora(KIND) runs every test against the Velmora first on the
%   path, which must be the module of file type KIND: 'oct' (Octave's native
%   function Velmora.oct, the default) or 'mex' (the MEX module
%   Velmora.mex). Both give the same results and the same messages. It
%   prints one line per test and ends with an error when any failed, so that
%       octave-cli --eval "addpath('<module dir>'); test_velmora('oct')"
%   exits non-zero on failure.
%
%   Results are compared bit for bit (signed zeros apart, NaN equal to any
%   NaN) with an independent reading of the arithmetic written here in
%   Octave (reference_warp below): the import of each class, the
%   central-difference derivatives with repeated borders, the sixteen
%   bicubic coefficients of a cell and the sum of their terms, in the
%   module's order of operations.

  if nargin < 1
    kind = 'oct';
  end
  tests = {@failure_table_in_order, @out_of_memory_is_reported, ...
           @worked_examples, @classes_table, @mixed_classes_table, ...
           @shapes_and_flows_against_reference, @empty_inputs_table, ...
           @inputs_unchanged, @only_entry_point_exported, ...
           @module_wins_and_help_shows_text, @gradient_failure_table_in_order, ...
           @gradient_beside_velmora};
  failed = 0;
  for k = 1:numel(tests)
    name = func2str(tests{k});
    try
      if nargin(tests{k}) > 0
        tests{k}(kind);
      else
        tests{k}();
      end
      printf('ok    %s\n', name);
    catch err
      failed = failed + 1;
      printf('FAIL  %s\n      %s\n', name, strrep(err.message, "\n", "\n      "));
    end
  end
  printf('module: %s\n', which('Velmora'));
  if failed > 0
    error('test_velmora: %d of %d tests failed', failed, numel(tests));
  end
  printf('all %d tests passed\n', numel(tests));
end

% --- messages ---------------------------------------------------------------

function m = messages()
  % The module's messages in the order its tests take effect. Octave puts
  % the function's name in front: err.message is "Velmora: " and the text.
  m = struct( ...
    'inputs',    'Only four input arguments are allowed!', ...
    'outputs',   'Only one output arguments are allowed!', ...
    'gradientOutputs', 'Only one to three output arguments are allowed!', ...
    'sparse',    'Sparse arrays are not supported!', ...
    'class',     'Unknown type of the image!', ...
    'dimension', 'The image doesn''t have the appropriate dimension!', ...
    'size',      'The image is too large!', ...
    'shape',     'Image size does not match!', ...
    'memory',    'Out of memory!');
end

function failure_table_in_order()
  cases = failure_cases();
  for k = 1:rows(cases)
    [name, nout, args, message] = cases{k, :};
    expect_error(name, nout, args, ['Velmora: ' message]);
  end
end

% VelmoraGradient's refusals: Velmora's table, in the same order, with its
% own output rule (one to three): Velmora's two outputs become four, and
% every row refused for its inputs is refused so with three outputs too.
function gradient_failure_table_in_order()
  m = messages();
  cases = failure_cases();
  for k = 1:rows(cases)
    [name, nout, args, message] = cases{k, :};
    if strcmp(message, m.outputs)
      message = m.gradientOutputs;
    end
    counts = nout;
    if nout == 2
      counts = 4;
    elseif nout == 1
      counts = [1 3];
    end
    for n = counts
      expect_error(sprintf('%s (%d outputs)', name, n), n, args, ...
                   ['VelmoraGradient: ' message], @VelmoraGradient);
    end
  end
end

% W of VelmoraGradient is Velmora's, bit for bit, for every output count;
% Wx and Wy are zero where A was taken; its own test blocks pass.
function gradient_beside_velmora()
  B = rand(9, 12, 3);
  A = -rand(9, 12, 3);
  U = repmat(4 * rand(9, 12) - 2, [1 1 3]);
  V = repmat(4 * rand(9, 12) - 2, [1 1 3]);
  W = Velmora(A, B, U, V);
  [W1] = VelmoraGradient(A, B, U, V);
  [W2, Wx2] = VelmoraGradient(A, B, U, V);
  [W3, Wx, Wy] = VelmoraGradient(A, B, U, V);
  if ~isequal(W, W1, W2, W3) || ~isequal(Wx2, Wx)
    error('VelmoraGradient''s W or Wx differs between its output counts or from Velmora''s W');
  end
  [rows, columns, ~] = size(A);
  [x, y] = meshgrid(1:columns, 1:rows);
  outside = repmat(x + U(:, :, 1) < 1 | x + U(:, :, 1) > columns | ...
                   y + V(:, :, 1) < 1 | y + V(:, :, 1) > rows, [1 1 3]);
  if any(Wx(outside)) || any(Wy(outside)) || ~any(Wx(~outside))
    error('Wx, Wy not zero exactly where the position leaves B');
  end
  [passed, total] = test('VelmoraGradient');
  if passed ~= total || total == 0
    error('test VelmoraGradient: %d of %d passed', passed, total);
  end
end

function cases = failure_cases()
  g = reshape(1:6, 2, 3);          % a valid 2 x 3 frame
  z = zeros(2, 3);
  four = {g, g, z, z};
  big2 = zeros(0, 2^31);           % no elements, but more columns than a record holds
  big3 = zeros(2^16, 2^15, 0);     % 2^31 pixels of no channels
  bigRows = zeros(2^31, 0);        % more rows than a record holds
  bigPages = zeros(0, 0, 2^31);    % more channels than a record holds
  d4 = zeros(2, 3, 1, 2);          % four dimensions
  m = messages();
  % name, nargout, inputs, expected message; each row also breaks the tests
  % that come later, so the order of the tests shows.
  cases = {
    'no inputs',                          1, {},                          m.inputs
    'three inputs',                       1, {g, g, z},                   m.inputs
    'five inputs',                        1, {g, g, z, z, z},             m.inputs
    'three inputs, no output',            0, {g, g, z},                   m.inputs
    'five inputs, two outputs, logical',  2, {true, g, z, z, z},          m.inputs
    'no output',                          0, four,                        m.outputs
    'two outputs',                        2, four,                        m.outputs
    'two outputs, sparse and logical',    2, {sparse(g), true(2, 3), z, z}, m.outputs
    'no output, mismatched shapes',       0, {g, g, z', z'},              m.outputs
    'sparse A',                           1, {sparse(g), g, z, z},        m.sparse
    'sparse logical V',                   1, {g, g, z, sparse(true(2, 3))}, m.sparse
    'sparse B before 4-D U',              1, {g, sparse(g), d4, z},       m.sparse
    'logical A',                          1, {true(2, 3), g, z, z},       m.class
    'char B',                             1, {g, 'abc', z, z},            m.class
    'cell U',                             1, {g, g, {1, 2}, z},           m.class
    'struct V',                           1, {g, g, z, struct('a', 1)},   m.class
    'int64 A',                            1, {int64(g), g, z, z},         m.class
    'uint64 V',                           1, {g, g, z, uint64(z)},        m.class
    'function handle B',                  1, {g, @sin, z, z},             m.class
    'int64 A before sparse B',            1, {int64(g), sparse(g), z, z}, m.class
    'logical U, shapes mismatched',       1, {g, g, true(3, 2), z},       m.class
    '4-D A',                              1, {d4, g, z, z},               m.dimension
    '4-D uint8 V',                        1, {g, g, z, uint8(d4)},        m.dimension
    '4-D A before logical B',             1, {d4, true(2, 3), z, z},      m.dimension
    '4-D B before int64 U',               1, {g, d4, int64(z), z},        m.dimension
    'A of 0 x 2^31',                      1, {big2, g, z, z},             m.size
    'U of 2^16 x 2^15 x 0',               1, {g, g, big3, z},             m.size
    'B of 2^31 x 0',                      1, {g, bigRows, z, z},          m.size
    'V of 0 x 0 x 2^31',                  1, {g, g, z, bigPages},         m.size
    'too large B before char V',          1, {g, big2, z, 'ab'},          m.size
    'U transposed',                       1, {g, g, z', z},               m.shape
    'V transposed',                       1, {g, g, z, z'},               m.shape
    'B one row more',                     1, {g, [g; g(1, :)], z, z},     m.shape
    'flows of 1 channel, frames of 3',    1, {cat(3, g, g, g), cat(3, g, g, g), z, z}, m.shape
    'V of 3 channels',                    1, {g, g, z, cat(3, z, z, z)},  m.shape
    'empty flows, frames not',            1, {g, g, [], []},              m.shape
    'mixed classes, B transposed',        1, {uint8(g), single(g'), int16(z), z}, m.shape
  };
end

function out_of_memory_is_reported()
  % Under an address space limit set a little above what the process holds
  % now: with room for less than the result (8 bytes per element) the result
  % cannot be made, and the call ends with the message of Octave's MEX
  % interface (the native module says the same); with room for the result
  % but not for what the module needs besides -- a flow so wild that every
  % column's cells span the frame, so the whole derivative images (and B's
  % doubles) are made, four frames of doubles -- the module answers with
  % its message. Each is called three times under one limit: a call that
  % kept the result's buffer or the module's would leave no room for the
  % next one's result. Once the limit is lifted it works again.
  x = zeros(2000, 10000, 'uint8');  % 20 MB here, 160 MB as double
  z = x;
  wild = mod(reshape(0:2e7 - 1, 2000, 10000) * 7919, 10000) - repmat(0:9999, 2000, 1);
  pid = getpid();
  [status, limits] = system(sprintf( ...
    'prlimit --pid %d --as --raw --noheadings --output SOFT,HARD', pid));
  if status ~= 0
    error('prlimit failed: %s', limits);
  end
  limits = strsplit(strtrim(limits));
  rows = {100e6, 'Velmora: failed to allocate 160000000 bytes of memory'
          250e6, ['Velmora: ' messages().memory]};
  for r = 1:size(rows, 1)
    held = 1024 * sscanf(regexp(fileread('/proc/self/status'), 'VmSize:\s*(\d+)', ...
                                  'tokens', 'once'){1}, '%d');
    set_soft_limit(pid, sprintf('%.0f', held + rows{r, 1}), limits{2});
    restore = onCleanup(@() set_soft_limit(pid, limits{1}, limits{2}));
    messages_got = cell(1, 3);
    for call = 1:3
      try
        w = Velmora(x, x, wild, z);
      catch err
        messages_got{call} = err.message;
      end
    end
    clear restore;
    if ~all(strcmp(messages_got, rows{r, 2}))
      error('with %.0f MB of room: got "%s", expected "%s" each time', rows{r, 1} / 1e6, ...
            strjoin(messages_got, '", "'), rows{r, 2});
    end
  end
  y = uint8(mod(0:999, 256))';
  expect_same_bits('after the limit is lifted', Velmora(y, y, 0 * y, 0 * y), double(y) / 255);
end

function set_soft_limit(pid, soft, hard)
  status = system(sprintf('prlimit --pid %d --as=%s:%s', pid, soft, hard));
  if status ~= 0
    error('prlimit could not set the address space limit');
  end
end

% --- values -----------------------------------------------------------------

function worked_examples()
  B = reshape(0:11, 3, 4) .^ 2;        % 3 rows, 4 columns, curved so shifts show
  A = -reshape(1:12, 3, 4);
  Z = zeros(3, 4);
  one = ones(3, 4);
  Z3 = zeros(3, 4, 3);               % flows have the frames' channel count
  row = [0 1 2 3];
  beyond = 3 + 4 * eps(3);             % a little right of the last column
  channels = cat(3, B, 100 + B, 50 - B);
  fallback = cat(3, A, 2 * A, 3 * A);
  flowNaN = zeros(3, 4);  flowNaN(1, 2) = NaN;  flowNaN(2, 1) = Inf;  flowNaN(3, 4) = -Inf;
  expectNaN = channels;
  expectNaN(1, 2, :) = NaN;
  expectNaN(2, 1, :) = fallback(2, 1, :);
  expectNaN(3, 4, :) = fallback(3, 4, :);
  % name, A, B, U, V, expected result
  cases = {
    'half a pixel along a row', [9 9 9 9], row, 0.5 * ones(1, 4), zeros(1, 4), ...
        [0.4375 1.5 2.5625 9]
    'uint8 frame, zero flow', zeros(2, 3, 'uint8'), uint8([0 255 51; 102 153 204]), ...
        zeros(2, 3), zeros(2, 3), [0 1 0.2; 0.4 0.6 0.8]
    'zero flow reproduces B', A, B, Z, Z, B
    'zero flow, 3 channels', fallback, channels, Z3, Z3, channels
    'one pixel right: A at the leaving edge', A, B, one, Z, [B(:, 2:4) A(:, 4)]
    'one pixel left: A at the leaving edge', A, B, -one, Z, [A(:, 1) B(:, 1:3)]
    'one pixel down: A at the last row', A, B, Z, one, [B(2:3, :); A(3, :)]
    'one pixel up, 3 channels', fallback, channels, Z3, -ones(3, 4, 3), ...
        cat(1, fallback(1, :, :), channels(1:2, :, :))
    'uint8 flow of 255 moves one pixel', A, B, uint8(255 * one), uint8(Z), ...
        [B(:, 2:4) A(:, 4)]
    'int16 flow of -255 moves one pixel up', A, B, int16(Z), int16(-255 * one), ...
        [A(1, :); B(1:2, :)]
    'exactly on the last column is inside', 9 * ones(1, 4), row, [3 2 1 0], zeros(1, 4), ...
        [3 3 3 3]
    'a little beyond the last column', 9 * ones(1, 4), row, beyond - [0 1 2 3], ...
        zeros(1, 4), [9 9 9 9]
    'a little left of the first column', 9 * ones(1, 4), row, [-eps 0 0 0], zeros(1, 4), ...
        [9 1 2 3]
    'one column: any horizontal move leaves', [7; 8; 9], [1; 2; 3], [1e-300; -1e-300; 0], ...
        zeros(3, 1), [7; 8; 3]
    'NaN flow gives NaN, infinite flow gives A', fallback, channels, ...
        repmat(flowNaN, [1 1 3]), Z3, expectNaN
    'NaN flow gives A where the other component leaves', [7 8], [1 2], [NaN -3], ...
        [5 NaN], [7 8]
    'whole pixel of 1.99e307: the patch sums stay finite', 7, 1.99e307, 0, 0, 1.99e307
    'whole pixel of 2e307: the patch sums overflow', 7, 2e307, 0, 0, NaN
    'whole pixel of 1e308: the patch sums overflow', 7, 1e308, 0, 0, NaN
    'whole pixel of -0 gives +0', 7, -0, 0, 0, 0
    'infinite vertical flow gives A', A, B, Z, [Inf -Inf 0 0; Z(2:3, :)], ...
        [A(1, 1:2) B(1, 3:4); B(2:3, :)]
  };
  for k = 1:rows(cases)
    [name, a, b, u, v, want] = cases{k, :};
    expect_same_bits(name, call_velmora(name, a, b, u, v), want);
    expect_same_bits([name ' (reference)'], reference_warp(a, b, u, v), want);
  end
end

function classes_table()
  % class, four values that probe its range; each class alone for all four
  % inputs. Integers are divided by 255 whatever their range, floats never.
  cases = {
    'uint8',  [0 255 51 1]
    'int8',   [-128 127 0 -1]
    'uint16', [65535 0 257 1]
    'int16',  [32767 -32768 0 5]
    'uint32', [4294967295 0 2147483648 7]
    'int32',  [-2147483648 2147483647 0 -7]
    'single', [300 0.5 -1.25 0.1]
    'double', [300 0.5 -1e300 pi]
  };
  rand('state', 1);
  for k = 1:rows(cases)
    [cls, values] = cases{k, :};
    B = cast(reshape(values, 2, 2), cls);
    A = cast(reshape(values([4 3 2 1]), 2, 2), cls);
    Z = zeros(2, 2, cls);
    if isinteger(B)
      imported = double(B) / 255;
    else
      imported = double(B);
    end
    expect_same_bits([cls ': zero flow gives B as imported'], Velmora(A, B, Z, Z), imported);
    % The same class for the flow, moving by a fraction of a pixel.
    [A, B, U, V] = random_inputs({cls, cls, cls, cls}, [5 6 2]);
    expect_same_bits([cls ': moving flow'], call_velmora(cls, A, B, U, V), ...
                     reference_warp(A, B, U, V));
  end
end

function mixed_classes_table()
  % classes of A, B, U, V; each input is converted on its own.
  cases = {
    'uint8',  'uint8',  'double', 'double'   % frames on 0..1, flows in pixels
    'double', 'uint8',  'single', 'int16'
    'single', 'uint32', 'uint8',  'int8'
    'int32',  'double', 'uint16', 'single'
    'uint16', 'int8',   'int32',  'uint32'
    'int16',  'single', 'double', 'uint8'
  };
  rand('state', 2);
  for k = 1:rows(cases)
    classes = cases(k, :);
    [A, B, U, V] = random_inputs(classes, [6 5 3]);
    name = strjoin(classes, ', ');
    expect_same_bits(name, call_velmora(name, A, B, U, V), reference_warp(A, B, U, V));
  end
  % uint8 frames with a double flow: the result is on the 0..1 scale.
  B = uint8([10 20 30 40]);
  W = Velmora(B, B, [1 1 1 0], zeros(1, 4));
  expect_same_bits('uint8 frames, double flow', W, [20 30 40 40] / 255);
end

function shapes_and_flows_against_reference()
  % rows, columns, channels; flows that stay inside, leave the frame, land
  % on whole pixels and on the border, with NaN and infinities in the flows
  % and in B. The flows have as many channels as the frames; the module
  % reads their first channel, so the others hold noise that must not show.
  cases = {
    '1 x 1',           [1 1 1]
    'one row',         [1 7 1]
    'one column',      [7 1 1]
    '2 x 2',           [2 2 1]
    'non-square',      [5 8 1]
    '3 channels',      [6 5 3]
    '5 channels',      [4 4 5]
    '2 channels, tall', [9 3 2]
  };
  rand('state', 3);
  for k = 1:rows(cases)
    [name, shape] = cases{k, :};
    [A, B, U, V] = random_inputs({'double', 'double', 'double', 'double'}, shape);
    n = shape(1) * shape(2);
    % Whole-pixel moves and exact border positions for some pixels.
    pick = randperm(n, ceil(n / 3));
    U(pick) = round(U(pick));
    V(pick) = round(V(pick));
    if n >= 4
      U(pick(1)) = NaN;
      V(pick(end)) = Inf;
      U(randi(n)) = -Inf;
      B(randi(numel(B))) = Inf;
      B(randi(numel(B))) = NaN;
    end
    expect_same_bits(name, call_velmora(name, A, B, U, V), reference_warp(A, B, U, V));
    % The flows' other channels are not read.
    if shape(3) > 1
      U1 = repmat(U(:, :, 1), [1 1 shape(3)]);
      V1 = repmat(V(:, :, 1), [1 1 shape(3)]);
      expect_same_bits([name ', first flow channel only'], Velmora(A, B, U1, V1), ...
                       Velmora(A, B, U, V));
    end
  end
  % Complex inputs: the real part is read.
  [A, B, U, V] = random_inputs({'double', 'double', 'double', 'double'}, [4 5 1]);
  expect_same_bits('complex B and U', Velmora(A, complex(B, 1), complex(U, -2), V), ...
                   reference_warp(A, B, U, V));
  expect_same_bits('complex A and V', Velmora(complex(A, -3), B, U, complex(V, 2)), ...
                   reference_warp(A, B, U, V));
  % Values Octave keeps in another form than a full array (a range, a
  % diagonal or permutation matrix, a lazy index, a scalar, complex single)
  % give what the same values as full arrays give.
  ramp = 0:0.25:4.75;                                   % 1 x 20, a range
  perm = eye(4)([2 1 4 3], :);
  lazy = find([1 0 1 1 0 1]) / 4;                       % 1 x 4
  [A4, B4] = random_inputs({'double', 'double', 'double', 'double'}, [4 4 1]);
  cases = {
    'range B and U',             {1:20, 20:-1:1, ramp / 10, 0 * ramp}
    'diagonal A and V',          {eye(4), B4, 0.3 * perm, eye(4)}
    'permutation B and U',       {A4, perm, perm, zeros(4)}
    'lazy index U',              {[1 2 3 4], [5 6 7 8], lazy, zeros(1, 4)}
    'scalars',                   {7, 9, 0, 0}
    'complex single B',          {single(A4), complex(single(B4), 1), zeros(4), zeros(4)}
  };
  for k = 1:rows(cases)
    [name, args] = cases{k, :};
    fulls = cellfun(@unshared_copy, args, 'UniformOutput', false);
    expect_same_bits(name, call_velmora(name, args{:}), reference_warp(fulls{:}));
  end
end

function empty_inputs_table()
  % inputs, expected size of the "double" result.
  cases = {
    '0 x 0 double',           {[], [], [], []},                                   [0 0]
    '0 x 0, mixed classes',   {zeros(0, 'uint8'), single([]), int32([]), zeros(0, 'uint16')}, [0 0]
    '0 x 3',                  {zeros(0, 3), zeros(0, 3), zeros(0, 3), zeros(0, 3)}, [0 3]
    '3 x 0, int8',            {zeros(3, 0, 'int8'), zeros(3, 0), zeros(3, 0), zeros(3, 0)}, [3 0]
    '2 x 3 x 0',              {zeros(2, 3, 0), zeros(2, 3, 0), zeros(2, 3, 0), zeros(2, 3, 0)}, [2 3 0]
  };
  for k = 1:rows(cases)
    [name, args, shape] = cases{k, :};
    W = Velmora(args{:});
    if ~isa(W, 'double') || ~isequal(size(W), shape) || ~isreal(W) || issparse(W)
      error('%s: result is %s %s, expected double %s', name, class(W), ...
            mat2str(size(W)), mat2str(shape));
    end
  end
end

function inputs_unchanged()
  % Each input is compared with a copy of its own (not one that shares its
  % memory) after calls that succeed and after calls that fail late.
  rand('state', 4);
  [A, B, U, V] = random_inputs({'uint8', 'double', 'single', 'int16'}, [4 6 3]);
  calls = {
    'successful call',            {A, B, U, V}
    'same array four times',      {B, B, B, B}
    'fails on the shape of B',    {A, B(:, 1:5, :), U, V}
    'fails on the class of V',    {A, B, U, int64(V)}
  };
  for k = 1:rows(calls)
    [name, args] = calls{k, :};
    copies = cellfun(@unshared_copy, args, 'UniformOutput', false);
    try
      w = Velmora(args{:});
    catch
    end
    for j = 1:numel(args)
      if ~strcmp(class(args{j}), class(copies{j}))
        error('%s: input %d changed class', name, j);
      end
      expect_same_bits(sprintf('%s: input %d', name, j), args{j}, copies{j});
    end
  end
  W = Velmora(A, B, U, V);
  if ~isa(W, 'double') || ~isequal(size(W), size(B))
    error('result is %s %s, expected double %s', class(W), mat2str(size(W)), ...
          mat2str(size(B)));
  end
end

% --- the module file --------------------------------------------------------

function only_entry_point_exported(kind)
  % The one symbol Octave looks for: mexFunction in a MEX file, G and the
  % function's name in a native one.
  for name = {'Velmora', 'VelmoraGradient'}
    entry = struct('mex', 'mexFunction', 'oct', ['G' name{1}]).(kind);
    file = which(name{1});
    [status, out] = system(sprintf('nm -D --defined-only "%s"', file));
    if status ~= 0
      error('nm failed on %s: %s', file, out);
    end
    lines = strtrim(strsplit(strtrim(out), "\n"));
    names = cellfun(@(line) last_word(line), lines, 'UniformOutput', false);
    if ~isequal(names, {entry})
      error('%s exports %s, expected only %s', file, strjoin(names, ', '), entry);
    end
  end
end

function module_wins_and_help_shows_text(kind)
  file = which('Velmora');
  [folder, ~, ext] = fileparts(file);
  if ~strcmp(ext, ['.' kind]) || exist('Velmora') ~= 3
    error('Velmora resolves to %s (exist says %d), expected the module Velmora.%s', ...
          file, exist('Velmora'), kind);
  end
  m = messages();
  text = help('Velmora');
  wanted = [{'W = Velmora(A, B, U, V) warps frame B by the displacement field (U, V)'}, ...
            cellfun(@(m) ['"' m '"'], struct2cell(rmfield(m, 'gradientOutputs'))', ...
                    'UniformOutput', false)];
  for k = 1:numel(wanted)
    if isempty(strfind(text, wanted{k}))
      error('help Velmora (module in %s) lacks: %s\n--- help text:\n%s', folder, ...
            wanted{k}, text);
    end
  end
  file = which('VelmoraGradient');
  if ~strcmp(fileparts(file), folder) || exist('VelmoraGradient') ~= 3
    error('VelmoraGradient resolves to %s, not the module beside %s', file, folder);
  end
  text = help('VelmoraGradient');
  wanted = {'[W, Wx, Wy] = VelmoraGradient(A, B, U, V)', ['"' m.gradientOutputs '"'], ...
            ['"' m.shape '"']};
  for k = 1:numel(wanted)
    if isempty(strfind(text, wanted{k}))
      error('help VelmoraGradient lacks: %s\n--- help text:\n%s', wanted{k}, text);
    end
  end
end

% --- the reference ----------------------------------------------------------

function W = reference_warp(A, B, U, V)
  % B sampled at (x + u, y + v) with the bicubic patch of its cell, A where
  % that position leaves B; the displacement of a pixel is the first
  % channel of U and V there.
  a = imported(A);
  b = imported(B);
  u = imported(U);
  v = imported(V);
  [rowsB, colsB, channels] = size(b);
  W = zeros(rowsB, colsB, channels);
  if isempty(W)
    return;
  end
  dx = derivative(b, 2);
  dy = derivative(b, 1);
  dxy = derivative(dx, 1);
  [x, y] = meshgrid(0:colsB-1, 0:rowsB-1);
  X = x + u(:, :, 1);
  Y = y + v(:, :, 1);
  outside = X < 0 | X > colsB - 1 | Y < 0 | Y > rowsB - 1;
  % Truncation as a 32-bit integer: a NaN coordinate gives cell 0, and the
  % integer has no sign of zero (hence + 0).
  x0 = fix(X) + 0;  x0(isnan(X) | outside) = 0;
  y0 = fix(Y) + 0;  y0(isnan(Y) | outside) = 0;
  x1 = min(x0 + 1, colsB - 1);
  y1 = min(y0 + 1, rowsB - 1);
  s = X - x0;  t = Y - y0;
  sp = {s, s .* s};  sp{3} = sp{2} .* s;
  tp = {t, t .* t};  tp{3} = tp{2} .* t;
  at = @(img, xx, yy) img(yy + 1 + xx * rowsB);
  for c = 1:channels
    f = b(:, :, c);  fx = dx(:, :, c);  fy = dy(:, :, c);  fxy = dxy(:, :, c);
    f00 = at(f, x0, y0);  f01 = at(f, x0, y1);  f10 = at(f, x1, y0);  f11 = at(f, x1, y1);
    fx00 = at(fx, x0, y0);  fx01 = at(fx, x0, y1);  fx10 = at(fx, x1, y0);  fx11 = at(fx, x1, y1);
    fy00 = at(fy, x0, y0);  fy01 = at(fy, x0, y1);  fy10 = at(fy, x1, y0);  fy11 = at(fy, x1, y1);
    fxy00 = at(fxy, x0, y0);  fxy01 = at(fxy, x0, y1);
    fxy10 = at(fxy, x1, y0);  fxy11 = at(fxy, x1, y1);
    % k = 4 i + j multiplies s^i t^j; products first, then left to right.
    k = cell(1, 16);
    k{1} = f00;
    k{2} = fy00;
    k{3} = 3*f01 - 3*f00 - 2*fy00 - fy01;
    k{4} = 2*f00 - 2*f01 + fy00 + fy01;
    k{5} = fx00;
    k{6} = fxy00;
    k{7} = 3*fx01 - 3*fx00 - 2*fxy00 - fxy01;
    k{8} = 2*fx00 - 2*fx01 + fxy00 + fxy01;
    k{9} = 3*f10 - 3*f00 - 2*fx00 - fx10;
    k{10} = 3*fy10 - 3*fy00 - 2*fxy00 - fxy10;
    k{11} = 9*f00 - 9*f10 - 9*f01 + 9*f11 + 6*fx00 + 3*fx10 - 6*fx01 - 3*fx11 ...
            + 6*fy00 - 6*fy10 + 3*fy01 - 3*fy11 + 4*fxy00 + 2*fxy10 + 2*fxy01 + fxy11;
    k{12} = 6*f10 - 6*f00 + 6*f01 - 6*f11 - 4*fx00 - 2*fx10 + 4*fx01 + 2*fx11 ...
            - 3*fy00 + 3*fy10 - 3*fy01 + 3*fy11 - 2*fxy00 - fxy10 - 2*fxy01 - fxy11;
    k{13} = 2*f00 - 2*f10 + fx00 + fx10;
    k{14} = 2*fy00 - 2*fy10 + fxy00 + fxy10;
    k{15} = 6*f10 - 6*f00 + 6*f01 - 6*f11 - 3*fx00 - 3*fx10 + 3*fx01 + 3*fx11 ...
            - 4*fy00 + 4*fy10 - 2*fy01 + 2*fy11 - 2*fxy00 - 2*fxy10 - fxy01 - fxy11;
    k{16} = 4*f00 - 4*f10 - 4*f01 + 4*f11 + 2*fx00 + 2*fx10 - 2*fx01 - 2*fx11 ...
            + 2*fy00 - 2*fy10 + 2*fy01 - 2*fy11 + fxy00 + fxy10 + fxy01 + fxy11;
    value = k{1};
    for n = 1:15
      term = k{n + 1};
      i = floor(n / 4);
      j = mod(n, 4);
      if i > 0
        term = term .* sp{i};
      end
      if j > 0
        term = term .* tp{j};
      end
      value = value + term;
    end
    fallback = a(:, :, c);
    value(outside) = fallback(outside);
    W(:, :, c) = value;
  end
end

function d = derivative(img, dim)
  % Correlation with (-0.5, 0.0, 0.5), the border sample repeated: each tap
  % is multiplied and added to the running sum, from +0 up, the zero tap too.
  n = size(img, dim);
  before = [1, 1:n-1];
  after = [2:n, n];
  if dim == 2
    d = (-0.5) * img(:, before, :) + 0;
    d = 0.0 * img + d;
    d = 0.5 * img(:, after, :) + d;
  else
    d = (-0.5) * img(before, :, :) + 0;
    d = 0.0 * img + d;
    d = 0.5 * img(after, :, :) + d;
  end
end

function x = imported(x)
  % The import: every class to double, integer classes divided by 255.
  if isinteger(x)
    x = double(x) / 255;
  else
    x = double(real(x));
  end
end

% --- helpers ----------------------------------------------------------------

function [A, B, U, V] = random_inputs(classes, shape)
  % Frames over the range of their class; flows of up to about 1.5 pixels
  % each way (integer flows in units of 1/255 pixel), so that some moved
  % positions leave the frame.
  A = random_frame(classes{1}, shape);
  B = random_frame(classes{2}, shape);
  U = random_flow(classes{3}, shape);
  V = random_flow(classes{4}, shape);
end

function x = random_frame(cls, shape)
  if any(strcmp(cls, {'double', 'single'}))
    x = cast(300 * rand(shape) - 20, cls);
  else
    x = cast(double(intmin(cls)) + floor(rand(shape) * ...
             (double(intmax(cls)) - double(intmin(cls)) + 1)), cls);
  end
end

function x = random_flow(cls, shape)
  if any(strcmp(cls, {'double', 'single'}))
    x = cast(3 * rand(shape) - 1.5, cls);
  else
    x = cast(round(765 * rand(shape) - 382), cls);   % saturates at the class's range
  end
end

function copy = unshared_copy(x)
  % Assigning an element makes Octave give the copy its own memory.
  copy = x;
  if numel(x) > 0
    copy(1) = x(1);
  end
end

function w = call_velmora(name, varargin)
  % Velmora(varargin{:}), with the case's name on an unexpected error.
  try
    w = Velmora(varargin{:});
  catch err
    error('%s: %s', name, err.message);
  end
end

function expect_error(name, nout, args, want, f)
  % The message, and no identifier: Octave gives a MEX function's message
  % none, and the native module gives none either. f: Velmora unless given.
  if nargin < 5
    f = @Velmora;
  end
  got = '';
  identifier = '';
  try
    outputs = cell(1, nout);
    if nout == 0
      f(args{:});
    else
      [outputs{:}] = f(args{:});
    end
  catch err
    got = err.message;
    identifier = err.identifier;
  end
  if isempty(got)
    error('%s: no error, expected "%s"', name, want);
  end
  if ~strcmp(got, want) || ~isempty(identifier)
    error('%s: error "%s" (identifier "%s"), expected "%s" (none)', name, got, ...
          identifier, want);
  end
end

function expect_same_bits(name, got, want)
  if ~strcmp(class(got), class(want)) || ~isequal(size(got), size(want))
    error('%s: got %s %s, expected %s %s', name, class(got), mat2str(size(got)), ...
          class(want), mat2str(size(want)));
  end
  if isempty(want)
    return;
  end
  g = got(:);
  w = want(:);
  if isfloat(w)
    same = (g == w & signbit(g) == signbit(w)) | (isnan(g) & isnan(w));
  else
    same = g == w;
  end
  k = find(~same, 1);
  if ~isempty(k)
    subs = cell(1, ndims(want));
    [subs{:}] = ind2sub(size(want), k);
    error('%s: first difference at (%s): got %.17g [%s], expected %.17g [%s]', ...
          name, strjoin(cellfun(@num2str, subs, 'UniformOutput', false), ', '), ...
          double(g(k)), hex_of(g(k)), double(w(k)), hex_of(w(k)));
  end
end

function h = hex_of(value)
  if isfloat(value)
    h = num2hex(double(value));
  else
    h = sprintf('%s %d', class(value), value);
  end
end

function word = last_word(line)
  parts = strsplit(line);
  word = parts{end};
end

function varargout = velmora_selftest()
%VELMORA_SELFTEST  Check the Velmora module on this machine against stored results.
%   velmora_selftest() calls the Velmora module that is first on the path
%   with small inputs whose results were worked out by hand from the rules
%   in "help Velmora", and compares each result with the stored one bit for
%   bit (any NaN matches any NaN). It prints one line per check and a
%   summary, and ends with an error when a check failed.
%
%   OK = velmora_selftest() returns true when every check passed, false
%   otherwise, and raises no error. Called as a statement it prints only
%   its lines.
%
%   The checks: the worked examples (rows, columns, a bicubic cell, whole
%   pixels, several channels), each of the eight input classes and a mix of
%   them, the fallback to A on and beyond the border, NaN and infinite
%   displacements, NaN in B, empty inputs, and the messages of refused
%   calls. It runs in MATLAB and in GNU Octave.
%
%   Example
%     addpath velmora-matlab-0.1.0    % the folder holding Velmora.mexa64 / .mexw64
%     velmora_selftest
%
%   See also VELMORA.

  module = which('Velmora');
  fprintf('Velmora self-test: %s\n', module);
  if exist('Velmora') ~= 3
    fprintf('  FAIL  Velmora is not a compiled module here: put Velmora.%s on the path\n', ...
            mexext());
    finish(0, 1, nargout);
    varargout = result(false, nargout);
    return;
  end

  checks = [value_checks(); refusal_checks()];
  failed = 0;
  for k = 1:size(checks, 1)
    problem = checks{k, 2}();
    if isempty(problem)
      fprintf('  ok    %s\n', checks{k, 1});
    else
      failed = failed + 1;
      fprintf('  FAIL  %s: %s\n', checks{k, 1}, problem);
    end
  end
  ok = finish(size(checks, 1) - failed, size(checks, 1), nargout);
  varargout = result(ok, nargout);
end

% OK as the output, when one is asked for.
function out = result(ok, nout)
  out = {};
  if nout > 0
    out = {ok};
  end
end

function ok = finish(passed, total, nout)
  fprintf('Velmora self-test: %d of %d checks passed\n', passed, total);
  ok = passed == total;
  if ~ok && nout == 0
    error('velmora_selftest:failed', 'velmora_selftest: %d of %d checks failed', ...
          total - passed, total);
  end
end

% --- results worked out by hand ---------------------------------------------

function checks = value_checks()
  % name, A, B, U, V, the stored result. The derivatives of B are central
  % differences 0.5 * (right - left) with the border sample repeated; the
  % Hermite weights at s = 0.5 are 0.5, 0.5 (values) and 0.125, -0.125
  % (derivatives), at s = 0.25 they are 0.84375, 0.15625 and 0.140625,
  % -0.046875. Every stored value is exact in binary.
  row = [0 1 2 3];              % derivatives 0.5 1 1 0.5
  c3 = @(varargin) cat(3, varargin{:});
  cases = {
    % At x = 0.5: 0 * 0.5 + 1 * 0.5 + 0.5 * 0.125 - 1 * 0.125 = 0.4375; at
    % 1.5 and 2.5 likewise; at 3.5 the position leaves B and A is taken.
    'worked example: half a pixel along a row', ...
        [9 9 9 9], row, 0.5 * ones(1, 4), zeros(1, 4), [0.4375 1.5 2.5625 9]
    'the same down a column, half a pixel up', ...
        [9; 9; 9; 9], row', zeros(4, 1), -0.5 * ones(4, 1), [9; 0.4375; 1.5; 2.5625]
    % B = [0 1; 2 3]: derivatives 0.5 across, 1 down, 0 mixed. Three pixels
    % sample (0.25, 0.5): values 0.5 * (0.15625 + 2 * 0.84375 + 3 * 0.15625)
    % = 1.15625, across 0.5 * (0.140625 - 0.046875) = 0.046875, down 0.
    'bicubic cell: three pixels sample one position', ...
        7 * ones(2), [0 1; 2 3], [0.25 -0.75; 0.25 0], [0.5 0.5; -0.5 0], ...
        [1.203125 1.203125; 1.203125 3]
    'whole pixels give the samples of B', ...
        5 * ones(1, 4), [0.1 0.2 0.3 0.7], [1 1 1 -3], zeros(1, 4), [0.2 0.3 0.7 0.1]
    % One displacement for all channels, read from the first channel only
    % (the second holds -5, which would leave the frame); the last pixel
    % moves out and takes every channel of A.
    'three channels: one move, fallback takes all of A', ...
        c3([100 200 300], [400 500 600], [700 800 900]), ...
        c3([0 1 2], [10 20 30], [-1 -2 -3]), c3([1 1 1], [-5 -5 -5], [-5 -5 -5]), ...
        zeros(1, 3, 3), c3([1 2 300], [20 30 600], [-2 -3 900])
    % Columns 0..3: x + u = 3 (on the border), 3 + 2^-50, 0 (on the other
    % border), -2^-50.
    'on the border is inside, just beyond takes A', ...
        [-1 -2 -3 -4], [1 2 3 4], [3, 2 + 2^-50, -2, -3 - 2^-50], zeros(1, 4), [4 -2 1 -4]
    'NaN displacement gives NaN, an infinite one A', ...
        c3([7 8 9], [10 11 12]), c3([1 2 3], [4 5 6]), c3([NaN Inf 0], [0 0 0]), ...
        c3([0 0 -Inf], [0 0 0]), c3([NaN 8 9], [NaN 11 12])
    % NaN at x = 2 reaches the derivatives at 1, 2, 3 and so the cells
    % starting at 0 to 3, even without a move.
    'NaN in B spreads to the cells that reach it', ...
        zeros(1, 7), [0 1 NaN 3 4 5 6], zeros(1, 7), zeros(1, 7), [NaN NaN NaN NaN 4 5 6]
    % Integer classes are divided by 255, the flows too: 255 moves by one.
    'uint8 frames are divided by 255', ...
        uint8([9 9 9 9]), uint8([0 255 51 102]), zeros(1, 4), zeros(1, 4), [0 1 0.2 0.4]
    'a uint8 displacement of 255 moves one pixel', ...
        5 * ones(1, 4), [0.1 0.2 0.3 0.7], uint8([255 255 255 0]), uint8([0 0 0 0]), ...
        [0.2 0.3 0.7 0.7]
    % B = [0 2 4 -1], derivatives 1 2 -1.5 -2.5; at x = 0.5:
    % 2 * 0.5 + 1 * 0.125 - 2 * 0.125 = 0.875. A = 255 / 255 = 1.
    'mixed classes: uint8, int16, single, uint8', ...
        uint8([255 255 255 255]), int16([0 510 1020 -255]), single([0.5 0 0 1]), ...
        uint8([0 0 0 0]), [0.875 2 4 1]
  };
  classes = {
    'int8',   [-51 0 51 102],                       [-0.2 0 0.2 0.4]
    'uint16', [65535 0 510 255],                    [257 0 2 1]
    'int16',  [-32640 0 25500 -255],                [-128 0 100 -1]
    'uint32', [4294967295 0 2550 255],              [16843009 0 10 1]
    'int32',  [-2147483520 2147483520 0 -510],      [-8421504 8421504 0 -2]
    'single', [0.5 -1.25 300 0.1],                  [0.5 -1.25 300 0.100000001490116119384765625]
    'double', [0.1 -300 1e300 2^-1074],             [0.1 -300 1e300 2^-1074]
  };
  for k = 1:size(classes, 1)
    x = cast(classes{k, 2}, classes{k, 1});
    z = zeros(1, 4, classes{k, 1});
    cases(end + 1, :) = {sprintf('%s for all four inputs', classes{k, 1}), ...
                         x, x, z, z, classes{k, 3}};
  end
  cases(end + 1, :) = {'empty inputs give an empty double', zeros(0, 3, 'uint8'), ...
                       zeros(0, 3), single(zeros(0, 3)), zeros(0, 3), zeros(0, 3)};
  checks = bind(cases, @compare);
end

function checks = bind(cases, check)
  % Each row of CASES, its name first and then the arguments of CHECK, as
  % the name and a function that runs the check.
  checks = cell(size(cases, 1), 2);
  for k = 1:size(cases, 1)
    checks{k, 1} = cases{k, 1};
    checks{k, 2} = @() check(cases{k, 2:end});
  end
end

function problem = compare(A, B, U, V, want)
  try
    got = Velmora(A, B, U, V);
  catch err
    problem = ['refused: ' err.message];
    return;
  end
  problem = bit_difference(got, want);
end

function problem = bit_difference(got, want)
  % '' when GOT is a double of WANT's size with the same bits, NaN
  % matching NaN; else where the first difference is.
  problem = '';
  if ~isa(got, 'double') || ~isequal(size(got), size(want))
    problem = sprintf('result is %s of size %s, expected double of size %s', ...
                      class(got), mat2str(size(got)), mat2str(size(want)));
    return;
  end
  g = got(:);
  w = want(:);
  same = typecast(g, 'uint64') == typecast(w, 'uint64') | (isnan(g) & isnan(w));
  k = find(~same, 1);
  if ~isempty(k)
    problem = sprintf('element %d: got %.17g (%s), expected %.17g (%s)', ...
                      k, g(k), num2hex(g(k)), w(k), num2hex(w(k)));
  end
end

% --- refused calls ------------------------------------------------------------

function checks = refusal_checks()
  % name, number of outputs asked for, inputs, message.
  g = [1 2 3; 4 5 6];
  z = zeros(2, 3);
  cases = {
    'three inputs are refused', 1, {g, g, z}, 'Only four input arguments are allowed!'
    'no output is refused', 0, {g, g, z, z}, 'Only one output arguments are allowed!'
    'a sparse frame is refused', 1, {sparse(g), g, z, z}, 'Sparse arrays are not supported!'
    'an int64 frame is refused', 1, {g, int64(g), z, z}, 'Unknown type of the image!'
    'a 4-D displacement is refused', 1, {g, g, zeros(2, 3, 1, 2), z}, ...
        'The image doesn''t have the appropriate dimension!'
    'a transposed displacement is refused', 1, {g, g, z, z'}, 'Image size does not match!'
  };
  checks = bind(cases, @refusal);
end

function problem = refusal(nout, args, message)
  % MATLAB reports the module's message as it is, Octave with "Velmora: "
  % in front.
  try
    if nout == 0
      Velmora(args{:});
    else
      W = Velmora(args{:}); %#ok<NASGU>
    end
  catch err
    problem = '';
    if ~strcmp(err.message, message) && ~strcmp(err.message, ['Velmora: ' message])
      problem = sprintf('message "%s", expected "%s"', err.message, message);
    end
    return;
  end
  problem = sprintf('accepted, expected "%s"', message);
end

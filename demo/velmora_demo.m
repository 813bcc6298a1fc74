function stats = velmora_demo(outPng, frame1Path, frame2Path, floPath)
%VELMORA_DEMO  Warp one frame onto another with Velmora and show the result.
%   velmora_demo(OUTPNG) runs on the embedded scene (VELMORA_SCENE): two
%   colour frames of a textured scene and the known smooth flow between
%   them. velmora_demo(OUTPNG, FRAME1, FRAME2, FLO) runs on your own two
%   images (any format IMREAD reads; grey or RGB) and a Middlebury .flo
%   file that holds, for each pixel of FRAME1, where it moved to in FRAME2.
%   OUTPNG defaults to 'velmora_demo.png'.
%
%   The demo times one call W = Velmora(FRAME1, FRAME2, U, V), made after
%   a 1 x 1 call that loads the module. The call samples
%   FRAME2 at each pixel's moved position (x + U, y + V) and so brings
%   FRAME2 back onto FRAME1; where the moved position leaves the frame, W
%   takes FRAME1's pixel. It prints the mean absolute and RMS error against
%   FRAME1 before warping (FRAME2) and after (W), both over the pixels
%   whose moved position stays inside and whose flow is known, and the time
%   of the call. It writes one PNG panel, with Octave's own image writer
%   and no figure window, so it runs headless:
%
%       FRAME1           | FRAME2          | flow, colour-wheel coded
%       warped FRAME2, W | |W - FRAME1|    | |FRAME2 - FRAME1|
%
%   The flow tile uses the Middlebury colour wheel (hue = direction,
%   saturation = length, white = at rest, black = unknown flow), with the
%   wheel itself in its lower right corner. The error tiles show the
%   absolute difference, averaged over the channels, times 8; pixels that
%   took FRAME1's value are dark blue, pixels of unknown flow dark red.
%
%   STATS = velmora_demo(...) also returns the numbers as a struct with
%   fields errorBefore, errorAfter (mean absolute), rmsBefore, rmsAfter,
%   seconds (the call), insideFraction, maxFlow and outPng.
%
%   The module must be on the path, for example
%       octave-cli --eval "addpath('build/octave'); addpath('demo'); ...
%                          velmora_demo('out/velmora_demo.png')"
%
%   Images of class uint8 or uint16 are scaled to [0, 1] by the demo before
%   the call, so W is on that scale too. The flow is passed as double.
%
%   See also VELMORA, VELMORA_SCENE, VELMORA_FLOW_IMAGE, READFLO.

  if nargin ~= 0 && nargin ~= 1 && nargin ~= 4
    error('velmora:demo', ['usage: velmora_demo(OUTPNG) or ' ...
          'velmora_demo(OUTPNG, FRAME1, FRAME2, FLO)']);
  end
  if nargin < 1 || isempty(outPng)
    outPng = 'velmora_demo.png';
  end
  if exist('Velmora') == 0
    error('velmora:demo', ['velmora_demo: Velmora is not on the path; ' ...
          'addpath the directory that holds the built module first']);
  end

  if nargin == 4
    frame1 = load_frame(frame1Path);
    frame2 = load_frame(frame2Path);
    [U, V] = readFlo(floPath);
    source = sprintf('%s, %s, %s', frame1Path, frame2Path, floPath);
  else
    [frame1, frame2, U, V] = velmora_scene();
    source = 'embedded scene';
  end
  [frame1, frame2] = check_shapes(frame1, frame2, U);
  [rows, cols, channels] = size(frame1);

  % The module wants the flow in the frames' shape; it reads channel 1.
  Uc = repmat(U, [1 1 channels]);
  Vc = repmat(V, [1 1 channels]);
  W = Velmora(0, 0, 0, 0);   % loads the module, so the timing is the warp
  timer = tic();
  W = Velmora(frame1, frame2, Uc, Vc);
  seconds = toc(timer);

  [x, y] = meshgrid(0:cols-1, 0:rows-1);
  known = isfinite(U) & isfinite(V);
  X = x + U;
  Y = y + V;
  inside = known & X >= 0 & X <= cols - 1 & Y >= 0 & Y <= rows - 1;
  outside = known & ~inside;
  errBefore = abs(frame2 - frame1);
  errAfter = abs(W - frame1);
  mask = repmat(inside, [1 1 channels]);
  flowLength = sqrt(U(known).^2 + V(known).^2);

  s.errorBefore = mean(errBefore(mask));
  s.errorAfter = mean(errAfter(mask));
  s.rmsBefore = sqrt(mean(errBefore(mask).^2));
  s.rmsAfter = sqrt(mean(errAfter(mask).^2));
  s.seconds = seconds;
  s.insideFraction = nnz(inside) / numel(inside);
  s.maxFlow = max([flowLength; 0]);
  s.outPng = outPng;

  printf('Velmora demo: %s\n', source);
  printf('  frames %d x %d x %d, flow up to %.2f px\n', rows, cols, channels, s.maxFlow);
  printf('  moved position inside the frame: %.1f %% of the pixels', 100 * s.insideFraction);
  printf(' (the others take frame 1)\n');
  if nnz(~known) > 0
    printf('  unknown flow: %d pixels (NaN in the result)\n', nnz(~known));
  end
  printf('  error against frame 1, inside pixels:  mean abs      RMS\n');
  printf('    before warping (frame 2)            %9.5f %9.5f\n', s.errorBefore, s.rmsBefore);
  printf('    after warping (Velmora)             %9.5f %9.5f\n', s.errorAfter, s.rmsAfter);
  printf('  time of the call: %.2f ms\n', 1000 * seconds);

  gain = 8;
  tiles = {frame1, frame2, flow_tile(U, V), ...
           W, error_tile(errAfter, gain, outside, ~known), ...
           error_tile(errBefore, gain, outside, ~known)};
  panel = layout(tiles, 2, 3);
  outDir = fileparts(outPng);
  if ~isempty(outDir) && ~exist(outDir, 'dir')
    mkdir(outDir);
  end
  imwrite(uint8(round(255 * panel)), outPng);
  printf('  wrote %s\n', outPng);

  if nargout > 0
    stats = s;
  end
end

function img = load_frame(path)
  [img, map] = imread(path);
  if ~isempty(map)
    img = ind2rgb(img, map);
  end
  switch class(img)
    case {'uint8', 'uint16'}
      img = double(img) / double(intmax(class(img)));
    case {'logical', 'single', 'double'}
      img = double(img);
    otherwise
      error('velmora:demo', 'velmora_demo: "%s" has unsupported pixel class %s', ...
            path, class(img));
  end
  if ndims(img) > 3 || (size(img, 3) ~= 1 && size(img, 3) ~= 3)
    error('velmora:demo', 'velmora_demo: "%s" is neither grey nor RGB', path);
  end
end

function [frame1, frame2] = check_shapes(frame1, frame2, U)
  [r1, c1, ~] = size(frame1);
  [r2, c2, ~] = size(frame2);
  [ru, cu] = size(U);
  if r1 ~= r2 || c1 ~= c2
    error('velmora:demo', 'velmora_demo: the frames differ in size (%d x %d and %d x %d)', ...
          r1, c1, r2, c2);
  end
  if ru ~= r1 || cu ~= c1
    error('velmora:demo', 'velmora_demo: the flow is %d x %d, the frames %d x %d', ...
          ru, cu, r1, c1);
  end
  % A grey frame next to an RGB one is shown and warped as grey RGB.
  if size(frame1, 3) ~= size(frame2, 3)
    frame1 = repmat(frame1, [1 1 3 / size(frame1, 3)]);
    frame2 = repmat(frame2, [1 1 3 / size(frame2, 3)]);
  end
end

function tile = flow_tile(U, V)
  tile = velmora_flow_image(U, V);
  % The wheel itself, in the lower right corner.
  [rows, cols, ~] = size(tile);
  radius = max(8, round(min(rows, cols) / 10));
  margin = max(3, round(radius / 4));
  [kx, ky] = meshgrid(-radius:radius);
  key = velmora_flow_image(kx / radius, ky / radius, 1);
  disc = repmat(kx.^2 + ky.^2 <= radius^2, [1 1 3]);
  ring = repmat(abs(sqrt(kx.^2 + ky.^2) - radius - 0.5) < 1, [1 1 3]);
  rr = rows - margin - 2 * radius + (0:2 * radius);
  cc = cols - margin - 2 * radius + (0:2 * radius);
  if rr(1) < 1 || cc(1) < 1
    return;
  end
  patch = tile(rr, cc, :);
  patch(disc) = key(disc);
  patch(ring) = 0.25;
  tile(rr, cc, :) = patch;
end

function tile = error_tile(err, gain, outside, unknown)
  e = min(gain * mean(err, 3), 1);
  tile = repmat(e, [1 1 3]);
  tile = paint(tile, outside, [0.10 0.15 0.45]);
  tile = paint(tile, unknown, [0.45 0.08 0.08]);
end

function img = paint(img, mask, colour)
  for c = 1:3
    plane = img(:, :, c);
    plane(mask) = colour(c);
    img(:, :, c) = plane;
  end
end

function panel = layout(tiles, nrows, ncols)
  % Tiles side by side, a thin grey line between them.
  gap = 3;
  [h, w, ~] = size(tiles{1});
  panel = 0.5 * ones(nrows * h + (nrows - 1) * gap, ncols * w + (ncols - 1) * gap, 3);
  for k = 1:numel(tiles)
    t = tiles{k};
    t(~isfinite(t)) = 0;
    t = min(max(t, 0), 1);
    if size(t, 3) == 1
      t = repmat(t, [1 1 3]);
    end
    r = floor((k - 1) / ncols);
    c = mod(k - 1, ncols);
    panel(r * (h + gap) + (1:h), c * (w + gap) + (1:w), :) = t;
  end
end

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
%   a 1 x 1 call that loads the module. The call samples FRAME2 at each
%   pixel's moved position (x + U, y + V) and so brings FRAME2 back onto
%   FRAME1; where the moved position leaves the frame, W takes FRAME1's
%   pixel. It prints the mean absolute and RMS error against FRAME1 before
%   warping (FRAME2) and after (W), both over the pixels whose moved
%   position stays inside and whose flow is known, and the time of the
%   call. It writes one PNG panel with IMWRITE and no figure window, so it
%   runs without a display; its text is drawn by VELMORA_TEXT.
%
%       frame 1          | frame 2              | flow, colour-wheel coded
%       warped frame 2 W | error before warping | error after warping
%       legend, size, time of the call | the error tiles' colour bar
%
%   Each tile has a title; the error tiles carry their mean and RMS error.
%   The flow tile uses the Middlebury colour wheel (hue = direction,
%   saturation = length up to the maximum written in its title, white = at
%   rest, black = unknown flow), with the wheel itself in its lower right
%   corner. The error tiles show the absolute difference, averaged over the
%   channels, on one colour scale from 0 to the 99th percentile of the
%   error before warping (larger errors saturate); the bar below them
%   gives the numbers. Pixels that took FRAME1's value are blue (tinted in
%   the warped tile), pixels of unknown flow green.
%
%   Frames larger than 640 x 480 are shown reduced by a whole factor (the
%   mean of each block of pixels, a mark wherever one pixel of the block
%   has it), frames narrower than 256 columns enlarged, so the panel stays
%   below about 1950 x 1200 pixels.
%
%   STATS = velmora_demo(...) also returns the numbers as a struct with
%   fields errorBefore, errorAfter (mean absolute), rmsBefore, rmsAfter,
%   seconds (the call), insideFraction, maxFlow, errorScale (the top of
%   the error colour scale), reduction and enlargement (the tiles' whole
%   factors), panelSize, tiles (title, row and col of the top left pixel,
%   size), labels (each text drawn: text, row, col, scale) and outPng.
%
%   The module must be on the path, for example
%       octave-cli --eval "addpath('build/octave'); addpath('demo'); ...
%                          velmora_demo('out/velmora_demo.png')"
%
%   Images of class uint8 or uint16 are scaled to [0, 1] by the demo before
%   the call, so W is on that scale too. The flow is passed as double.
%
%   See also VELMORA, VELMORA_SCENE, VELMORA_FLOW_IMAGE, VELMORA_TEXT, READFLO.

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
    shownSource = sprintf('%s, %s, %s', file_name(frame1Path), file_name(frame2Path), ...
                          file_name(floPath));
  else
    [frame1, frame2, U, V] = velmora_scene();
    source = 'embedded scene';
    shownSource = source;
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
  shownBefore = mean(errBefore, 3);
  s.errorScale = error_scale(shownBefore(inside));
  s.outPng = outPng;

  fprintf('Velmora demo: %s\n', source);
  fprintf('  frames of %s, flow up to %.2f px\n', size_text(rows, cols, channels), s.maxFlow);
  fprintf('  moved position inside the frame: %.1f %% of the pixels', 100 * s.insideFraction);
  fprintf(' (the others take frame 1)\n');
  if nnz(~known) > 0
    fprintf('  unknown flow: %d pixels (NaN in the result)\n', nnz(~known));
  end
  fprintf('  error against frame 1, inside pixels:  mean abs      RMS\n');
  fprintf('    before warping (frame 2)            %9.5f %9.5f\n', s.errorBefore, s.rmsBefore);
  fprintf('    after warping (Velmora)             %9.5f %9.5f\n', s.errorAfter, s.rmsAfter);
  fprintf('  time of the call: %.2f ms\n', 1000 * seconds);

  images = struct('frame1', frame1, 'frame2', frame2, 'W', W, ...
                  'errBefore', shownBefore, 'errAfter', mean(errAfter, 3));
  [panel, s] = draw_panel(images, U, V, outside, ~known, s, shownSource);
  outDir = fileparts(outPng);
  if ~isempty(outDir) && ~exist(outDir, 'dir')
    mkdir(outDir);
  end
  imwrite(uint8(round(255 * panel)), outPng);
  fprintf('  wrote %s (%d rows x %d columns)\n', outPng, size(panel, 1), size(panel, 2));

  if nargout > 0
    stats = s;
  end
end

function scale = error_scale(values)
  % The 99th percentile (nearest rank), so that a few large errors do not
  % leave the rest of the tile black; 1 when there is nothing to scale.
  values = sort(values(isfinite(values)));
  scale = 0;
  if ~isempty(values)
    scale = values(max(1, ceil(0.99 * numel(values))));
  end
  if ~(scale > 0)
    scale = 1;
  end
end

% --- the panel ----------------------------------------------------------

function [panel, s] = draw_panel(images, U, V, outside, unknown, s, source)
  [rows, cols, channels] = size(images.frame1);
  g = panel_geometry(rows, cols);
  s.reduction = g.reduction;
  s.enlargement = g.enlargement;
  fit = @(img) resample_tile(img, g.reduction, g.enlargement);
  outsideShown = fit(double(outside)) > 0;
  unknownShown = fit(double(unknown)) > 0;
  blue = [0.15 0.40 1.00];
  green = [0.10 0.75 0.30];
  ink = [0.10 0.10 0.10];

  warped = fit(repmat(images.W, [1 1 3 / channels]));   % grey shown as grey RGB
  warped(~isfinite(warped)) = 0;
  warped = blend(warped, outsideShown, blue, 0.55);
  warped = blend(warped, unknownShown, green, 1);
  tiles = {
    fit(images.frame1), 'frame 1', size_text(rows, cols, channels)
    fit(images.frame2), 'frame 2', ''
    flow_tile(fit(velmora_flow_image(U, V))), 'flow, colour wheel', ...
        sprintf('max %.3g px (white: at rest)', s.maxFlow)
    warped, 'frame 2 warped: W', ...
        sprintf('blue: took frame 1 (%.1f %%)', 100 * mean(outside(:)))
    error_tile(fit(images.errBefore), s.errorScale, outsideShown, unknownShown, blue, green), ...
        'error before |frame 2 - frame 1|', sprintf('mean %.4g  RMS %.4g', s.errorBefore, s.rmsBefore)
    error_tile(fit(images.errAfter), s.errorScale, outsideShown, unknownShown, blue, green), ...
        'error after |W - frame 1|', sprintf('mean %.4g  RMS %.4g', s.errorAfter, s.rmsAfter)
  };

  % The text and the small boxes are collected and drawn at the end, here:
  % a function given the panel to draw on would copy all of it.
  panel = ones(g.height, g.width, 3);
  labels = struct('text', {}, 'row', {}, 'col', {}, 'scale', {});
  boxes = zeros(0, 7);
  s.tiles = struct('title', tiles(:, 2)', 'row', 0, 'col', 0, 'size', [g.tileRows g.tileCols]);
  for k = 1:size(tiles, 1)
    [top, left] = cell_origin(g, floor((k - 1) / 3), mod(k - 1, 3));
    s.tiles(k).row = top + g.titleHeight;
    s.tiles(k).col = left;
    labels = add_label(labels, g, tiles{k, 2}, top, left, g.cellWidth);
    labels = add_label(labels, g, tiles{k, 3}, top + g.line, left, g.cellWidth);
    tile = min(max(tiles{k, 1}, 0), 1);
    if size(tile, 3) == 1
      tile = repmat(tile, [1 1 3]);
    end
    panel(top + g.titleHeight + (0:g.tileRows-1), left + (0:g.tileCols-1), :) = tile;
  end

  % Below the tiles: the legend and the call on the left, the colour bar
  % of the error tiles on the right.
  top = g.footerTop;
  [~, left] = cell_origin(g, 0, 0);
  swatch = g.textScale * 7;
  boxes = add_box(boxes, top + g.textScale, left, swatch, swatch, blue);
  labels = add_label(labels, g, 'took frame 1: moved outside', top, ...
                               left + swatch + 2 * g.textScale, g.cellWidth - swatch);
  boxes = add_box(boxes, top + g.line + g.textScale, left, swatch, swatch, green);
  labels = add_label(labels, g, 'unknown flow: NaN in W', top + g.line, ...
                               left + swatch + 2 * g.textScale, g.cellWidth - swatch);
  shown = 'tiles at full size';
  if g.reduction > 1
    shown = sprintf('tiles at 1/%d size', g.reduction);
  elseif g.enlargement > 1
    shown = sprintf('tiles at %d x size', g.enlargement);
  end
  labels = add_label(labels, g, sprintf('call %.1f ms, %s', ...
                               1000 * s.seconds, shown), top + 2 * g.line, left, g.cellWidth);
  labels = add_label(labels, g, source, top + 3 * g.line, left, g.cellWidth);

  [~, barLeft] = cell_origin(g, 0, 1);
  barWidth = 2 * g.cellWidth + g.gap;
  barHeight = g.line;
  ramp = error_colours(linspace(0, 1, barWidth));
  panel(top + (0:barHeight-1), barLeft + (0:barWidth-1), :) = ...
      repmat(reshape(ramp, [1 barWidth 3]), [barHeight 1 1]);
  ticks = {0, '0'; 0.5, sprintf('%.3g', s.errorScale / 2); 1, sprintf('%.3g', s.errorScale)};
  for k = 1:size(ticks, 1)
    text = ticks{k, 2};
    textWidth = 6 * g.textScale * numel(text) - g.textScale;
    at = barLeft + round(ticks{k, 1} * (barWidth - 1));
    boxes = add_box(boxes, top + barHeight, at, g.textScale, 2 * g.textScale, ink);
    col = min(max(at - floor(textWidth / 2), barLeft), barLeft + barWidth - textWidth);
    labels = add_label(labels, g, text, top + barHeight + 3 * g.textScale, ...
                                 col, textWidth + g.textScale);
  end
  labels = add_label(labels, g, ...
      'error (channel mean): 0 to the 99th percentile before warping', ...
      top + 2 * g.line + 4 * g.textScale, barLeft, barWidth);

  for k = 1:size(boxes, 1)
    for c = 1:3
      panel(boxes(k, 1) + (0:boxes(k, 3)-1), boxes(k, 2) + (0:boxes(k, 4)-1), c) = boxes(k, 4 + c);
    end
  end
  for k = 1:numel(labels)
    mask = velmora_text(labels(k).text, labels(k).scale);
    rr = labels(k).row + (0:size(mask, 1)-1);
    cc = labels(k).col + (0:size(mask, 2)-1);
    for c = 1:3
      plane = panel(rr, cc, c);
      plane(mask) = ink(c);
      panel(rr, cc, c) = plane;
    end
  end
  s.panelSize = [g.height g.width];
  s.labels = labels;
end

function text = size_text(rows, cols, channels)
  % A frame's size as the panel and the console give it, in MATLAB's order.
  text = sprintf('%d rows x %d columns x %d', rows, cols, channels);
end

function g = panel_geometry(rows, cols)
  % Tiles of at most 640 x 480 pixels (reduced by a whole factor), and at
  % least 256 columns where that needs no more than 480 rows (enlarged by
  % a whole factor); text twice the font's size on the wider tiles.
  g.reduction = max(1, ceil(max(cols / 640, rows / 480)));
  g.enlargement = 1;
  if g.reduction == 1
    g.enlargement = max(1, min(ceil(256 / cols), floor(480 / rows)));
  end
  g.tileRows = ceil(rows / g.reduction) * g.enlargement;
  g.tileCols = ceil(cols / g.reduction) * g.enlargement;
  g.cellWidth = max(g.tileCols, 256);
  g.textScale = 1 + (g.cellWidth >= 400);
  g.line = 11 * g.textScale;
  g.gap = 6 * g.textScale;
  g.titleHeight = 2 * g.line + g.textScale;
  g.cellHeight = g.titleHeight + g.tileRows;
  g.width = 2 * g.gap + 3 * g.cellWidth + 2 * g.gap;
  g.footerTop = g.gap + 2 * g.cellHeight + 2 * g.gap;
  g.height = g.footerTop + 4 * g.line + g.gap;
end

function [top, left] = cell_origin(g, row, col)
  top = g.gap + row * (g.cellHeight + g.gap) + 1;
  left = g.gap + col * (g.cellWidth + g.gap) + 1;
end

function labels = add_label(labels, g, text, top, left, width)
  % One line of text, cut to the width it may take.
  fits = floor((width + g.textScale) / (6 * g.textScale));
  if numel(text) > fits
    text = [text(1:max(fits - 2, 0)) '..'];
  end
  if ~isempty(text)
    labels(end + 1) = struct('text', text, 'row', top, 'col', left, 'scale', g.textScale);
  end
end

function boxes = add_box(boxes, top, left, height, width, colour)
  boxes(end + 1, :) = [top left height width colour];
end

function out = resample_tile(img, reduction, enlargement)
  % Block means over reduction x reduction pixels (the last block row and
  % column padded by repeating the border), then each pixel repeated
  % enlargement times each way.
  [rows, cols, channels] = size(img);
  out = img;
  if reduction > 1
    r = ceil(rows / reduction);
    c = ceil(cols / reduction);
    out = img(min(1:r * reduction, rows), min(1:c * reduction, cols), :);
    out = mean(reshape(out, reduction, r, c * reduction, channels), 1);
    out = mean(reshape(out, r, reduction, c, channels), 2);
    out = reshape(out, r, c, channels);
  end
  if enlargement > 1
    out = out(ceil((1:size(out, 1) * enlargement) / enlargement), ...
              ceil((1:size(out, 2) * enlargement) / enlargement), :);
  end
end

function tile = flow_tile(tile)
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

function tile = error_tile(err, scale, outside, unknown, outsideColour, unknownColour)
  e = err / scale;
  e(~isfinite(e)) = 0;
  tile = error_colours(e);
  tile = blend(tile, outside, outsideColour, 1);
  tile = blend(tile, unknown, unknownColour, 1);
end

function img = error_colours(e)
  % Black through purple, red and orange to pale yellow: brightness grows
  % with the error. E is clipped to [0, 1]; the result has E's rows and
  % columns and three channels.
  stops = [0 0 0; 0.32 0.07 0.45; 0.80 0.22 0.25; 0.98 0.60 0.08; 1 1 0.75];
  e = min(max(e, 0), 1);
  place = e * (size(stops, 1) - 1);
  low = min(floor(place), size(stops, 1) - 2);
  f = place - low;
  img = zeros([size(e) 3]);
  for c = 1:3
    img(:, :, c) = (1 - f) .* reshape(stops(low + 1, c), size(e)) ...
                 + f .* reshape(stops(low + 2, c), size(e));
  end
end

function img = blend(img, mask, colour, weight)
  for c = 1:3
    plane = img(:, :, c);
    plane(mask) = (1 - weight) * plane(mask) + weight * colour(c);
    img(:, :, c) = plane;
  end
end

% --- the inputs ---------------------------------------------------------

function name = file_name(path)
  [~, stem, ext] = fileparts(path);
  name = [stem ext];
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

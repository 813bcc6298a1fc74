function [frame1, frame2, U, V] = velmora_scene(rows, cols)
%VELMORA_SCENE  The demo's embedded scene: two colour frames and their flow.
%   [FRAME1, FRAME2, U, V] = velmora_scene() makes a 384 x 512 scene;
%   velmora_scene(ROWS, COLS) makes one of another size.
%
%   The scene is an analytic colour texture f (sinusoids, soft blobs, a
%   checkerboard with crisp edges and a ring pattern with fine detail) and
%   a smooth flow (U, V) in pixels: a small rotation and zoom about the
%   centre, a slight drift and a local swirl, a few pixels in size, moving
%   some positions out of the frame near the border. With (x, y) the
%   0-based column and row,
%
%       frame2(x, y) = f(x, y),    frame1(x, y) = f(x + U, y + V),
%
%   so frame2 sampled at (x + U, y + V) gives frame1 back, exactly the
%   relation that Velmora(frame1, frame2, U, V) undoes. Frames are
%   rows x cols x 3 doubles in [0, 1]; U and V are rows x cols.
%
%   See also VELMORA_DEMO.

  if nargin < 2
    rows = 384;
    cols = 512;
  end
  [x, y] = meshgrid(0:cols-1, 0:rows-1);
  [U, V] = scene_flow(x, y, rows, cols);
  frame2 = texture(x, y, rows, cols);
  frame1 = texture(x + U, y + V, rows, cols);
end

function [U, V] = scene_flow(x, y, rows, cols)
  cx = (cols - 1) / 2;
  cy = (rows - 1) / 2;
  angle = 0.8 * pi / 180;
  zoom = 1.012;
  % Rotation and zoom about the centre, as the displacement they cause.
  dx = x - cx;
  dy = y - cy;
  U = zoom * (cos(angle) * dx - sin(angle) * dy) - dx;
  V = zoom * (sin(angle) * dx + cos(angle) * dy) - dy;
  % A slight drift.
  U = U + 1.25;
  V = V - 0.75;
  % A swirl: a turn that fades out with the distance from its centre.
  sx = 0.30 * cols;
  sy = 0.62 * rows;
  sigma = 0.12 * min(rows, cols);
  turn = 0.09 * exp(-((x - sx).^2 + (y - sy).^2) / (2 * sigma^2));
  U = U - turn .* (y - sy);
  V = V + turn .* (x - sx);
end

function img = texture(x, y, rows, cols)
  s = min(rows, cols);
  % Sinusoids in three directions and wavelengths.
  waves = 0.10 * sin(2 * pi * (0.94 * x + 0.34 * y) / 41) ...
        + 0.05 * sin(2 * pi * (-0.45 * x + 0.89 * y) / 17) ...
        + 0.025 * sin(2 * pi * (0.71 * x + 0.71 * y) / 7.5);
  base = {0.45 + waves, 0.42 + 0.8 * waves, 0.40 + 0.6 * waves};

  % Soft blobs: centre (fraction of width, height), radius (fraction of
  % the shorter side), colour.
  blobs = [0.78 0.25 0.13   0.45 0.10 -0.20
           0.20 0.22 0.10  -0.15 0.30  0.35
           0.58 0.78 0.09   0.30 0.25 -0.25
           0.90 0.80 0.07  -0.30 -0.10 0.40];
  for k = 1:size(blobs, 1)
    r2 = (x - blobs(k, 1) * cols).^2 + (y - blobs(k, 2) * rows).^2;
    g = exp(-r2 / (2 * (blobs(k, 3) * s)^2));
    for c = 1:3
      base{c} = base{c} + blobs(k, 3 + c) * g;
    end
  end

  % A checkerboard of 14-pixel squares with edges about a pixel wide, in
  % a rounded rectangle on the right.
  period = 14;
  checker = tanh(4 * sin(pi * x / period)) .* tanh(4 * sin(pi * y / period));
  inBox = soft_box(x, y, 0.56 * cols, 0.40 * rows, 0.92 * cols, 0.66 * rows);
  % Rings whose spacing shrinks outwards, down to about 3.5 pixels.
  rx = x - 0.20 * cols;
  ry = y - 0.70 * rows;
  radius = sqrt(rx.^2 + ry.^2);
  rmax = 0.17 * s;
  rings = cos(pi * radius.^2 / (3.5 * rmax)) .* soft_disc(radius, rmax);
  tint = [0.28 0.22 0.12; 0.18 0.20 0.26];
  for c = 1:3
    base{c} = base{c} + tint(1, c) * checker .* inBox + tint(2, c) * rings;
  end

  img = min(max(cat(3, base{:}), 0), 1);
end

function m = soft_box(x, y, x0, y0, x1, y1)
  edge = @(d) 0.5 + 0.5 * tanh(d / 1.5);
  m = edge(x - x0) .* edge(x1 - x) .* edge(y - y0) .* edge(y1 - y);
end

function m = soft_disc(r, rmax)
  m = 0.5 + 0.5 * tanh((rmax - r) / 2);
end

function [img, maxRadius] = velmora_flow_image(U, V, maxRadius)
%VELMORA_FLOW_IMAGE  Colour-code a flow field on the Middlebury colour wheel.
%   IMG = velmora_flow_image(U, V) returns a rows x cols x 3 image in
%   [0, 1]: the direction of (U, V) picks the hue on a wheel of 55 colours
%   (red, yellow, green, cyan, blue, magenta, in steps of 15, 6, 4, 11, 13
%   and 6), the length its saturation, from white at rest to the full
%   colour at the longest displacement. Displacements pointing to larger
%   columns (u > 0, v = 0) are red. Unknown (NaN or Inf) flow is black.
%
%   velmora_flow_image(U, V, MAXRADIUS) scales by MAXRADIUS pixels
%   instead of the longest displacement; longer ones are drawn darker.
%   [IMG, MAXRADIUS] = ... also returns the scale used.
%
%   See also VELMORA_DEMO.

  known = isfinite(U) & isfinite(V);
  u = U;
  v = V;
  u(~known) = 0;
  v(~known) = 0;
  radius = sqrt(u.^2 + v.^2);
  if nargin < 3
    maxRadius = max(radius(:));
  end
  if isempty(maxRadius) || ~(maxRadius > 0)
    maxRadius = 1;
  end
  radius = radius / maxRadius;

  wheel = colour_wheel();
  n = size(wheel, 1);
  % The angle runs from -pi to pi over the wheel's first to last colour;
  % u > 0, v = 0 falls on the last, the reddest of the magenta-red ramp.
  position = (atan2(-v, -u) / pi + 1) / 2 * (n - 1);
  k0 = floor(position);
  k1 = mod(k0 + 1, n);
  f = position - k0;

  img = zeros([size(u), 3]);
  for c = 1:3
    c0 = reshape(wheel(k0 + 1, c), size(u));
    c1 = reshape(wheel(k1 + 1, c), size(u));
    colour = (1 - f) .* c0 + f .* c1;
    inside = radius <= 1;
    colour(inside) = 1 - radius(inside) .* (1 - colour(inside));
    colour(~inside) = 0.75 * colour(~inside);
    colour(~known) = 0;
    img(:, :, c) = colour;
  end
end

function wheel = colour_wheel()
  % Ramps between the six primaries and secondaries, 55 colours in all;
  % each ramp starts at its first colour and stops one step short of the
  % next.
  steps = [15 6 4 11 13 6];
  corners = [1 0 0; 1 1 0; 0 1 0; 0 1 1; 0 0 1; 1 0 1; 1 0 0];
  wheel = zeros(sum(steps), 3);
  row = 0;
  for k = 1:numel(steps)
    ramp = floor(255 * (0:steps(k)-1)' / steps(k)) / 255;
    wheel(row + (1:steps(k)), :) = (1 - ramp) * corners(k, :) + ramp * corners(k + 1, :);
    row = row + steps(k);
  end
end

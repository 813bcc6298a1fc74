function [exact, differences] = velmora_affine_demo(iterations)
%VELMORA_AFFINE_DEMO  Recover an affine motion by Gauss-Newton on VelmoraGradient.
%   velmora_affine_demo() makes two frames of a smooth, band-limited scene
%   analytically (a sum of sinusoids of periods 18 to 33 pixels), the first
%   the scene moved by a known sub-pixel affine flow
%
%       u = p1 + p2 x + p3 y,   v = p4 + p5 x + p6 y   (x, y about the centre),
%
%   and recovers p from the two by Gauss-Newton: W(p) = B warped by (u, v),
%   residual W - A, Jacobian from Wx and Wy of VelmoraGradient (the exact
%   derivatives of the patch W is read from). Then again with the
%   derivatives taken as central differences of W at +-0.5 px, four more
%   warps an iteration. Each iteration prints the RMS error of the flow
%   against the known one, in pixels.
%
%   [EXACT, DIFFERENCES] = velmora_affine_demo(ITERATIONS) returns the
%   flow errors after each of ITERATIONS iterations (default 8).
%
%   Both reach the accuracy the scene allows with this interpolant, about
%   4e-4 px, in two iterations, and stay there: the bicubic patch of
%   central differences is not the scene (it damps a sinusoid by an error
%   that grows with the fourth power of its frequency), so the best fit of W
%   to A lies that far from the true motion; the pixels two from the border,
%   whose derivatives are one-sided, are left out, as they would pull it
%   further. The exact derivatives come with W from one pass; the
%   differences take four more warps an iteration, and where the flow is
%   far from the truth or the scene finer, their slopes (averaged over a
%   pixel) fall short and each step with them.
%
%   See also VELMORAGRADIENT, VELMORA.

  if nargin < 1
    iterations = 8;
  end
  rows = 120;
  cols = 160;
  [x, y] = meshgrid(0:cols - 1, 0:rows - 1);
  x = x - (cols - 1) / 2;
  y = y - (rows - 1) / 2;
  truth = [0.45; 0.004; -0.005; -0.3; 0.006; 0.003];
  [uTrue, vTrue] = flow_of(truth, x, y);
  % B is the scene, A the scene at the moved positions: B(x + u) = A(x).
  B = scene(x, y);
  A = scene(x + uTrue, y + vTrue);
  printf('%-9s %-24s %-24s\n', 'iteration', 'exact derivatives', 'differences of W');
  exact = gauss_newton(A, B, x, y, truth, iterations, @exact_derivatives);
  differences = gauss_newton(A, B, x, y, truth, iterations, @differenced_derivatives);
  for k = 1:iterations
    printf('%-9d %-24s %-24s\n', k, sprintf('%.3e px', exact(k)), ...
           sprintf('%.3e px', differences(k)));
  end
end

function f = scene(x, y)
  % Periods between 18 and 33 pixels, fixed amplitudes and phases.
  waves = [0.21  0.05 0.30 0.0
           0.06  0.19 0.25 1.3
           0.27  0.21 0.12 2.1
           -0.23 0.22 0.10 0.7
           0.12  -0.15 0.20 4.0];
  f = 0.5 * ones(size(x));
  for k = 1:rows(waves)
    f = f + waves(k, 3) * cos(waves(k, 1) * x + waves(k, 2) * y + waves(k, 4));
  end
end

function [u, v] = flow_of(p, x, y)
  u = p(1) + p(2) * x + p(3) * y;
  v = p(4) + p(5) * x + p(6) * y;
end

function [W, Wx, Wy] = exact_derivatives(B, U, V)
  % A NaN fallback marks the pixels whose position leaves B.
  [W, Wx, Wy] = VelmoraGradient(NaN(size(B)), B, U, V);
end

function [W, Wx, Wy] = differenced_derivatives(B, U, V)
  fallback = NaN(size(B));
  W = Velmora(fallback, B, U, V);
  Wx = Velmora(fallback, B, U + 0.5, V) - Velmora(fallback, B, U - 0.5, V);
  Wy = Velmora(fallback, B, U, V + 0.5) - Velmora(fallback, B, U, V - 0.5);
end

function errors = gauss_newton(A, B, x, y, truth, iterations, derivatives)
  p = zeros(6, 1);
  [uTrue, vTrue] = flow_of(truth, x, y);
  errors = zeros(iterations, 1);
  for k = 1:iterations
    [U, V] = flow_of(p, x, y);
    [W, Wx, Wy] = derivatives(B, U, V);
    % Inside, and two pixels off the border, whose repeated samples make
    % the derivatives there one-sided halves.
    used = isfinite(W) & isfinite(Wx) & isfinite(Wy) & ...
           abs(x + U) < (columns(B) - 1) / 2 - 2 & abs(y + V) < (rows(B) - 1) / 2 - 2;
    J = [Wx(used), Wx(used) .* x(used), Wx(used) .* y(used), ...
         Wy(used), Wy(used) .* x(used), Wy(used) .* y(used)];
    p = p - (J' * J) \ (J' * (W(used) - A(used)));
    [U, V] = flow_of(p, x, y);
    errors(k) = sqrt(mean((U(:) - uTrue(:)) .^ 2 + (V(:) - vTrue(:)) .^ 2));
  end
end

%VELMORAGRADIENT  Warp a frame and the warped frame's derivatives (bicubic).
%   [W, Wx, Wy] = VelmoraGradient(A, B, U, V) warps frame B by the
%   displacement field (U, V) as Velmora does -- W has every bit of
%   Velmora(A, B, U, V) -- and returns beside it the derivatives of W with
%   respect to the moved position's column and row,
%
%       Wx(y, x, :) = dW(y, x, :) / dX,   Wy(y, x, :) = dW(y, x, :) / dY,
%       X = x + U(y, x, 1),  Y = y + V(y, x, 1),
%
%   per pixel of position, which are dW/dU and dW/dV: what Gauss-Newton,
%   Lucas-Kanade and variational flow methods need at the moved positions.
%   They are the exact derivatives of the bicubic patch W is read from, made
%   from the same coefficients in the same pass (the patch is continuously
%   differentiable across cells), not finite differences or warped
%   derivative images. Where the position leaves B, W takes A's pixel,
%   which does not move with the flow: Wx = Wy = 0 there. A NaN position
%   gives NaN, as in W. For an integer-class flow, whose values are divided
%   by 255, they are still per pixel of position, so the derivative with
%   respect to the flow in pixels. Every build gives the same bits
%   (warp/paths/NumericContract.h in the sources).
%
%   W = VelmoraGradient(A, B, U, V) is Velmora(A, B, U, V); with two
%   outputs the call still makes Wy (the pass makes both), and discards it.
%
%   Inputs, classes, shapes, limits, threads and vector units: as Velmora
%   ("help Velmora"). The outputs are class double, each the size of A.
%   Besides the inputs and the outputs the call holds what Velmora's does.
%
%   Errors: Velmora's, in the same order, but for the output count:
%     "Only four input arguments are allowed!"
%     "Only one to three output arguments are allowed!"
%     "Unknown type of the image!"
%     "Sparse arrays are not supported!"
%     "The image doesn't have the appropriate dimension!"
%     "The image is too large!"
%     "Image size does not match!"
%     "Out of memory!"
%
%   Example
%     A = rand(120, 160);
%     [W, Wx, Wy] = VelmoraGradient(A, A, 0.5 * ones(120, 160), zeros(120, 160));
%   In Octave "demo VelmoraGradient" recovers a known sub-pixel affine
%   motion between two frames by Gauss-Newton on Wx and Wy, and again with
%   finite differences of W, printing the error per iteration.
%
%   See also VELMORA, BUILD_VELMORA.

% This file holds help only; the function itself is the compiled module
% (VelmoraGradient.oct or .mex in Octave, VelmoraGradient.mexa64 or
% .mexw64 in MATLAB) in the same folder.
error('VelmoraGradient:notBuilt', 'VelmoraGradient is not built: run build_velmora first.');

%!test
%! % W is Velmora's, bit for bit; a ramp's slope is exact inside, and the
%! % last column's position takes A with zero derivatives.
%! A = repmat (0:8, 5, 1) + 10 * (0:4)';
%! U = 0.25 * ones (5, 9);  V = 0.5 * ones (5, 9);
%! [W, Wx, Wy] = VelmoraGradient (-A, A, U, V);
%! assert (W, Velmora (-A, A, U, V));
%! assert (Wx(1:4, 2:7), ones (4, 6), 1e-12);
%! assert (Wy(2:3, 2:7), 10 * ones (2, 6), 1e-12);
%! assert ([Wx(:, 9); Wy(:, 9); Wx(5, :)'; Wy(5, :)'], zeros (28, 1));
%! assert (VelmoraGradient (-A, A, U, V), W);
%!test
%! % Against central differences of W at a small step, every channel, for
%! % integer inputs too.
%! B = uint8 (200 * rand (7, 8, 3));
%! U = 0.4 * rand (7, 8, 3) + 0.3;  V = 0.4 * rand (7, 8, 3) + 0.3;
%! h = 1e-5;
%! [W, Wx, Wy] = VelmoraGradient (B, B, U, V);
%! dx = (Velmora (B, B, U + h, V) - Velmora (B, B, U - h, V)) / (2 * h);
%! dy = (Velmora (B, B, U, V + h) - Velmora (B, B, U, V - h)) / (2 * h);
%! inside = repmat ((1:8) + U(:, :, 1) <= 8 & (1:7)' + V(:, :, 1) <= 7, [1 1 3]);
%! assert (Wx(inside), dx(inside), 1e-6);
%! assert (Wy(inside), dy(inside), 1e-6);
%! assert ([Wx(~inside); Wy(~inside)], zeros (2 * nnz (~inside), 1));
%!test
%! % A NaN position gives NaN; empty inputs give three empty results.
%! [W, Wx, Wy] = VelmoraGradient ([1 2], [3 4], [NaN 0], [0 0]);
%! assert ([isnan(W(1)), isnan(Wx(1)), isnan(Wy(1))], true (1, 3));
%! [W, Wx, Wy] = VelmoraGradient (zeros (0, 3), zeros (0, 3), zeros (0, 3), zeros (0, 3));
%! assert ({class(Wx), size(Wx), size(Wy)}, {'double', [0 3], [0 3]});
%!error <Only four input arguments are allowed!> VelmoraGradient (1, 2, 3)
%!error <Only one to three output arguments are allowed!> VelmoraGradient (1, 2, 0, 0)
%!error <Only one to three output arguments are allowed!> [a, b, c, d] = VelmoraGradient (1, 2, 0, 0);
%!error <Sparse arrays are not supported!> W = VelmoraGradient (1, sparse (2), 0, 0);
%!error <Unknown type of the image!> W = VelmoraGradient (1, 2, 0, int64 (0));
%!error <The image doesn't have the appropriate dimension!> W = VelmoraGradient (ones (1, 1, 1, 2), 2, 0, 0);
%!error <The image is too large!> W = VelmoraGradient (zeros (0, 2^31), 2, 0, 0);
%!error <Image size does not match!> [W, Wx] = VelmoraGradient (ones (2, 3), ones (3, 2), zeros (2, 3), zeros (2, 3));
%!demo
%! % Gauss-Newton for an affine motion u = p1 + p2 x + p3 y, v = p4 + p5 x +
%! % p6 y between two frames of a band-limited scene made analytically:
%! % once on the exact derivatives Wx, Wy, once on central differences of W
%! % at +-0.5 px (two more warps per derivative, the common substitute).
%! velmora_affine_demo ();

%VELMORA  Warp a frame by a dense displacement field (bicubic).
%   W = Velmora(A, B, U, V) warps frame B by the displacement field (U, V)
%   and returns the warped frame W. For the pixel at column x, row y,
%
%       W(y, x, :) = B sampled at column x + U(y, x, 1), row y + V(y, x, 1)
%
%   with bicubic interpolation (values and central-difference derivatives
%   of B, borders repeated). Where that position lies left of B's first or
%   right of its last column, or above its first or below its last row,
%   W(y, x, :) = A(y, x, :), the fallback. Positions exactly on the border
%   are inside.
%
%   At whole-pixel positions W is B's sample exactly only while the sums
%   that form the patch stay finite (they reach nine times a sample):
%   Velmora(0, 1e308, 0, 0) and Velmora(0, 2e307, 0, 0) are NaN,
%   Velmora(0, 1.99e307, 0, 0) is 1.99e307. A sample of -0 comes back as +0.
%
%   Inputs
%     A  fallback frame, rows x columns or rows x columns x channels
%     B  frame to be warped, same size as A
%     U  horizontal displacement in pixels (positive: towards larger
%        columns), same size as A
%     V  vertical displacement in pixels (positive: towards larger rows),
%        same size as A
%   Only the first channel of U and V is read; each channel of B is
%   interpolated on its own with the pixel's one displacement.
%
%   Output
%     W  class double, the size of A.
%
%   Classes: each input may be uint8, int8, uint16, int16, uint32, int32,
%   single or double, independently of the others. Every input is converted
%   to double; integer inputs (the displacements too) are divided by 255,
%   so uint8 frames give W on a 0..1 scale and a uint8 displacement of 255
%   moves by one pixel. W is never scaled back. Sparse, logical, char,
%   int64/uint64, cell and struct inputs are refused; of a complex input
%   only the real part is read.
%
%   Shapes: A, B, U and V must have the same rows, columns and channels
%   (2-D or 3-D arrays); empty arrays give an empty result.
%
%   NaN and Inf: a NaN displacement makes every channel of that pixel NaN,
%   unless the other component moves the position out of the frame: then
%   the pixel takes A (Velmora(7, 1, NaN, 5) is 7). An infinite
%   displacement leaves the frame, so the pixel takes A. A NaN or Inf
%   sample in B spreads NaN to the samples interpolated from it.
%
%   Limits: at most 2,147,483,647 elements per input, and no more than
%   2,147,483,647 rows, columns, channels or rows x columns, also in an
%   empty array: zeros(0, 2^31) is refused as too large. The call holds
%   about eight arrays of the input size in double precision while it runs.
%
%   Errors
%     "Only four input arguments are allowed!"
%     "Only one output arguments are allowed!"
%     "Unknown type of the image!"
%     "Sparse arrays are not supported!"
%     "The image doesn't have the appropriate dimension!"
%     "The image is too large!"
%     "Image size does not match!"
%     "Out of memory!"
%
%   Example
%     A = rand(120, 160);
%     U = 0.5 * ones(120, 160);  V = zeros(120, 160);
%     W = Velmora(A, A, U, V);   % A shifted half a pixel to the left
%
%   See also INTERP2, IMWARP, BUILD_VELMORA.

% This file holds help only; the function itself is the compiled module
% (Velmora.mex, Velmora.mexa64 or Velmora.mexw64) in the same folder.
error('Velmora:notBuilt', 'Velmora is not built: run build_velmora first.');

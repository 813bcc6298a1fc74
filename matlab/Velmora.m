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
%   Every build gives the same bits: the order of the arithmetic is stated
%   once in the sources, warp/paths/NumericContract.h.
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
%     W  class double, the size of A. Exactly one output is asked for:
%        Velmora(A, B, U, V) as a statement, without W =, asks for none
%        and is refused ("Only one output arguments are allowed!").
%
%   Classes: each input may be uint8, int8, uint16, int16, uint32, int32,
%   single or double, independently of the others. Every input is converted
%   to double; integer inputs (the displacements too) are divided by 255,
%   so uint8 frames give W on a 0..1 scale and a uint8 displacement of 255
%   moves by one pixel. W is never scaled back: the division is the
%   module's defined conversion, so pass displacements that count whole
%   pixels as double(U), double(V), and take uint8(255 * W) for a uint8
%   frame again. Sparse, logical, char, int64/uint64, cell and struct
%   inputs are refused; of a complex input only the real part is read.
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
%   empty array: zeros(0, 2^31) is refused as too large. The inputs are
%   read where they lie and W is filled directly, each element once. Besides
%   them the call holds, per thread, B's derivatives over a window of 8
%   columns (more when one column's pixels sample columns of B far apart; at
%   most three arrays of the input size in all, shared by the threads); B of
%   any class is made doubles inside that window, never copied whole.
%
%   Threads: by default every CPU the process may run on, but only as many
%   threads as the frame pays for (on the AVX-512 path one per 50000
%   elements of W, AVX2 and NEON 37500, the scalar path 7500), so small
%   frames run on the calling thread alone. VELMORA_THREADS=N (read at every
%   call) sets at most N threads, 1 the calling thread alone; unset, the
%   same from OMP_NUM_THREADS; a value that is not a whole number N >= 1
%   counts as unset. The result is the same bit for bit.
%     setenv('VELMORA_THREADS', '4')
%   Give each process one thread where several share the machine: a parfor
%   pool (its workers' own one-thread setting does not reach the module),
%     parfevalOnAll(gcp, @setenv, 0, 'VELMORA_THREADS', '1')
%   or a batch of processes (export VELMORA_THREADS=1 in the job script).
%   A call cannot be interrupted: Ctrl+C takes effect once it has returned.
%
%   Vector units: the module runs the widest path the CPU has -- AVX-512,
%   else AVX2, else the scalar one on x86-64; NEON on 64-bit ARM (Apple
%   silicon) -- all with the same bits (warp/paths/NumericContract.h in the
%   sources). VELMORA_PATH=scalar, avx2, avx512 or neon picks one instead,
%   read once, at the module's first call in the process; a name that is
%   unknown or that this CPU or build cannot run is ignored.
%     setenv('VELMORA_PATH', 'avx2')   % before the first call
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
%   When the host itself cannot create the result array, its own message
%   stands (Octave: "failed to allocate ...").
%
%   Example
%     A = rand(120, 160);
%     U = 0.5 * ones(120, 160);  V = zeros(120, 160);
%     W = Velmora(A, A, U, V);   % A shifted half a pixel to the left
%   In Octave "demo Velmora" shows two more and waits for Enter between
%   them; demo('Velmora', 1) and demo('Velmora', 2) run one each, without
%   waiting (from a script or octave-cli --eval).
%
%   Building: the MATLAB archive and the Octave package hold the module
%   ready; from the project's source tree, build_velmora in its matlab
%   folder compiles it beside this file.
%
%   See also VELMORAGRADIENT, INTERP2, IMWARP, VELMORA_SELFTEST.

% This file holds help only; the function itself is the compiled module
% (Velmora.oct or Velmora.mex in Octave, Velmora.mexa64 or Velmora.mexw64 in
% MATLAB) in the same folder.
error('Velmora:notBuilt', 'Velmora is not built: run build_velmora first.');

%!test
%! % Half a pixel to the left: inside, where the central differences of a
%! % ramp are exact, the patch gives the ramp's value; the last column's
%! % position leaves the frame and takes A.
%! A = repmat (0:8, 3, 1);
%! W = Velmora (A, A, 0.5 * ones (3, 9), zeros (3, 9));
%! assert (W(:, 2:7), A(:, 2:7) + 0.5);
%! assert (W(:, 9), A(:, 9));
%!test
%! % Whole-pixel moves give B's samples exactly, in every channel.
%! B = rand (4, 6, 3);
%! A = -ones (4, 6, 3);
%! W = Velmora (A, B, ones (4, 6, 3), -ones (4, 6, 3));
%! assert (W(2:4, 1:5, :), B(1:3, 2:6, :));
%! assert (W(1, :, :), A(1, :, :));
%! assert (W(:, 6, :), A(:, 6, :));
%!test
%! % Integer inputs, the displacements too, are divided by 255.
%! B = uint8 (magic (4));
%! assert (Velmora (B, B, zeros (4, 'int16'), zeros (4, 'uint8')), double (B) / 255);
%! W = Velmora (B, B, uint8 (255 * ones (4)), zeros (4));
%! assert (W(:, 1:3), double (B(:, 2:4)) / 255);
%!test
%! % A NaN displacement makes every channel NaN; an infinite one takes A.
%! A = cat (3, [1 2], [3 4]);
%! W = Velmora (A, zeros (1, 2, 2), cat (3, [NaN Inf], [0 0]), zeros (1, 2, 2));
%! assert (W, cat (3, [NaN 2], [NaN 4]));
%!test
%! % Empty inputs give an empty double of their shape.
%! W = Velmora (zeros (0, 3, 'uint8'), zeros (0, 3), zeros (0, 3), zeros (0, 3));
%! assert (class (W), 'double');
%! assert (size (W), [0 3]);
%!error <Only four input arguments are allowed!> Velmora (1, 2, 3)
%!error <Only one output arguments are allowed!> Velmora (1, 2, 0, 0)
%!error <Sparse arrays are not supported!> W = Velmora (1, sparse (2), 0, 0);
%!error <Unknown type of the image!> W = Velmora (1, 2, 0, int64 (0));
%!error <The image doesn't have the appropriate dimension!> W = Velmora (ones (1, 1, 1, 2), 2, 0, 0);
%!error <The image is too large!> W = Velmora (zeros (0, 2^31), 2, 0, 0);
%!error <Image size does not match!> W = Velmora (ones (2, 3), ones (3, 2), zeros (2, 3), zeros (2, 3));
%!demo
%! % A ramp moved half a pixel to the left: away from the borders each value
%! % grows by 0.5 (next to them the repeated border sample bends the patch);
%! % the last column's position leaves the frame and keeps A, here 9.
%! A = repmat (0:5, 2, 1);
%! W = Velmora (9 * ones (2, 6), A, 0.5 * ones (2, 6), zeros (2, 6))
%!demo
%! % The demo's panel of the embedded scene, written to a temporary file.
%! stats = velmora_demo ([tempname() '.png']);
%! printf ('mean error %.4f before warping, %.5f after; the panel: %s\n', ...
%!         stats.errorBefore, stats.errorAfter, stats.outPng);

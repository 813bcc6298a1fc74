// The numeric contract of the flow warp: what every path, build, thread
// count, layout and entry point computes, bit for bit. Everywhere else
// cites this file.
//
// 1. IEEE double arithmetic as written. Every operation below is one IEEE
//    operation rounded to nearest: no fused multiply-add (every build has
//    contraction off, and no FMA instruction is ever emitted), no fast-math,
//    no reassociation. A vector lane performs exactly the scalar operation.
//
// 2. Derivative images of B, per channel, with the central difference
//    k = (-0.5, 0.0, 0.5) and borders clamped:
//      Dx(x, y)  = ((k0 * B(x-1, y) + 0.0) + k1 * B(x, y)) + k2 * B(x+1, y)
//      Dy(x, y)  = the same over B(x, y-1), B(x, y), B(x, y+1)
//      Dxy(x, y) = the same over Dx(x, y-1), Dx(x, y), Dx(x, y+1)
//    a neighbour outside the frame replaced by the border sample.
//
// 3. Position and inside test: for output pixel (x, y) with displacement
//    (u, v), X = x + u and Y = y + v. Outside when X < 0, X > W - 1, Y < 0
//    or Y > H - 1 (strict ordered comparisons, so a NaN coordinate counts as
//    inside); an outside pixel takes A's pixel, every channel, unchanged.
//
// 4. Cell: x0 = trunc(X), 0 when X is NaN; x1 = min(x0 + 1, W - 1); likewise
//    y0, y1. s = X - x0, s2 = s * s, s3 = s2 * s; t, t2, t3 alike.
//
// 5. Patch, per channel: the sixteen coefficients c[0] ... c[15] formed from
//    the values f, fx = Dx, fy = Dy, fxy = Dxy at the corners (x0, y0),
//    (x0, y1), (x1, y0), (x1, y1) exactly as patchCoefficients forms them
//    (warp/reference/PatchCoefficients.cpp: every constant * value product
//    rounded, then added left to right). The value is
//      c[0] + term 1 + ... + term 15,  term k = (c[k] * s^(k div 4)) * t^(k mod 4)
//    a power 0 adding no factor, summed in increasing k, every term always
//    (also when s or t is 0), stored unclamped.
//
// 6. Derivatives, when asked for: Wx and Wy, the patch's derivatives with
//    respect to X and Y (per pixel of position), from the same c[k] (c_ij =
//    c[4i + j]) and the cell's powers, with 2s = 2.0 * s, 3s2 = 3.0 * s2,
//    2t = 2.0 * t, 3t2 = 3.0 * t2:
//      Rj = (c_1j + c_2j * 2s) + c_3j * 3s2,    Wx = ((R0 + R1 * t) + R2 * t2) + R3 * t3
//      Si = (c_i1 + c_i2 * 2t) + c_i3 * 3t2,    Wy = ((S0 + S1 * s) + S2 * s2) + S3 * s3
//    evaluated as written. An outside pixel gets Wx = Wy = 0 (A's pixel
//    does not move with the flow); a NaN position gives NaN, as W.
//
// 7. A NaN result may differ in its payload and sign between CPUs (x86-64
//    and ARM make and pass on NaNs differently) and between the column and
//    the row samplers (a compiler may swap the operands of an add or a
//    multiply, which decides whose NaN passes on); it is a NaN at the same
//    element everywhere.
//
// The scalar path (warp/reference/) is the plain reading of 2 to 6; every
// other path gives its bits on every input, NaN and infinities included.
#pragma once

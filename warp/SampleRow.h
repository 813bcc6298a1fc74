// The row samplers' contract, shared by every warp path: one output row of
// the flow warp, from the frame B, its derivative images and the row's
// displacements, written into rows of the result (the result itself, or a
// band the driver stages).
//
// Arithmetic (the same bits on every path): for pixel x of output row y,
// X = x + u and Y = y + v in double precision. Outside when X < 0,
// X > width - 1, Y < 0 or Y > height - 1 (strict ordered comparisons, so a
// NaN coordinate counts as inside); an outside pixel keeps what its result
// elements already hold (the driver has put A's pixel there). Inside:
// x0 = trunc(X), x1 = min(x0 + 1, width - 1), likewise y0 and y1, a NaN
// coordinate giving cell index 0; s = X - x0, s2 = s * s, s3 = s2 * s, t
// alike. Per channel the sixteen coefficients are formed as
// patchCoefficients forms them and the value is c[0] + term 1 + ... +
// term 15, term k = (c[k] * s^(k div 4)) * t^(k mod 4), a power 0 adding no
// factor, in increasing k, every term always, stored unclamped. Corner
// indices are 32-bit: (row * width + column) * channels + c.
//
// Layout: B is whole, interleaved row-major. Derivative element (x, r, c) is
// at ((r & derivativeRowMask) * width + x) * channels + c: a mask of -1
// addresses whole images, 2^k - 1 a window of 2^k rows kept modulo 2^k. u and
// v (uStride and vStride doubles per pixel, the displacement first) and the
// result (interleaved) hold the rows from firstRow on: pixel x of row y at
// (y - firstRow) * flowWidth + x times the stride. Nothing is allocated; no
// FMA.
#pragma once

#include <cstdint>

namespace velmora {

struct SampleInputs {
    const double* frame;  // B
    const double* dx;
    const double* dy;
    const double* dxy;
    std::int32_t derivativeRowMask;
    std::int32_t frameElements;       // elements in B
    std::int32_t derivativeElements;  // elements in each derivative buffer
    std::int32_t width, height, channels;  // of B
    const double* u;
    const double* v;
    std::int32_t uStride, vStride;
    std::int32_t flowWidth;  // pixels per output row
    std::int32_t firstRow;   // the output row at the start of u, v and result
    double* result;
};

}  // namespace velmora

// The column samplers' contract, shared by every warp path: one output column
// of the flow warp, from the frame B, its derivative images and the column's
// displacements, written straight into the result's column.
//
// Layout: planar column-major doubles, the host's own. B element (x, y, c) is
// at frame[(x & frameColumnMask) * height + y + c * frameChannelStride]
// (B whole, mask -1, or its columns in the derivative window); derivative element
// (x, y, c) at d[(x & derivativeColumnMask) * height + y +
// c * derivativeChannelStride]: a mask of -1 addresses whole images, 2^k - 1
// a window of 2^k columns kept modulo 2^k. u[y] and v[y] are the
// displacements of rows 0 ... height - 1 of the column; result element (y, c)
// of the column is result[y + c * resultChannelStride].
//
// Arithmetic (the same bits on every path): for row y of output column x,
// X = x + u and Y = y + v in double precision. Outside when X < 0,
// X > width - 1, Y < 0 or Y > height - 1 (strict ordered comparisons, so a
// NaN coordinate counts as inside); outside elements are not touched (the
// driver puts A's pixel there). Inside: x0 = trunc(X), x1 = min(x0 + 1,
// width - 1), likewise y0 and y1, a NaN coordinate giving cell index 0;
// s = X - x0, s2 = s * s, s3 = s2 * s, t alike. Per channel the sixteen
// coefficients are formed as patchCoefficients forms them and the value is
// c[0] + term 1 + ... + term 15, term k = (c[k] * s^(k div 4)) * t^(k mod 4),
// a power 0 adding no factor, in increasing k, every term always, stored
// unclamped, each inside element once.
//
// Nothing is allocated; no FMA.
#pragma once

#include <cstdint>

namespace velmora {

struct ColumnInputs {
    const double* frame;  // B
    std::int32_t frameColumnMask;
    std::int64_t frameChannelStride;
    const double* dx;
    const double* dy;
    const double* dxy;
    std::int32_t derivativeColumnMask;
    std::int64_t derivativeChannelStride;
    std::int32_t width, height, channels;  // of B
    const double* u;  // the column's displacements
    const double* v;
    double* result;  // the column's result elements
    std::int64_t resultChannelStride;
};

}  // namespace velmora

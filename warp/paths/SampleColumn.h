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
// of the column is result[y + c * resultChannelStride], and so are Wx's and
// Wy's in gradientX and gradientY when they are wanted (both null else).
//
// Arithmetic: NumericContract.h, items 3 to 6. Outside elements are not
// touched (the driver puts A's pixel there); each inside element is written
// once.
//
// Nothing is allocated.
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
    double* gradientX = nullptr;  // the column's Wx and Wy, or both null
    double* gradientY = nullptr;
};

}  // namespace velmora

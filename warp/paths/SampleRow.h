// The row samplers' contract, shared by every warp path: a run of pixels of
// one output row of the flow warp, from a window of B's rows and of its
// derivative rows, and the row's displacements, written straight into the
// result's row. The arithmetic is the column samplers' (SampleColumn.h),
// pixel for pixel: the same bits.
//
// Layout: interleaved rows. Element (x, r, c) of B and of each derivative
// image is at image[(r & rowMask) * rowLength + x * channels + c]: a mask of
// -1 addresses whole images, 2^k - 1 a window of 2^k rows kept modulo 2^k.
// u[x] and v[x] are the displacements of pixel x of row y; result element
// (x, c) of the row is result[x * channels + c], and so are Wx's and Wy's
// in gradientX and gradientY when they are wanted (both null else).
// Outside elements are not touched (the driver puts A's pixel there).
//
// Nothing is allocated; no FMA.
#pragma once

#include <cstdint>

namespace velmora {

struct RowInputs {
    const double* frame;  // B's rows, as doubles
    const double* dx;
    const double* dy;
    const double* dxy;
    std::int32_t rowMask;
    std::int64_t rowLength;
    std::int32_t width, height, channels;  // of B
    const double* u;  // the row's displacements, by pixel
    const double* v;
    double* result;  // the row's result elements
    double* gradientX = nullptr;  // the row's Wx and Wy, or both null
    double* gradientY = nullptr;
};

// Rows of B reached by the inside pixels of an output row: first ... last,
// or last < first when every pixel took A.
struct RowReach {
    std::int32_t first, last;
};

}  // namespace velmora

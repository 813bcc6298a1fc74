// The AVX2 sampler, one output row at a time: the bits of sampleWarpScalar
// (FlowWarp.h states the arithmetic) for the pixels of row y.
//
//   - The cells of four pixels at a time: X = x + u and Y = y + v, the inside
//     test with ordered comparisons (a NaN coordinate is inside), x0 by
//     truncation with 0 for NaN, x1 = min(x0 + 1, W - 1), s = X - x0 and its
//     powers; likewise rows; corner indices in 32-bit integers.
//   - Per output element the sixteen coefficients and the sum of the sixteen
//     terms with the scalar path's operations, each in its order; one lane
//     per output element: four pixels of one channel; for three channels the
//     twelve elements of four pixels in three vectors; for two or four and
//     more channels four channels of one pixel.
//   - Outside pixels copy A's pixel. Every element of the row is written
//     once. Nothing is allocated; no FMA (Avx2Support.h).
// Derivative element (x, y, c) is read at ((y & rowMask) * W + x) * C + c,
// so the derivative images may be whole (rowMask -1) or a window of 2^k rows
// kept modulo 2^k; B is always whole. Call only when cpuHasAvx2().
#pragma once

#include <cstdint>

namespace velmora {
namespace avx2 {

struct SampleInputs {
    const double* frame;  // B
    const double* dx;
    const double* dy;
    const double* dxy;
    std::int32_t derivativeRowMask;
    std::int32_t frameElements;       // elements in B
    std::int32_t derivativeElements;  // elements in each derivative buffer
    std::int32_t width, height, channels;  // of B
    const double* fallback;                // A
    const double* u;
    const double* v;
    std::int32_t uChannels, vChannels;
    std::int32_t flowWidth;  // pixels per output row
    double* result;
};

// Rows y0 ... y1 that the cells of output row y may use: those of every pixel
// whose vertical position lies in the frame (a superset of the inside pixels,
// found from V alone); false when there is none.
bool cellRowsOfRow(const SampleInputs& in, std::int32_t y, std::int32_t& firstRow,
                   std::int32_t& lastRow);

// Writes every element of output row y.
void sampleRow(const SampleInputs& in, std::int32_t y);

// The coefficients the sampler's vector code forms for one cell, with the
// arguments of patchCoefficients (PatchCoefficients.h), so that the
// coefficient tables check exactly the arithmetic the sampler evaluates.
void patchCoefficients(double* c, const double* f, const double* fx, const double* fy,
                       const double* fxy, const std::int32_t* corners);

}  // namespace avx2
}  // namespace velmora

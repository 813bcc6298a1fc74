// The AVX2 row sampler: the bits of sampleRowScalar (SampleRow.h states the
// arithmetic) for the pixels of one output row.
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
//   - Outside pixels keep their result elements. Every inside element of the
//     row is written once. Nothing is allocated; no FMA (Avx2Support.h).
// Reached only through the AVX2 row of the path table (WarpPaths.h).
#pragma once

#include <cstdint>

#include "warp/SampleRow.h"

namespace velmora {
namespace avx2 {

void sampleRow(const SampleInputs& in, std::int32_t y);

}  // namespace avx2
}  // namespace velmora

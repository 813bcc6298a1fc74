// filterRows / filterColumns: one-dimensional correlation of an interleaved
// image with a kernel of 2n + 1 weights, along rows or along columns: the
// plain statement of the derivative images (NumericContract.h, item 2) that
// the paths' column kernels are tested against.
//
// Contract:
//   - Layout: source and destination hold width x height x channels doubles,
//     element (x, y, c) at (y * width + x) * channels + c. They are distinct
//     buffers; the source is only read.
//   - Kernel: element t + n weighs the sample at offset t (-n <= t <= n), to
//     the left / above for negative t. It is never reversed (correlation), so
//     (-0.5, 0.0, 0.5) gives the central difference, positive for growth
//     towards larger columns / rows.
//   - Border: positions outside the image are clamped to the nearest border
//     sample, however far the kernel reaches.
//   - Order: each element starts from +0.0 and accumulates
//     acc = w * src + acc over t = -n ... n in ascending order, every tap
//     applied, zero weights included. A negative n applies no tap and leaves
//     +0.0.
//   - No allocation, no checks; the caller guarantees the sizes.
//   - Built with FMA contraction off: each product is rounded before the add.
#pragma once

#include <cstdint>

namespace velmora {

void filterRows(const double* source, double* destination, std::int32_t width,
                std::int32_t height, std::int32_t channels, const double* kernel,
                std::int32_t halfWidth);

void filterColumns(const double* source, double* destination, std::int32_t width,
                   std::int32_t height, std::int32_t channels, const double* kernel,
                   std::int32_t halfWidth);

}  // namespace velmora

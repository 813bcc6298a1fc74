// filterRows / filterColumns: one-dimensional correlation of an interleaved
// image with a kernel of 2n + 1 weights, along rows or along columns; and the
// one-row forms that both are made of, which the warp's derivative window
// calls row by row.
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

// One row of filterRows: width x channels elements from sourceRow.
void filterRow(const double* sourceRow, double* destinationRow, std::int32_t width,
               std::int32_t channels, const double* kernel, std::int32_t halfWidth);

// Row y of filterColumns (rowLength = width x channels elements) over a source
// whose row r (0 <= r < height) starts at source + (r & rowMask) * rowLength:
// rowMask -1 addresses a whole image, 2^k - 1 a window of 2^k rows kept in
// row order modulo 2^k.
void filterColumnRow(const double* source, std::int32_t rowMask, std::int32_t rowLength,
                     std::int32_t height, std::int32_t y, double* destinationRow,
                     const double* kernel, std::int32_t halfWidth);

}  // namespace velmora

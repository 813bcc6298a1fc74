// AVX2 filter passes, each giving the bits of filterRows / filterColumns
// (SeparableFilters.h): per element the taps t = -n ... n in ascending order,
// acc = kernel[t + n] * sample + acc from +0.0, borders clamped. The vector
// loops take four consecutive elements of a row at a time; elements whose taps
// reach past a border, and the ends of rows, run the same operations one by
// one. Each destination element is written once (no clearing pass: the value
// is built in a register). No allocation. Call only when cpuHasAvx2().
#pragma once

#include <cstdint>

namespace velmora {

// Whole images, same contract and arguments as filterRows / filterColumns.
void filterRowsAvx2(const double* source, double* destination, std::int32_t width,
                    std::int32_t height, std::int32_t channels, const double* kernel,
                    std::int32_t halfWidth);
void filterColumnsAvx2(const double* source, double* destination, std::int32_t width,
                       std::int32_t height, std::int32_t channels, const double* kernel,
                       std::int32_t halfWidth);

namespace avx2 {

// One row of filterRows: width x channels elements from sourceRow.
void filterRow(const double* sourceRow, double* destinationRow, std::int32_t width,
               std::int32_t channels, const double* kernel, std::int32_t halfWidth);

// Row y of filterColumns over a source whose row r (0 <= r < height) starts at
// source + (r & rowMask) * rowLength: rowMask -1 addresses a whole image, a
// mask 2^k - 1 a window of 2^k rows kept in row order modulo 2^k.
void filterColumnRow(const double* source, std::int32_t rowMask, std::int32_t rowLength,
                     std::int32_t height, std::int32_t y, double* destinationRow,
                     const double* kernel, std::int32_t halfWidth);

}  // namespace avx2
}  // namespace velmora

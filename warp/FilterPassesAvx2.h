// AVX2 derivative passes, one row at a time, with the bits of filterRow /
// filterColumnRow (SeparableFilters.h) for a three-tap kernel: per element
// acc = kernel[0] * left + 0.0, then + kernel[1] * middle, then +
// kernel[2] * right (above / below for columns), borders clamped. The vector
// loops take four consecutive elements of a row at a time; elements whose
// taps reach past a border, and the ends of rows, run the same operations one
// by one. Each destination element is written once. No allocation. Reached
// only through the AVX2 row of the path table (WarpPaths.h).
#pragma once

#include <cstdint>

namespace velmora {
namespace avx2 {

void derivativeRow(const double* sourceRow, double* destinationRow, std::int32_t width,
                   std::int32_t channels, const double* kernel);

void derivativeColumnRow(const double* source, std::int32_t rowMask, std::int32_t rowLength,
                         std::int32_t height, std::int32_t y, double* destinationRow,
                         const double* kernel);

}  // namespace avx2
}  // namespace velmora

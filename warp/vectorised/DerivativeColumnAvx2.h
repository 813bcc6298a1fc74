// The AVX2 derivative column (WarpPaths.h, DerivativeColumnKernel): Dx, Dy
// and Dxy in one sweep down the column, four rows at a time.
#pragma once

#include <cstdint>

namespace velmora {
namespace avx2 {

void derivativeColumn(const double* left, const double* middle, const double* right,
                      std::int32_t rows, double* dx, double* dy, double* dxy,
                      const double* kernel);

}  // namespace avx2
}  // namespace velmora

// The AVX2 inside test of a column's rows (WarpPaths.h, OutsideRowsKernel):
// four consecutive rows in the four lanes.
#pragma once

#include <cstdint>

#include "warp/paths/WarpPaths.h"

namespace velmora {
namespace avx2 {

void outsideRows(const double* u, const double* v, std::int32_t x, std::int64_t first,
                 std::int32_t count, std::int32_t width, std::int32_t height,
                 std::uint64_t* outside, ColumnReach& reach);

}  // namespace avx2
}  // namespace velmora

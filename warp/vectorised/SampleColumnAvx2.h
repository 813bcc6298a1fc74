// The AVX2 column sampler (SampleColumn.h): four consecutive rows of one
// output column in the four lanes.
#pragma once

#include <cstdint>

#include "warp/paths/SampleColumn.h"

namespace velmora {
namespace avx2 {

void sampleColumn(const ColumnInputs& in, std::int32_t x);

}  // namespace avx2
}  // namespace velmora

/*
 * Serves buffer requests straight from malloc and free.
 */
#include "warp/driver/SampleBuffers.h"

#include <cstdlib>

namespace velmora {

// malloc(0) may return null, which callers take as failure.
void* acquireBytes(std::size_t bytes) noexcept { return std::malloc(bytes != 0 ? bytes : 1); }

// Null is a no-op.
void releaseBytes(void* block) noexcept { std::free(block); }

}  // namespace velmora

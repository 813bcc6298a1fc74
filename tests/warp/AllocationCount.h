// Counts the array allocations (operator new[]) of the warp test program, so
// that tests can state which buffers an operation acquires.
#pragma once

#include <cstddef>

namespace velmora {
namespace test {

std::size_t arrayAllocations();

}  // namespace test
}  // namespace velmora

// Heap accounting for the benchmark programs: PeakMemory.cpp replaces the
// global operator new and delete (all the unaligned forms), so every C++
// allocation of the program -- the records' buffers and the stand-in host's
// arrays alike -- is counted. Single-threaded use only, as the module is.
#pragma once

#include <cstddef>

namespace velmora {
namespace bench {

// Bytes allocated right now.
std::size_t heapBytesNow();

// Starts a new peak measurement at the current level.
void resetHeapPeak();

// The highest level since the last reset, minus the level at that reset.
std::size_t heapPeakSinceReset();

}  // namespace bench
}  // namespace velmora

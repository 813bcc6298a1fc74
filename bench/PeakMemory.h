// Heap accounting for the benchmark program: PeakMemory.cpp replaces the
// global operator new and delete (all the unaligned forms), so every C++
// allocation of the program -- the warp's buffers, the records and the
// stand-in host's arrays alike -- is counted, on any thread (the warp's
// windows may grow on its worker threads).
#pragma once

#include <cstddef>

namespace velmora {
namespace bench {

// Bytes allocated right now.
std::size_t heapBytesNow();

// Starts a new peak measurement at the current level. Call it while no other
// thread allocates.
void resetHeapPeak();

// The highest level since the last reset, minus the level at that reset.
std::size_t heapPeakSinceReset();

}  // namespace bench
}  // namespace velmora

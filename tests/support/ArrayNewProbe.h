// Watches a test program's array allocations (operator new[] and delete[],
// which image records go through, and the warp's buffers, acquireBytes and
// releaseBytes of warp/driver/SampleBuffers.h; the stand-in host uses
// neither) and can refuse them, as an exhausted heap would.
//
// ArrayNewProbe.cpp, linked into a program (target velmora_array_new_probe),
// replaces the global array forms of operator new and delete, the nothrow
// ones included, and the warp's acquireBytes and releaseBytes. Outside a
// watch they behave as usual; inside one every request is counted, and the
// watch can refuse the n-th request or any one above a byte limit: the
// throwing form then throws std::bad_alloc (or std::bad_array_new_length, as
// an unrepresentable size does), the nothrow form and acquireBytes answer
// null. One watch at a time; requests from other threads during it count as
// well.
//
// tests/hosts/ModuleHeapProbe.cpp implements the same watch for the Windows
// module, at that module's C runtime imports.
#pragma once

#include <cstddef>

namespace velmora::test {

class ArrayNewWatch {
public:
    struct Limits {
        std::size_t failAtAllocation = 0;  // 1-based; 0 never fails by count
        std::size_t maxBytes = static_cast<std::size_t>(-1);
        bool asBadLength = false;  // the throwing form refuses with std::bad_array_new_length

        // Refuses the n-th request only.
        static Limits failingAt(std::size_t allocation) { return {allocation}; }
        // Refuses every request of more than `bytes`.
        static Limits allowingAtMost(std::size_t bytes) { return {0, bytes}; }
    };

    ArrayNewWatch() : ArrayNewWatch(Limits{}) {}
    explicit ArrayNewWatch(Limits limits);
    ~ArrayNewWatch();
    ArrayNewWatch(const ArrayNewWatch&) = delete;
    ArrayNewWatch& operator=(const ArrayNewWatch&) = delete;

    std::size_t allocations() const;  // requests, the refused ones included
    std::size_t refusals() const;
    std::size_t granted() const { return allocations() - refusals(); }
    // Blocks handed out inside the watch and not released since (in process,
    // every release inside the watch counts against them).
    std::ptrdiff_t liveBlocks() const;
};

}  // namespace velmora::test

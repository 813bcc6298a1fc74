// Watches the program's array allocations (operator new[] / delete[], which
// image records use for their buffers and the stand-in host never does) and
// can make them fail with std::bad_alloc, as an exhausted heap would (or
// with std::bad_array_new_length, as an unrepresentable size does).
//
// Linked into a test program it replaces the global array forms of operator
// new and delete. Outside a watch they behave as usual; inside one they are
// counted, and the watch can refuse the n-th allocation or any allocation
// above a byte limit.
#pragma once

#include <cstddef>

namespace velmora::test {

class ArrayNewWatch {
public:
    struct Limits {
        std::size_t failAtAllocation = 0;  // 1-based; 0 never fails by count
        std::size_t maxBytes = static_cast<std::size_t>(-1);
        bool asBadLength = false;  // refuse with std::bad_array_new_length
    };

    ArrayNewWatch() : ArrayNewWatch(Limits{}) {}
    explicit ArrayNewWatch(Limits limits);
    ~ArrayNewWatch();
    ArrayNewWatch(const ArrayNewWatch&) = delete;
    ArrayNewWatch& operator=(const ArrayNewWatch&) = delete;

    std::size_t allocations() const;  // attempts, the refused ones included
    std::size_t refusals() const;
    // Blocks handed out inside the watch and not yet released.
    std::ptrdiff_t liveBlocks() const;
};

}  // namespace velmora::test

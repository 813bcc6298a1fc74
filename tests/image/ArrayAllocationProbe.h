// Watches the program's array allocations (operator new[]), the way a record
// acquires its buffer: counts them and can make the next one fail, so tests
// can show "allocates nothing" and the out-of-memory paths without real OOM.
#pragma once

#include <cstddef>

namespace velmora::test {

std::size_t arrayAllocationCount();

// The next operator new[] throws std::bad_alloc instead of allocating.
void failNextArrayAllocation();

class ArrayAllocationWatch {
public:
    ArrayAllocationWatch() : start(arrayAllocationCount()) {}
    std::size_t count() const { return arrayAllocationCount() - start; }

private:
    std::size_t start;
};

}  // namespace velmora::test

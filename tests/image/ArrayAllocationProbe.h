// Watches the program's array allocations (operator new[]), the way a record
// acquires its buffer: counts them and can make the next one fail, or every
// one above a size, so tests can show "allocates nothing" and the
// out-of-memory paths without real OOM.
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

// While it lives, memory allows no array above `bytes`: operator new[] throws
// std::bad_alloc for a larger one, and refusals() counts those requests.
class ArrayAllocationLimit {
public:
    explicit ArrayAllocationLimit(std::size_t bytes);
    ~ArrayAllocationLimit();
    ArrayAllocationLimit(const ArrayAllocationLimit&) = delete;
    ArrayAllocationLimit& operator=(const ArrayAllocationLimit&) = delete;

    std::size_t refusals() const;
};

}  // namespace velmora::test

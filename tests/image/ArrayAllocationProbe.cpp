#include "ArrayAllocationProbe.h"

#include <new>

namespace {
std::size_t allocations = 0;
bool failNext = false;
}  // namespace

namespace velmora::test {

std::size_t arrayAllocationCount() { return allocations; }

void failNextArrayAllocation() { failNext = true; }

}  // namespace velmora::test

// Replaces the global array forms for the whole test program; both go
// through the single-object forms, so every pair matches.
void* operator new[](std::size_t size) {
    if (failNext) {
        failNext = false;
        throw std::bad_alloc();
    }
    ++allocations;
    return ::operator new(size);
}

void operator delete[](void* block) noexcept { ::operator delete(block); }

void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }

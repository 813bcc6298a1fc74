/*
 * Replaces global array new and delete with malloc and free, counting requests; releases never
 * lower the count.
 */
#include "AllocationCount.h"

#include <cstdlib>
#include <new>

namespace {
std::size_t arrayAllocationCount = 0;
}

std::size_t velmora::test::arrayAllocations() { return arrayAllocationCount; }

void* operator new[](std::size_t size) {
    ++arrayAllocationCount;
    // malloc(0) may return null, which would throw here as if memory had run out.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void operator delete[](void* block) noexcept { std::free(block); }

void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

/*
 * Keeps file-level counters and switches that the functions here set and read, and that the
 * replaced operator new[] consults on each array request: first the one-shot failure, then the
 * size limit, then the count. A refused request throws before the count is raised, so it does not
 * appear in arrayAllocationCount().
 */
#include "ArrayAllocationProbe.h"

#include <limits>
#include <new>

namespace {
std::size_t allocations = 0;
bool failNext = false;
std::size_t largestAllowed = std::numeric_limits<std::size_t>::max();
std::size_t refusedAboveLimit = 0;
}  // namespace

namespace velmora::test {

std::size_t arrayAllocationCount() { return allocations; }

void failNextArrayAllocation() { failNext = true; }

ArrayAllocationLimit::ArrayAllocationLimit(std::size_t bytes) {
    largestAllowed = bytes;
    refusedAboveLimit = 0;
}

// Lifts the limit altogether instead of restoring an earlier one, so limits do not nest.
ArrayAllocationLimit::~ArrayAllocationLimit() { largestAllowed = std::numeric_limits<std::size_t>::max(); }

std::size_t ArrayAllocationLimit::refusals() const { return refusedAboveLimit; }

}  // namespace velmora::test

// Replaces the global array forms for the whole test program; both go
// through the single-object forms, so every pair matches.
void* operator new[](std::size_t size) {
    if (failNext) {
        // Disarmed before the throw, so one call fails exactly one request.
        failNext = false;
        throw std::bad_alloc();
    }
    if (size > largestAllowed) {
        ++refusedAboveLimit;
        throw std::bad_alloc();
    }
    ++allocations;
    return ::operator new(size);
}

void operator delete[](void* block) noexcept { ::operator delete(block); }

void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }

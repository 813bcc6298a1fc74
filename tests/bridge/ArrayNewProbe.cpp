/*
 * Replaces the global array new and delete with versions over malloc and free that count and
 * refuse requests while a watch is active. The operators go through allocate and release, which
 * share one global state that a watch resets on construction and switches off on destruction. That
 * state has no lock, so watches must not overlap or run beside allocating threads.
 */
#include "ArrayNewProbe.h"

#include <cstdlib>
#include <new>

namespace {

struct WatchState {
    bool active = false;
    velmora::test::ArrayNewWatch::Limits limits;
    std::size_t allocations = 0;
    std::size_t refusals = 0;
    // Signed, because releasing a block obtained before the watch takes it below zero.
    std::ptrdiff_t live = 0;
};

WatchState state;

void* allocate(std::size_t bytes) {
    if (state.active) {
        ++state.allocations;
        // The attempt is counted first, so a limit of 0 never matches.
        if (state.allocations == state.limits.failAtAllocation || bytes > state.limits.maxBytes) {
            ++state.refusals;
            return nullptr;
        }
    }
    // malloc(0) may return null, which would look like a refusal.
    void* block = std::malloc(bytes != 0 ? bytes : 1);
    if (block != nullptr && state.active) ++state.live;
    return block;
}

void release(void* block) {
    if (block == nullptr) return;
    if (state.active) --state.live;
    std::free(block);
}

}  // namespace

namespace velmora::test {

ArrayNewWatch::ArrayNewWatch(Limits limits) {
    state = WatchState{};
    state.limits = limits;
    state.active = true;
}

ArrayNewWatch::~ArrayNewWatch() { state.active = false; }

std::size_t ArrayNewWatch::allocations() const { return state.allocations; }
std::size_t ArrayNewWatch::refusals() const { return state.refusals; }
std::ptrdiff_t ArrayNewWatch::liveBlocks() const { return state.live; }

}  // namespace velmora::test

void* operator new[](std::size_t bytes) {
    void* block = allocate(bytes);
    if (block == nullptr) {
        if (state.active && state.limits.asBadLength) throw std::bad_array_new_length();
        throw std::bad_alloc();
    }
    return block;
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }

void operator delete[](void* block) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

#include "support/ArrayNewProbe.h"

#include "warp/driver/SampleBuffers.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so it is ready before any static constructor of the
// program allocates. Atomic, as the warp's threads allocate during a watch.
struct WatchState {
    std::atomic<bool> active{false};
    velmora::test::ArrayNewWatch::Limits limits;
    std::atomic<std::size_t> allocations{0};
    std::atomic<std::size_t> refusals{0};
    std::atomic<std::ptrdiff_t> live{0};
};

WatchState state;

// A block of `bytes`, or null when the watch refuses it (`refused`) or the
// heap has none.
void* allocate(std::size_t bytes, bool& refused) noexcept {
    refused = false;
    const bool watched = state.active.load(std::memory_order_acquire);
    if (watched) {
        const std::size_t request = state.allocations.fetch_add(1, std::memory_order_relaxed) + 1;
        if (request == state.limits.failAtAllocation || bytes > state.limits.maxBytes) {
            state.refusals.fetch_add(1, std::memory_order_relaxed);
            refused = true;
            return nullptr;
        }
    }
    void* block = std::malloc(bytes != 0 ? bytes : 1);
    if (block != nullptr && watched) state.live.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    if (state.active.load(std::memory_order_acquire)) state.live.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

namespace velmora::test {

ArrayNewWatch::ArrayNewWatch(Limits limits) {
    state.active.store(false, std::memory_order_release);
    state.limits = limits;
    state.allocations.store(0, std::memory_order_relaxed);
    state.refusals.store(0, std::memory_order_relaxed);
    state.live.store(0, std::memory_order_relaxed);
    state.active.store(true, std::memory_order_release);
}

ArrayNewWatch::~ArrayNewWatch() { state.active.store(false, std::memory_order_release); }

std::size_t ArrayNewWatch::allocations() const { return state.allocations.load(); }
std::size_t ArrayNewWatch::refusals() const { return state.refusals.load(); }
std::ptrdiff_t ArrayNewWatch::liveBlocks() const { return state.live.load(); }

}  // namespace velmora::test

// The nothrow forms are replaced as well rather than left to the runtime's,
// which would reach the throwing form and catch what it throws: a refusal
// answers null here without any exception.
void* operator new[](std::size_t bytes) {
    bool refused = false;
    void* block = allocate(bytes, refused);
    if (block == nullptr) {
        if (refused && state.limits.asBadLength) throw std::bad_array_new_length();
        throw std::bad_alloc();
    }
    return block;
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    bool refused = false;
    return allocate(bytes, refused);
}

void operator delete[](void* block) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

// The warp's buffers, in place of warp/driver/SampleBuffers.cpp's.
void* velmora::acquireBytes(std::size_t bytes) noexcept {
    bool refused = false;
    return allocate(bytes, refused);
}

void velmora::releaseBytes(void* block) noexcept { release(block); }

/*
 * Counts heap use by storing each block's requested size in front of it, so that a release can
 * subtract what the allocation added. The replaced operators at the end all go through one
 * allocate and release pair, which updates atomic counters shared by all threads. A measurement is
 * a reset, the work, then a read of the peak.
 */
#include "PeakMemory.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace velmora {
namespace bench {
namespace {

// Each block carries its size in a header of one maximal alignment unit.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Requested bytes only, headers excluded. Constant initialisation makes the counters ready before
// any static constructor allocates.
std::atomic<std::size_t> bytesNow{0};
std::atomic<std::size_t> peakBytes{0};
std::atomic<std::size_t> levelAtReset{0};

// A failed exchange reloads peak, so the loop ends once this level is stored or another thread has
// stored one at least as high.
void raisePeak(std::size_t level) {
    std::size_t peak = peakBytes.load(std::memory_order_relaxed);
    while (level > peak && !peakBytes.compare_exchange_weak(peak, level)) {
    }
}

void* countedAllocate(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    // fetch_add returns the old total: 100 bytes held plus 40 requested reports 140, even if other
    // threads change the counter meanwhile.
    raisePeak(bytesNow.fetch_add(size) + size);
    return static_cast<char*>(block) + kHeader;
}

void countedRelease(void* pointer) {
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - kHeader;
    bytesNow -= *static_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

std::size_t heapBytesNow() { return bytesNow.load(); }

void resetHeapPeak() {
    const std::size_t level = bytesNow.load();
    levelAtReset.store(level);
    peakBytes.store(level);
}

// Counts growth above the reset level only: reset at 1000, release 400, allocate 300, and the
// result is still 0.
std::size_t heapPeakSinceReset() { return peakBytes - levelAtReset; }

}  // namespace bench
}  // namespace velmora

void* operator new(std::size_t size) { return velmora::bench::countedAllocate(size); }
void* operator new[](std::size_t size) { return velmora::bench::countedAllocate(size); }
// The nothrow forms turn the bad_alloc of a failed malloc into a null result.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return velmora::bench::countedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return velmora::bench::countedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* pointer) noexcept { velmora::bench::countedRelease(pointer); }
void operator delete[](void* pointer) noexcept { velmora::bench::countedRelease(pointer); }
// The size argument isn't needed, as the header holds it.
void operator delete(void* pointer, std::size_t) noexcept {
    velmora::bench::countedRelease(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    velmora::bench::countedRelease(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    velmora::bench::countedRelease(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    velmora::bench::countedRelease(pointer);
}

#include "PeakMemory.h"

#include <cstdlib>
#include <new>

namespace velmora {
namespace bench {
namespace {

// Each block carries its size in a header of one maximal alignment unit.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t bytesNow = 0;
std::size_t peakBytes = 0;
std::size_t levelAtReset = 0;

void* countedAllocate(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    bytesNow += size;
    if (bytesNow > peakBytes) peakBytes = bytesNow;
    return static_cast<char*>(block) + kHeader;
}

void countedRelease(void* pointer) {
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - kHeader;
    bytesNow -= *static_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

std::size_t heapBytesNow() { return bytesNow; }

void resetHeapPeak() {
    peakBytes = bytesNow;
    levelAtReset = bytesNow;
}

std::size_t heapPeakSinceReset() { return peakBytes - levelAtReset; }

}  // namespace bench
}  // namespace velmora

void* operator new(std::size_t size) { return velmora::bench::countedAllocate(size); }
void* operator new[](std::size_t size) { return velmora::bench::countedAllocate(size); }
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

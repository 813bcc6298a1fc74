// adviseLargePages: asks the kernel to back a freshly acquired sample buffer
// with 2 MiB pages where the system grants them on request (Linux transparent
// huge pages in "madvise" mode). A frame-sized buffer then faults in 2 MiB at
// a time instead of 4 KiB, which halves the cost of its first touch and makes
// its release cheap. Only the 2 MiB-aligned interior of the buffer is advised
// and buffers below 4 MiB are left alone; contents, ownership and the
// allocator are unchanged. Elsewhere, or if the kernel declines, it does
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velmora {

inline void adviseLargePages(void* buffer, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t largePage = std::uintptr_t{1} << 21;
    if (buffer == nullptr || bytes < 2 * largePage) return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (start + largePage - 1) & ~(largePage - 1);
    const std::uintptr_t last = (start + bytes) & ~(largePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

}  // namespace velmora

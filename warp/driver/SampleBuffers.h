// The warp's own buffers: acquired from the C heap, which answers null when
// there is no room, and released by their one owner. No request reaches the C++ runtime's
// allocator, whose nothrow form throws and catches inside: in a fresh thread
// that throw needs the runtime's per-thread data, and a process short of
// memory ends there. Frame-sized buffers ask for large pages
// (image/PageAdvice.h).
//
// acquireBytes and releaseBytes sit alone in SampleBuffers.cpp, so that a
// test program can link its own (tests/support/ArrayNewProbe.h) and count or
// refuse the warp's requests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/PageAdvice.h"

namespace velmora {

// A block of `bytes`, or null when it cannot be had.
void* acquireBytes(std::size_t bytes) noexcept;
void releaseBytes(void* block) noexcept;

template <typename T>
T* acquireBuffer(std::size_t count) noexcept {
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    T* buffer = static_cast<T*>(acquireBytes(count * sizeof(T)));
    if (buffer != nullptr) adviseLargePages(buffer, count * sizeof(T));
    return buffer;
}

template <typename T>
void releaseBuffer(T* buffer) noexcept {
    releaseBytes(buffer);
}

}  // namespace velmora

// The warp's own buffers: acquired without exceptions (a null answer means
// out of memory) and released by their one owner, so that no exception of
// the module's ever needs to cross its host. Frame-sized ones ask for large
// pages (image/PageAdvice.h).
#pragma once

#include <cstddef>
#include <new>

#include "image/PageAdvice.h"

namespace velmora {

template <typename T>
T* acquireBuffer(std::size_t count) noexcept {
    T* buffer = new (std::nothrow) T[count];
    if (buffer != nullptr) adviseLargePages(buffer, count * sizeof(T));
    return buffer;
}

template <typename T>
void releaseBuffer(T* buffer) noexcept {
    delete[] buffer;
}

}  // namespace velmora

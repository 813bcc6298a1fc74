// What a module takes from the process while loaded and must give back when
// unloaded, measured from inside the process.
#pragma once

#include <cstdint>

namespace velmora::test {

struct ProcessFigures {
    // The slot a new thread-local key gets now (Windows: TlsAlloc's index,
    // Linux: pthread_key_create's key), freed again at once: the lowest free
    // one, so a slot the module keeps moves it.
    std::int64_t threadLocalSlot;
    std::int64_t openHandles;      // Windows: handles; Linux: file descriptors
    std::int64_t heapBytes;        // in use on the C runtime's heaps
    std::int64_t committedBytes;   // Windows: committed private memory; Linux: mapped
    std::int64_t mappings;         // Windows: committed private regions; Linux: mappings
};

ProcessFigures measureProcess();

}  // namespace velmora::test

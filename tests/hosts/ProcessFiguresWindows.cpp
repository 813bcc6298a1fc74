// ProcessFigures on Windows, from calls that wine answers as Windows does
// (wine's GetProcessHandleCount says 0, so handles are counted by asking
// each handle value in use).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hosts/ProcessFigures.h"

namespace velmora::test {
namespace {

std::int64_t countHandles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
    // Handle values are multiples of 4, handed out lowest first: ask every
    // value up to well past the one a new handle gets now.
    HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const auto top = reinterpret_cast<std::uintptr_t>(probe) + 4 * 4096;
    CloseHandle(probe);
    std::int64_t open = 0;
    for (std::uintptr_t value = 4; value <= top; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++open;
    }
    return open;
}

std::int64_t heapBytesInUse() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    std::int64_t bytes = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) bytes += entry.cbData;
        }
        HeapUnlock(heap);
    }
    return bytes;
}

}  // namespace

ProcessFigures measureProcess() {
    ProcessFigures figures{};
    const DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) {
        std::fprintf(stderr, "TlsAlloc: out of indexes\n");
        std::exit(2);
    }
    figures.threadLocalSlot = slot;
    TlsFree(slot);
    figures.openHandles = countHandles();
    figures.heapBytes = heapBytesInUse();
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            figures.committedBytes += static_cast<std::int64_t>(region.RegionSize);
            ++figures.mappings;
        }
    }
    return figures;
}

}  // namespace velmora::test

// The allocation watch of support/ArrayNewProbe.h for a program that loads
// Velmora.mexw64. The module carries its own C++ runtime, so its operator
// new[] cannot be replaced from here; the watch patches the module's import
// address table instead, where that runtime's malloc, calloc, realloc and free
// from msvcrt.dll are bound, and counts or refuses those calls.
//
// Whatever the module's runtime allocates once, on a first call or a first
// refusal, is not the module's to give back per call; so before the first
// watch the probe makes one call whose first request is refused, outside any
// watch's counts.
//
// Differences from the in-process probe, all due to that level:
//   - a refusal returns null, which the module's nothrow new hands on as it
//     is (hosts/ModuleRuntimeWindows.cpp) and a throwing new would turn into
//     std::bad_alloc; asBadLength refuses the same way;
//   - every heap request of the module counts, not only array new; the
//     module's code makes no others (it never throws, so no exception object
//     follows a refusal).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "hosts/ModuleEntry.h"
#include "support/ArrayNewProbe.h"

namespace {

struct WatchState {
    bool active = false;
    velmora::test::ArrayNewWatch::Limits limits;
    std::size_t allocations = 0;
    std::size_t refusals = 0;
    std::unordered_set<void*> live;
};

WatchState state;
// The module's worker threads may allocate while a watch is open.
SRWLOCK stateLock = SRWLOCK_INIT;

struct StateGuard {
    StateGuard() { AcquireSRWLockExclusive(&stateLock); }
    ~StateGuard() { ReleaseSRWLockExclusive(&stateLock); }
};

// True when the request is to be refused; counts it.
bool refuse(std::size_t bytes) {
    StateGuard guard;
    if (!state.active) return false;
    ++state.allocations;
    if (state.allocations == state.limits.failAtAllocation || bytes > state.limits.maxBytes) {
        ++state.refusals;
        return true;
    }
    return false;
}

void track(void* block) {
    StateGuard guard;
    if (state.active && block != nullptr) state.live.insert(block);
}

void untrack(void* block) {
    StateGuard guard;
    if (block != nullptr) state.live.erase(block);
}

void* watchedMalloc(std::size_t bytes) {
    if (refuse(bytes)) return nullptr;
    void* block = std::malloc(bytes);
    track(block);
    return block;
}

void* watchedCalloc(std::size_t count, std::size_t size) {
    if (refuse(count * size)) return nullptr;
    void* block = std::calloc(count, size);
    track(block);
    return block;
}

void* watchedRealloc(void* block, std::size_t bytes) {
    if (refuse(bytes)) return nullptr;
    bool watched = false;
    {
        StateGuard guard;
        watched = block != nullptr && state.live.erase(block) > 0;
    }
    void* moved = std::realloc(block, bytes);
    if (moved == nullptr && bytes != 0) {
        if (watched) track(block);  // realloc failed: the block stays
        return nullptr;
    }
    track(moved);
    return moved;
}

void watchedFree(void* block) {
    untrack(block);
    std::free(block);
}

struct Replacement {
    const char* name;
    void* function;
};

const Replacement kReplacements[] = {
    {"malloc", reinterpret_cast<void*>(&watchedMalloc)},
    {"calloc", reinterpret_cast<void*>(&watchedCalloc)},
    {"realloc", reinterpret_cast<void*>(&watchedRealloc)},
    {"free", reinterpret_cast<void*>(&watchedFree)},
};

// Rebinds the module's imports of the C runtime's heap functions to the
// watched ones; fails the program when malloc or free is not among them.
void patchModuleImports() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(velmora::test::moduleEntry()), &module)) {
        std::fprintf(stderr, "the module's handle: error %lu\n", static_cast<unsigned long>(GetLastError()));
        std::exit(2);
    }
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    bool patchedMalloc = false, patchedFree = false;
    for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        if (_stricmp(reinterpret_cast<const char*>(base + import->Name), "msvcrt.dll") != 0) continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const Replacement& replacement : kReplacements) {
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), replacement.name) != 0) continue;
                DWORD protection = 0;
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement.function);
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
                patchedMalloc = patchedMalloc || std::strcmp(replacement.name, "malloc") == 0;
                patchedFree = patchedFree || std::strcmp(replacement.name, "free") == 0;
            }
        }
    }
    if (!patchedMalloc || !patchedFree) {
        std::fprintf(stderr, "the module imports no malloc and free from msvcrt.dll to watch\n");
        std::exit(2);
    }
}

// One call that ends in the module's own std::bad_alloc, so that what its
// runtime allocates once on a first throw is allocated now.
void warmUp() {
    using namespace velmora;
    std::vector<standin::ArrayPtr> inputs;
    std::vector<const mxArray*> handles;
    for (int i = 0; i < 4; ++i) {
        inputs.push_back(standin::createArray(standin::ClassId::Double, {1, 1}));
        handles.push_back(inputs.back().get());
    }
    state = WatchState{};
    state.limits.failAtAllocation = 1;
    state.active = true;
    const standin::CallResult result = standin::callEntry(test::moduleEntry(), 1, handles);
    state = WatchState{};
    if (result.end != standin::CallEnd::HostError || result.message != "Out of memory!") {
        std::fprintf(stderr, "the module's first refused request did not end in \"Out of memory!\"\n");
        std::exit(2);
    }
}

}  // namespace

namespace velmora::test {

ArrayNewWatch::ArrayNewWatch(Limits limits) {
    static const bool ready = (patchModuleImports(), warmUp(), true);
    (void)ready;
    StateGuard guard;
    state.active = false;
    state.live.clear();
    state.limits = limits;
    state.allocations = 0;
    state.refusals = 0;
    state.active = true;
}

ArrayNewWatch::~ArrayNewWatch() {
    StateGuard guard;
    state.active = false;
}

std::size_t ArrayNewWatch::allocations() const {
    StateGuard guard;
    return state.allocations;
}
std::size_t ArrayNewWatch::refusals() const {
    StateGuard guard;
    return state.refusals;
}
std::ptrdiff_t ArrayNewWatch::liveBlocks() const {
    StateGuard guard;
    return static_cast<std::ptrdiff_t>(state.live.size());
}

}  // namespace velmora::test

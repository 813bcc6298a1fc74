// Linked into Velmora.mexw64 only, whose C++ runtime is its own (linked
// statically): what that runtime would otherwise keep from the process each
// time a host loads the module and unloads it again (`clear mex`).
//
// - The emergency exception pool, which the runtime allocates when the module
//   loads (about 73 KB) and never frees: released when the module unloads.
// - Array and object new that do not throw: the runtime's own forms call the
//   throwing ones and catch, and a throw takes a thread-local slot of the
//   emulated TLS (and per-thread blocks) that no unload returns. These go
//   straight to the C runtime's heap instead; the runtime's delete releases
//   with free() alike.
#include <cstdlib>
#include <new>

namespace __gnu_cxx {
void __freeres() noexcept;  // libstdc++: frees the emergency exception pool
}

namespace {

struct ReleaseRuntimeAtUnload {
    ~ReleaseRuntimeAtUnload() { __gnu_cxx::__freeres(); }
};

// Destroyed when the module unloads (DLL_PROCESS_DETACH), after everything
// else of the module's static storage.
const ReleaseRuntimeAtUnload releaseAtUnload [[gnu::init_priority(101)]];

void* allocate(std::size_t bytes) noexcept { return std::malloc(bytes != 0 ? bytes : 1); }

}  // namespace

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }

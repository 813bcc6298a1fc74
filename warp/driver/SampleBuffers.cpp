#include "warp/driver/SampleBuffers.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "warp/driver/Sanitized.h"

namespace velmora {

#if defined(__linux__)
namespace {

// Blocks of at least this many bytes are mapped from the system, not taken
// from the C heap: glibc's heap gives a thread its own arena on its first
// request, reserving 64 MiB of address space for it, so that under an
// address-space limit a few workers' first requests would spend the room
// one thread's buffers need. Below it (the flows' lines, small windows) the
// heap's arena is kept. Sanitizers watch the heap, not mappings: their
// builds take every block from it, so that an overrun is still seen.
constexpr std::size_t kMappedBytes = kSanitized ? SIZE_MAX : std::size_t{128} << 10;

// Each block starts with its length and how it was had; the caller's part
// follows, 64-byte aligned where the block is mapped.
constexpr std::size_t kHeader = 64;

struct Header {
    std::size_t bytes;  // the whole block, header included
    bool mapped;
};

}  // namespace

void* acquireBytes(std::size_t bytes) noexcept {
    if (bytes > SIZE_MAX - kHeader) return nullptr;
    const std::size_t total = bytes + kHeader;
    void* block = nullptr;
    const bool mapped = total >= kMappedBytes;
    if (mapped) {
        block = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return nullptr;
    } else {
        block = std::malloc(total);
        if (block == nullptr) return nullptr;
    }
    *static_cast<Header*>(block) = Header{total, mapped};
    return static_cast<unsigned char*>(block) + kHeader;
}

void releaseBytes(void* part) noexcept {
    if (part == nullptr) return;
    void* block = static_cast<unsigned char*>(part) - kHeader;
    const Header header = *static_cast<const Header*>(block);
    if (header.mapped) {
        munmap(block, header.bytes);
    } else {
        std::free(block);
    }
}

#else

void* acquireBytes(std::size_t bytes) noexcept { return std::malloc(bytes != 0 ? bytes : 1); }

void releaseBytes(void* block) noexcept { std::free(block); }

#endif

}  // namespace velmora

/*
 * Holds the table of kernel sets this build contains and picks the one the process runs. Each row
 * pairs a name and a runtime check with the kernels of one instruction set, and preprocessor
 * guards leave out rows whose kernels are not compiled. A caller of dispatchedPath gets a
 * remembered row; on first use choosePath takes the row named in the environment if it can run
 * here, and otherwise the last row in table order whose check passes. The scalar row needs no
 * check, so a choice exists on every machine.
 */
#include "warp/paths/WarpPaths.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "warp/lanes/LanesAvx2.h"
#include "warp/lanes/LanesNeon.h"
#include "warp/vectorised/VectorKernels.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace velmora {
namespace {

bool everywhere() { return true; }

#if VELMORA_AVX2_PATH
// __builtin_cpu_supports also checks that the operating system saves the
// registers (XCR0, read with XGETBV): the AVX state for AVX2, and the
// opmask and upper ZMM state for AVX-512.
bool cpuRunsAvx2() { return __builtin_cpu_supports("avx2"); }
// All three subsets must be present, since the kernels behind this row are built for F, VL and DQ
// together; a processor with F alone would fault on the others' instructions.
bool cpuRunsAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq");
}
#endif

// VELMORA_PATH, or an empty name.
void requestedPath(char* name, std::size_t size) {
    // Leaves a valid empty string when the variable is unset or too long, which the caller reads
    // as no request.
    name[0] = '\0';
#if defined(_WIN32)
    // The process's own environment, which MATLAB's setenv changes.
    const DWORD length = GetEnvironmentVariableA("VELMORA_PATH", name, static_cast<DWORD>(size));
    // On success the call returns the length without the terminator; when the buffer is too small
    // it returns the size needed, and the buffer's contents cannot be relied on. Both that case
    // and an unset variable (0) therefore become the empty name.
    if (length == 0 || length >= size) name[0] = '\0';
#else
    const char* text = std::getenv("VELMORA_PATH");
    // The strict comparison leaves room for the terminator: with 32 bytes, a name of at most 31
    // characters is copied and a longer one is ignored, not cut short.
    if (text != nullptr && std::strlen(text) < size) std::strcpy(name, text);
#endif
}

}  // namespace

// Row order is preference order: choosePath searches from the end, so a faster path belongs below
// a slower one, and the scalar row must stay first because it is the fallback returned without a
// check. The initialisers are positional and have to follow WarpPath's member order.
const WarpPath kWarpPaths[] = {
    {"scalar", &everywhere, &derivativeColumnScalar, &sampleColumnScalar, &outsideRowsScalar,
     kScalarElementNanoseconds, 
     {&sampleRowScalar, &dxRowScalar, &dyRowScalar, &outsideRowScalar}},
#if VELMORA_AVX2_PATH
    {"avx2", &cpuRunsAvx2, &avx2::derivativeColumn, &avx2::sampleColumn, &avx2::outsideRows,
     kAvx2ElementNanoseconds, 
     {&avx2::sampleRow, &avx2::dxRow, &avx2::dyRow, &avx2::outsideRow}},
    {"avx512", &cpuRunsAvx512, &avx512::derivativeColumn, &avx512::sampleColumn,
     &avx512::outsideRows, kAvx512ElementNanoseconds, 
     {&avx512::sampleRow, &avx512::dxRow, &avx512::dyRow, &avx512::outsideRow}},
#endif
#if VELMORA_NEON_PATH
    {"neon", &everywhere, &neon::derivativeColumn, &neon::sampleColumn, &neon::outsideRows,
     kNeonElementNanoseconds, 
     {&neon::sampleRow, &neon::dxRow, &neon::dyRow, &neon::outsideRow}},
#endif
};

const std::size_t kWarpPathCount = sizeof(kWarpPaths) / sizeof(kWarpPaths[0]);

// Reads the environment anew at each call. An unknown name, or a known one this processor cannot
// run, is passed over silently in favour of the automatic choice.
const WarpPath& choosePath() {
    char name[32];
    requestedPath(name, sizeof(name));
    const WarpPath* named = name[0] != '\0' ? findPath(name) : nullptr;
    if (named != nullptr && named->runsHere()) return *named;
    // The decrement happens after the comparison, so index 0 is never visited: with three rows the
    // loop tries 2 (avx512), then 1 (avx2), and then falls through to the scalar row.
    for (std::size_t i = kWarpPathCount; i-- > 1;) {
        if (kWarpPaths[i].runsHere()) return kWarpPaths[i];
    }
    return kWarpPaths[0];
}

// Later changes to VELMORA_PATH have no effect once a path is stored here; only choosePath sees
// them.
const WarpPath& dispatchedPath() {
    // Decided once per process; two threads that race here decide alike.
    static std::atomic<const WarpPath*> decided{nullptr};
    // Null means undecided. No lock is needed: a thread that loses the race just stores a pointer
    // into the same constant table.
    const WarpPath* path = decided.load(std::memory_order_acquire);
    if (path == nullptr) {
        path = &choosePath();
        decided.store(path, std::memory_order_release);
    }
    return *path;
}

// Matches the exact, case-sensitive name and returns null if there is none. It does not ask
// whether the path can run, so a caller must check runsHere before using its kernels.
const WarpPath* findPath(const char* name) {
    for (std::size_t i = 0; i < kWarpPathCount; ++i) {
        if (std::strcmp(kWarpPaths[i].name, name) == 0) return &kWarpPaths[i];
    }
    return nullptr;
}

}  // namespace velmora

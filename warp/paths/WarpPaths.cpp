/*
 * Holds the table of warp paths and chooses from it. Dispatch tries the rows from the last to the
 * second and takes the first that runs on this CPU, while lookup by name scans from the front. Row
 * 0 has to stay a path that runs everywhere, because it is the fallback.
 */
#include "warp/paths/WarpPaths.h"

#include <cstring>

#include "warp/vectorised/Avx2Support.h"
#include "warp/vectorised/DerivativeColumnAvx2.h"
#include "warp/vectorised/OutsideRowsAvx2.h"
#include "warp/vectorised/SampleColumnAvx2.h"

namespace velmora {
namespace {

bool everywhere() { return true; }

#if VELMORA_AVX2_PATH
// Also checks that the operating system saves the AVX registers (XCR0).
bool cpuRunsAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

const WarpPath kWarpPaths[] = {
    {"scalar", &everywhere, &derivativeColumnScalar, &sampleColumnScalar, &outsideRowsScalar,
     &sampleRowScalar},
#if VELMORA_AVX2_PATH
    {"avx2", &cpuRunsAvx2, &avx2::derivativeColumn, &avx2::sampleColumn, &avx2::outsideRows,
     &sampleRowScalar},
#endif
};

const std::size_t kWarpPathCount = sizeof(kWarpPaths) / sizeof(kWarpPaths[0]);

const WarpPath& dispatchedPath() {
    // The test reads i before lowering it: with two rows the body sees i = 1, then the loop ends,
    // and row 0 is returned unasked.
    for (std::size_t i = kWarpPathCount; i-- > 1;) {
        if (kWarpPaths[i].runsHere()) return kWarpPaths[i];
    }
    return kWarpPaths[0];
}

// A match is returned without calling runsHere, so the caller has to ask before running its
// kernels.
const WarpPath* findPath(const char* name) {
    for (std::size_t i = 0; i < kWarpPathCount; ++i) {
        if (std::strcmp(kWarpPaths[i].name, name) == 0) return &kWarpPaths[i];
    }
    return nullptr;
}

}  // namespace velmora

/*
 * Holds the table of kernel sets and picks from it, by what the CPU can run or by name. The order
 * of the rows matters: the scalar row must stay first as the fallback, and later rows are
 * preferred.
 */
#include "warp/WarpPaths.h"

#include <cstring>

#include "warp/Avx2Support.h"
#include "warp/FilterPassesAvx2.h"
#include "warp/SampleRowAvx2.h"
#include "warp/SeparableFilters.h"

namespace velmora {
namespace {

bool everywhere() { return true; }

// The last argument, 1, is the half width: the kernel must have three weights.
void scalarDerivativeRow(const double* sourceRow, double* destinationRow, std::int32_t width,
                         std::int32_t channels, const double* kernel) {
    filterRow(sourceRow, destinationRow, width, channels, kernel, 1);
}

void scalarDerivativeColumnRow(const double* source, std::int32_t rowMask,
                               std::int32_t rowLength, std::int32_t height, std::int32_t y,
                               double* destinationRow, const double* kernel) {
    filterColumnRow(source, rowMask, rowLength, height, y, destinationRow, kernel, 1);
}

#if VELMORA_AVX2_PATH
// Also checks that the operating system saves the AVX registers (XCR0).
bool cpuRunsAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

const WarpPath kWarpPaths[] = {
    {"scalar", &everywhere, &scalarDerivativeRow, &scalarDerivativeColumnRow, &sampleRowScalar},
#if VELMORA_AVX2_PATH
    {"avx2", &cpuRunsAvx2, &avx2::derivativeRow, &avx2::derivativeColumnRow, &avx2::sampleRow},
#endif
};

const std::size_t kWarpPathCount = sizeof(kWarpPaths) / sizeof(kWarpPaths[0]);

// With two rows only row 1 is asked whether it runs here; with the scalar row alone the loop body
// never runs.
const WarpPath& dispatchedPath() {
    for (std::size_t i = kWarpPathCount; i-- > 1;) {
        if (kWarpPaths[i].runsHere()) return kWarpPaths[i];
    }
    return kWarpPaths[0];
}

// Does not ask runsHere, so a caller must do that before running the kernels of the path found.
const WarpPath* findPath(const char* name) {
    for (std::size_t i = 0; i < kWarpPathCount; ++i) {
        if (std::strcmp(kWarpPaths[i].name, name) == 0) return &kWarpPaths[i];
    }
    return nullptr;
}

}  // namespace velmora

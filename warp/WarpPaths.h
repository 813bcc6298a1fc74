// The warp paths: one table that dispatch, the tests and the benchmarks all
// read. A path is the set of row kernels the warp driver (WarpDriver.h)
// runs: the two derivative passes and the row sampler. The scalar path is
// the reference; every other path gives its bits on every input, NaN and
// infinities included (a NaN may differ only in its payload, which the
// arithmetic does not define).
//
// Adding a path: its kernels in files of their own and one row here
// (WarpPaths.cpp); whether it is compiled is decided in its support header,
// as Avx2Support.h decides for AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "warp/SampleRow.h"

namespace velmora {

// The derivative kernel: the central difference, per pixel.
constexpr double kCentralDifference[3] = {-0.5, 0.0, 0.5};

struct WarpPath {
    const char* name;
    // Compiled into this build and run by this CPU.
    bool (*runsHere)();
    // Row of filterRows with a three-tap kernel: width x channels elements.
    void (*derivativeRow)(const double* sourceRow, double* destinationRow, std::int32_t width,
                          std::int32_t channels, const double* kernel);
    // Row y of filterColumns with a three-tap kernel, over a source whose row
    // r (0 <= r < height) starts at source + (r & rowMask) * rowLength.
    void (*derivativeColumnRow)(const double* source, std::int32_t rowMask,
                                std::int32_t rowLength, std::int32_t height, std::int32_t y,
                                double* destinationRow, const double* kernel);
    // Writes every inside element of output row y (SampleRow.h).
    void (*sampleRow)(const SampleInputs& in, std::int32_t y);
};

// Every path compiled into this build, the scalar reference first.
extern const WarpPath kWarpPaths[];
extern const std::size_t kWarpPathCount;

// The path the warp runs when none is named: the last of the table that
// runs here.
const WarpPath& dispatchedPath();

// The path of that name, or nullptr.
const WarpPath* findPath(const char* name);

// Kernels of the scalar path (ScalarPath.cpp).
void sampleRowScalar(const SampleInputs& in, std::int32_t y);

}  // namespace velmora

// The warp paths: one table that dispatch, the tests and the benchmarks all
// read. A path is the set of kernels the warp driver (WarpDriver.h) runs:
// for planar column-major frames the derivative images of one column, the
// column sampler and the inside test of a column's rows; for interleaved
// rows the row sampler. The scalar path is the reference; every other path
// gives its bits (NumericContract.h).
//
// Adding a vector unit: its lane operations (warp/lanes/, as LanesAvx2.h),
// a file that compiles the kernels written once over a lane type for it
// (warp/vectorised/, as PathAvx2.cpp), its row in the table
// (warp/vectorised/PathTable.cpp) and the build lists (warp/CMakeLists.txt,
// matlab/module_sources.txt).
#pragma once

#include <cstddef>
#include <cstdint>

#include "warp/paths/SampleColumn.h"
#include "warp/paths/SampleRow.h"

namespace velmora {

// The derivative kernel: the central difference, per pixel.
constexpr double kCentralDifference[3] = {-0.5, 0.0, 0.5};

// Dx, Dy and Dxy of one column and channel of B, `rows` doubles each, as
// NumericContract.h (item 2) states them, with any three-tap kernel: left,
// middle and right are B's columns x - 1, x and x + 1 (clamped to the frame
// by the caller), rows y - 1, y + 1 clamped to [0, rows - 1] -- filterRows,
// filterColumns and filterColumns of Dx, one column at a time.
using DerivativeColumnKernel = void (*)(const double* left, const double* middle,
                                        const double* right, std::int32_t rows, double* dx,
                                        double* dy, double* dxy, const double* kernel);

// Writes every inside element of output column x (SampleColumn.h).
using SampleColumnKernel = void (*)(const ColumnInputs& in, std::int32_t x);

// Columns of B reached by the inside rows of a column: first ... last, or
// last < first when every row took A.
struct ColumnReach {
    std::int32_t first, last;
};

// The rows one call of an OutsideRowsKernel takes at most.
constexpr std::int32_t kOutsideRowsBlock = 256;

// Rows first ... first + count - 1 of output column x (count at most
// kOutsideRowsBlock), displacements u[y], v[y], in a frame of width x
// height: bit k % 64 of outside[k / 64] is set when row first + k moves
// outside B by the sampler's test (SampleColumn.h), clear when it stays
// inside (every bit of the (count + 63) / 64 words is written); the cell
// columns x0 and x1 of the inside rows widen reach (first the least x0,
// last the greatest x1).
using OutsideRowsKernel = void (*)(const double* u, const double* v, std::int32_t x,
                                   std::int64_t first, std::int32_t count, std::int32_t width,
                                   std::int32_t height, std::uint64_t* outside,
                                   ColumnReach& reach);

// Nanoseconds one output element of the warp takes on one thread on each
// path, measured at 1920x1080x3 from column-major views on an AMD EPYC of
// family 26 (docs/performance.md); NEON's, which cannot be timed here, is
// taken as AVX2's, so that its threads are not started sooner than theirs.
constexpr double kScalarElementNanoseconds = 40.0;
constexpr double kAvx2ElementNanoseconds = 8.0;
constexpr double kAvx512ElementNanoseconds = 6.0;
constexpr double kNeonElementNanoseconds = 8.0;
// The cheapest and the dearest of them.
constexpr double kCheapestElementNanoseconds = kAvx512ElementNanoseconds;
constexpr double kDearestElementNanoseconds = kScalarElementNanoseconds;

// Writes every inside element of pixels first ... end - 1 of output row y
// (SampleRow.h).
using SampleRowKernel = void (*)(const RowInputs& in, std::int64_t y, std::int32_t first,
                                 std::int32_t end);

// Dx of one interleaved row of B (width pixels of channels elements), the
// three taps of DerivativeColumnKernel with kCentralDifference across pixels,
// the first and last pixel clamped.
using DxRowKernel = void (*)(const double* frameRow, double* dx, std::int32_t width,
                             std::int32_t channels);

// Dy and Dxy of one row, `length` elements each, from the rows of B and of
// Dx above, at and below it (clamped by the caller), the same taps.
using DyRowKernel = void (*)(const double* above, const double* at, const double* below,
                             const double* dxAbove, const double* dxAt, const double* dxBelow,
                             std::int64_t length, double* dy, double* dxy);

// Pixels first ... first + count - 1 of output row y (count at most
// kOutsideRowsBlock), displacements u[x], v[x]:
// bit k % 64 of outside[k / 64] set when pixel first + k moves outside B by
// the samplers' test, clear otherwise; the cell rows y0 and y1 of the inside
// pixels widen reach (first the least y0, last the greatest y1).
using OutsideRowKernel = void (*)(const double* u, const double* v, std::int64_t y,
                                  std::int32_t first, std::int32_t count,
                                  std::int32_t width, std::int32_t height,
                                  std::uint64_t* outside, RowReach& reach);

// The kernels of the row route.
struct RowKernels {
    SampleRowKernel sampleRow;
    DxRowKernel dxRow;
    DyRowKernel dyRow;
    OutsideRowKernel outsideRow;
};

struct WarpPath {
    const char* name;
    // Compiled into this build and run by this CPU.
    bool (*runsHere)();
    DerivativeColumnKernel derivativeColumn;
    SampleColumnKernel sampleColumn;
    OutsideRowsKernel outsideRows;
    // Nanoseconds one output element of the warp takes on one thread:
    // what the thread count is sized by (WarpThreads.h).
    double nanosecondsPerElement;
    RowKernels rows;
};

// Every path compiled into this build, the scalar reference first.
extern const WarpPath kWarpPaths[];
extern const std::size_t kWarpPathCount;

// The path the warp runs when none is named, decided once per process, at
// its first call: the path VELMORA_PATH names when it is a name of the table
// ("scalar", "avx2", "avx512", "neon") and runs on this CPU; otherwise (unset,
// unknown, or a path this CPU or build cannot run: ignored) the last of the
// table that runs here.
const WarpPath& dispatchedPath();

// The choice itself, made again at each call (dispatchedPath() keeps the
// first): for the tests of VELMORA_PATH.
const WarpPath& choosePath();

// The path of that name, or nullptr.
const WarpPath* findPath(const char* name);

// Kernels of the scalar path (ScalarPath.cpp).
void derivativeColumnScalar(const double* left, const double* middle, const double* right,
                            std::int32_t rows, double* dx, double* dy, double* dxy,
                            const double* kernel);
void sampleColumnScalar(const ColumnInputs& in, std::int32_t x);
void outsideRowsScalar(const double* u, const double* v, std::int32_t x, std::int64_t first,
                       std::int32_t count, std::int32_t width, std::int32_t height,
                       std::uint64_t* outside, ColumnReach& reach);
void sampleRowScalar(const RowInputs& in, std::int64_t y, std::int32_t first, std::int32_t end);
void dxRowScalar(const double* frameRow, double* dx, std::int32_t width, std::int32_t channels);
void dyRowScalar(const double* above, const double* at, const double* below, const double* dxAbove,
                 const double* dxAt, const double* dxBelow, std::int64_t length, double* dy,
                 double* dxy);
void outsideRowScalar(const double* u, const double* v, std::int64_t y,
                      std::int32_t first, std::int32_t count, std::int32_t width,
                      std::int32_t height, std::uint64_t* outside, RowReach& reach);

}  // namespace velmora

// The warp paths: one table that dispatch, the tests and the benchmarks all
// read. A path is the set of kernels the warp driver (WarpDriver.h) runs:
// for planar column-major frames the derivative images of one column, the
// column sampler and the inside test of a column's rows; for interleaved
// rows the row sampler. The
// scalar path is the reference; every other path gives its bits on every
// input, NaN and infinities included (a NaN may differ only in its payload,
// which the arithmetic does not define).
//
// Adding a path: its kernels in files of their own and one row here
// (WarpPaths.cpp); whether it is compiled is decided in its support header,
// as Avx2Support.h decides for AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "warp/paths/SampleColumn.h"
#include "warp/paths/SampleRow.h"

namespace velmora {

// The derivative kernel: the central difference, per pixel.
constexpr double kCentralDifference[3] = {-0.5, 0.0, 0.5};

// Dx, Dy and Dxy of one column and channel of B, `rows` doubles each, with a
// three-tap kernel k and borders clamped:
//   dx[y]  = ((k0 * left[y] + 0.0) + k1 * middle[y]) + k2 * right[y]
//   dy[y]  = the same over middle[y - 1], middle[y], middle[y + 1]
//   dxy[y] = the same over dx[y - 1], dx[y], dx[y + 1]
// where left, middle and right are B's columns x - 1, x and x + 1 (clamped
// to the frame by the caller) and rows y - 1, y + 1 are clamped to
// [0, rows - 1] -- filterRows, filterColumns and filterColumns of Dx, one
// column at a time.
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

// Writes every inside element of pixels first ... end - 1 of output row y
// (SampleRow.h).
using SampleRowKernel = void (*)(const RowInputs& in, std::int64_t y, std::int32_t first,
                                 std::int32_t end);

struct WarpPath {
    const char* name;
    // Compiled into this build and run by this CPU.
    bool (*runsHere)();
    DerivativeColumnKernel derivativeColumn;
    SampleColumnKernel sampleColumn;
    OutsideRowsKernel outsideRows;
    SampleRowKernel sampleRow;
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
void derivativeColumnScalar(const double* left, const double* middle, const double* right,
                            std::int32_t rows, double* dx, double* dy, double* dxy,
                            const double* kernel);
void sampleColumnScalar(const ColumnInputs& in, std::int32_t x);
void outsideRowsScalar(const double* u, const double* v, std::int32_t x, std::int64_t first,
                       std::int32_t count, std::int32_t width, std::int32_t height,
                       std::uint64_t* outside, ColumnReach& reach);
void sampleRowScalar(const RowInputs& in, std::int64_t y, std::int32_t first, std::int32_t end);

}  // namespace velmora

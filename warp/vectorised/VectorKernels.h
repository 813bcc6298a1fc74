// The column and row kernels of each vector unit's path (WarpPaths.h), one
// namespace per unit, each defined by that unit's file here (PathAvx2.cpp,
// PathAvx512.cpp, PathNeon.cpp) from the kernels written once over a lane
// type (warp/lanes/ColumnKernels.h, warp/lanes/RowKernels.h). A unit's file
// compiles to nothing where its unit is not compiled (LanesAvx2.h,
// LanesNeon.h decide).
#pragma once

#include <cstdint>

#include "warp/paths/SampleColumn.h"
#include "warp/paths/SampleRow.h"
#include "warp/paths/WarpPaths.h"

// The kernels of one path, declared in namespace velmora::unit.
#define VELMORA_DECLARE_PATH_KERNELS(unit)                                                  \
    namespace velmora {                                                                      \
    namespace unit {                                                                         \
    void derivativeColumn(const double* left, const double* middle, const double* right,     \
                          std::int32_t rows, double* dx, double* dy, double* dxy,            \
                          const double* kernel);                                             \
    void sampleColumn(const ColumnInputs& in, std::int32_t x);                               \
    void outsideRows(const double* u, const double* v, std::int32_t x, std::int64_t first,   \
                     std::int32_t count, std::int32_t width, std::int32_t height,            \
                     std::uint64_t* outside, ColumnReach& reach);                            \
    void sampleRow(const RowInputs& in, std::int64_t y, std::int32_t first,                  \
                   std::int32_t end);                                                        \
    void dxRow(const double* frameRow, double* dx, std::int32_t width, std::int32_t channels); \
    void dyRow(const double* above, const double* at, const double* below,                   \
               const double* dxAbove, const double* dxAt, const double* dxBelow,             \
               std::int64_t length, double* dy, double* dxy);                                \
    void outsideRow(const double* u, const double* v, std::int64_t y,                        \
                    std::int32_t first, std::int32_t count, std::int32_t width,              \
                    std::int32_t height, std::uint64_t* outside, RowReach& reach);           \
    }                                                                                        \
    }

// Declares the same set of kernels for three vector units, so that the path table can take their
// addresses and each unit's file can define them through the macro below. The declarations stand
// on every target, even where a unit is not compiled; that is harmless as long as its kernels are
// named only under the matching guard, as the table does. The two macros must keep identical
// signatures: a parameter type changed in one alone would define a new overload and leave the
// declared function undefined at link time. VELMORA_KERNEL_TARGET is needed only where the
// defining macro is expanded.
VELMORA_DECLARE_PATH_KERNELS(avx2)
VELMORA_DECLARE_PATH_KERNELS(avx512)
VELMORA_DECLARE_PATH_KERNELS(neon)

// The entry points of one unit's file: the kernels over the lane type L,
// each built for the unit (VELMORA_KERNEL_TARGET) and kept out of line, so
// that each loop's registers are its own.
#define VELMORA_DEFINE_PATH_KERNELS(unit, L)                                                \
    namespace velmora {                                                                      \
    namespace unit {                                                                         \
    __attribute__((noinline)) VELMORA_KERNEL_TARGET void derivativeColumn(                   \
        const double* left, const double* middle, const double* right, std::int32_t rows,    \
        double* dx, double* dy, double* dxy, const double* kernel) {                         \
        lanes::derivativeColumn<L>(left, middle, right, rows, dx, dy, dxy, kernel);          \
    }                                                                                        \
    __attribute__((noinline)) VELMORA_KERNEL_TARGET void sampleColumn(const ColumnInputs& in, \
                                                                      std::int32_t x) {      \
        lanes::sampleColumn<L>(in, x);                                                       \
    }                                                                                        \
    __attribute__((noinline)) VELMORA_KERNEL_TARGET void outsideRows(                        \
        const double* u, const double* v, std::int32_t x, std::int64_t first,                \
        std::int32_t count, std::int32_t width, std::int32_t height, std::uint64_t* outside, \
        ColumnReach& reach) {                                                                \
        lanes::outsideRows<L>(u, v, x, first, count, width, height, outside, reach);         \
    }                                                                                        \
    __attribute__((noinline)) VELMORA_KERNEL_TARGET void sampleRow(                          \
        const RowInputs& in, std::int64_t y, std::int32_t first, std::int32_t end) {         \
        lanes::sampleRow<L>(in, y, first, end);                                              \
    }                                                                                        \
    __attribute__((noinline)) VELMORA_KERNEL_TARGET void dxRow(                              \
        const double* frameRow, double* dx, std::int32_t width, std::int32_t channels) {     \
        lanes::dxRow<L>(frameRow, dx, width, channels);                                      \
    }                                                                                        \
    __attribute__((noinline)) VELMORA_KERNEL_TARGET void dyRow(                              \
        const double* above, const double* at, const double* below, const double* dxAbove,  \
        const double* dxAt, const double* dxBelow, std::int64_t length, double* dy,          \
        double* dxy) {                                                                       \
        lanes::dyRow<L>(above, at, below, dxAbove, dxAt, dxBelow, length, dy, dxy);          \
    }                                                                                        \
    __attribute__((noinline)) VELMORA_KERNEL_TARGET void outsideRow(                         \
        const double* u, const double* v, std::int64_t y,                                    \
        std::int32_t first, std::int32_t count, std::int32_t width, std::int32_t height,     \
        std::uint64_t* outside, RowReach& reach) {                                           \
        lanes::outsideRow<L>(u, v, y, first, count, width, height, outside,                  \
                             reach);                                                         \
    }                                                                                        \
    }                                                                                        \
    }

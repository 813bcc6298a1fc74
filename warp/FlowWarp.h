// Flow warp of Image<double>: frame B (the record invoked on) sampled with
// bicubic interpolation at every pixel moved by its displacement (u, v);
// where the moved position leaves B the fallback frame A's pixel is taken.
//
// Contract:
//   - Shapes: A has B's width, height and channel count C; U and V have B's
//     width and height and 1 or C channels; given derivative images have B's
//     shape. Each record is checked before anything is written (its counts
//     and samples agree with its shape, and no input is the result's record):
//     std::invalid_argument names the function, the argument, what it got
//     and what fits. The result is reshaped to U's width and height and B's
//     channels only when its shape differs; every element is then written
//     exactly once. B is never changed.
//   - Displacement of pixel p = y * W + x: U's and V's first channel of that
//     pixel, element p * channels; their other channels are not read.
//   - warpFrame makes the derivative images Dx = filterRows(B),
//     Dy = filterColumns(B) and Dxy = filterColumns(Dx) with the kernel
//     (-0.5, 0.0, 0.5), half-width 1, clamped borders, a row at a time in a
//     window of rows (WarpDriver.h, the row route); sampleWarp reads the
//     three given.
//   - Per pixel: X = x + u, Y = y + v; outside when X < 0, X > W - 1, Y < 0
//     or Y > H - 1 (strict ordered comparisons, so a NaN coordinate is
//     inside): A's pixel at (x, y), all channels. Inside: the bicubic patch
//     of the cell (warp/paths/NumericContract.h), stored unclamped.
//   - The path and the thread count (WarpOptions) change no result bit;
//     without options the dispatched path runs on the calling thread alone.
//   - Layout: records are interleaved rows, which the warp reads and writes
//     where they lie: no copy of B, U, V, A or the derivative images, the
//     result written once per element into its own samples.
//   - Allocation: the result's buffer when it is reshaped; per thread a
//     window of rows (none when the derivatives are given) and, as the
//     records' flows interleave their channels, a row of U's and V's
//     channel 0; std::bad_alloc when not even one thread's can be had (the
//     result's samples are then incomplete).
//   - Threads: WarpOptions::threads, capped at the usable CPUs.
//   Built with FMA contraction off.
#pragma once

#include "image/Image.h"
#include "warp/reference/PatchCoefficients.h"
#include "warp/reference/SeparableFilters.h"
#include "warp/driver/WarpDriver.h"

namespace velmora {

template <>
void Image<double>::warpFrame(const Image<double>& fallback, Image<double>& result,
                              const Image<double>& u, const Image<double>& v) const;

// With Wx and Wy: the derivatives of each inside element with respect to the
// moved position's x and y (warp/paths/NumericContract.h, item 6), 0 where
// A's pixel was taken; each reshaped as the result is. The three results
// must be distinct records (std::invalid_argument).
template <>
void Image<double>::warpFrame(const Image<double>& fallback, Image<double>& result,
                              Image<double>& gradientX, Image<double>& gradientY,
                              const Image<double>& u, const Image<double>& v) const;

template <>
void Image<double>::sampleWarp(const Image<double>& fallback, Image<double>& result,
                               const Image<double>& dx, const Image<double>& dy,
                               const Image<double>& dxy, const Image<double>& u,
                               const Image<double>& v) const;

// The same operations with a choice of path and of threads.
void warpFrame(const Image<double>& frame, const Image<double>& fallback, Image<double>& result,
               const Image<double>& u, const Image<double>& v, const WarpOptions& options);
void warpFrame(const Image<double>& frame, const Image<double>& fallback, Image<double>& result,
               Image<double>& gradientX, Image<double>& gradientY, const Image<double>& u,
               const Image<double>& v, const WarpOptions& options);
void sampleWarp(const Image<double>& frame, const Image<double>& fallback,
                Image<double>& result, const Image<double>& dx, const Image<double>& dy,
                const Image<double>& dxy, const Image<double>& u, const Image<double>& v,
                const WarpOptions& options);

// runWarp for C++ callers of views: std::invalid_argument ("runWarp: " and
// the status's reason) for a job that does not fit, std::bad_alloc when a
// buffer could not be acquired.
void runWarpChecked(const WarpJob& job, const WarpOptions& options);

}  // namespace velmora

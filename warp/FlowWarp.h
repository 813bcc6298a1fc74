// Flow warp of Image<double>: frame B (the record invoked on) sampled with
// bicubic interpolation at every pixel moved by its displacement (u, v);
// where the moved position leaves B the fallback frame A's pixel is taken.
//
// Contract:
//   - Shapes: A, U and V have B's width, height and channel count C (the
//     caller's guarantee; nothing is checked). The result is reshaped to U's
//     width and height and B's channels only when its shape differs; every
//     element is then written exactly once. B is never changed.
//   - Displacement of pixel p = y * W + x: U's and V's first channel of that
//     pixel, element p * channels; their other channels are not read.
//   - warpFrame makes the derivative images Dx = filterRows(B),
//     Dy = filterColumns(B) and Dxy = filterColumns(Dx) with the kernel
//     (-0.5, 0.0, 0.5), half-width 1, clamped borders, a column at a time in
//     a window of columns (WarpDriver.h); sampleWarp reads the three given.
//   - Per pixel: the arithmetic of warp/paths/NumericContract.h, A's pixel
//     where the moved position leaves B.
//   - The path and the thread count (WarpOptions) change no result bit;
//     without options the dispatched path runs on the calling thread alone.
//   - Layout: the warp works in planar column-major order, the hosts' own.
//     Records are interleaved, so B (and the given derivative images) are
//     converted into that layout, U, V and A read where they lie and the
//     result written a column at a time through a staged column.
//   - Allocation: the result's buffer when it is reshaped; B's planar copy;
//     per thread a derivative window (none when the derivatives are given,
//     which are copied into one planar buffer instead) and one buffer for a
//     column of U, V and the result; std::bad_alloc when one cannot be had
//     (the result's samples are then incomplete).
#pragma once

#include "image/Image.h"
#include "warp/reference/PatchCoefficients.h"
#include "warp/reference/SeparableFilters.h"
#include "warp/driver/WarpDriver.h"

namespace velmora {

template <>
void Image<double>::warpFrame(const Image<double>& fallback, Image<double>& result,
                              const Image<double>& u, const Image<double>& v) const;

template <>
void Image<double>::sampleWarp(const Image<double>& fallback, Image<double>& result,
                               const Image<double>& dx, const Image<double>& dy,
                               const Image<double>& dxy, const Image<double>& u,
                               const Image<double>& v) const;

// The same operations with a choice of path and of threads.
void warpFrame(const Image<double>& frame, const Image<double>& fallback, Image<double>& result,
               const Image<double>& u, const Image<double>& v, const WarpOptions& options);
void sampleWarp(const Image<double>& frame, const Image<double>& fallback,
                Image<double>& result, const Image<double>& dx, const Image<double>& dy,
                const Image<double>& dxy, const Image<double>& u, const Image<double>& v,
                const WarpOptions& options);

}  // namespace velmora

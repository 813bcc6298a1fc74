// runWarp: the flow warp from views of its inputs (SampleView.h) into a view
// of the result -- the one driver behind the module and Image::warpFrame.
//
// Contract:
//   - Shapes: A, U and V have B's width W, height H and channels C (the
//     caller's guarantee; nothing is checked). Only channel 0 of U and V is
//     read: the displacement of pixel (x, y) is (U(x, y, 0), V(x, y, 0)).
//   - Layout: the kernels work in the host's planar column-major layout.
//     B is read where it lies when it is planar doubles, else converted once
//     into that layout; U, V and A are read where they lie, a column at a
//     time (A only at the pixels whose moved position leaves B, all
//     channels); the result is written once per element, straight into its
//     columns when they are contiguous (a host's array), else a column at a
//     time through a staged column (an image record).
//   - Arithmetic: SampleColumn.h; the derivative images are the central
//     differences of B (filterRows, filterColumns of B and filterColumns of
//     Dx, clamped borders), made a column at a time into a window of columns
//     that grows when a column's cells reach further than it holds; whole
//     images, when a window must grow to the whole frame, are made once and
//     shared by all threads (DerivativeWindow.h). The path, the thread count and
//     the task size change no result bit.
//   - Work: WarpPlan.h -- tasks of whole output columns claimed in turn by
//     the threads, the calling one among them. One team of threads, started
//     once, converts B (when needed) and then warps; its size is the warp
//     plan's, so the conversion starts no thread the warp does not use.
//     options.threads is taken as given: callers size it with
//     threadCountFor (WarpThreads.h).
//   - Memory: B's converted copy (when needed); per thread a derivative
//     window and, when needed, a column of U, V and of the result. All are
//     acquired before any thread starts except a window's growth, and all
//     released before it returns.
//   - Where A was taken: when job.outside has data, every one of its
//     elements is written once, by the same inside test that chose A.
//   - Failures: no exception leaves it. false when a buffer could not be
//     acquired; the result is then incomplete.
#pragma once

#include <cstdint>

#include "warp/views/SampleView.h"
#include "warp/paths/WarpPaths.h"

namespace velmora {

struct WarpJob {
    SampleView frame;     // B
    SampleView fallback;  // A
    SampleView u, v;
    ResultView result;
    MaskView outside{nullptr, 0, 0};  // null: not wanted
    // Derivative images of B given by the caller (planar column-major,
    // whole), or all three null to have them made.
    const double* dx = nullptr;
    const double* dy = nullptr;
    const double* dxy = nullptr;
};

struct WarpOptions {
    const WarpPath* path = nullptr;  // nullptr: dispatchedPath()
    int threads = 1;                 // at most this many; 1 starts none
    std::int32_t taskLines = 0;      // columns (or rows) per task on several threads; 0: the default
};

bool runWarp(const WarpJob& job, const WarpOptions& options) noexcept;

}  // namespace velmora

// runWarp: the flow warp from views of its inputs (SampleView.h) into a view
// of the result -- the one driver behind the module, the Python module and
// Image::warpFrame.
//
// Contract:
//   - Shapes: A has B's width W, height H and channels C; U and V have W
//     and H and 1 or C channels. Only channel 0 of U and V is read: the
//     displacement of pixel (x, y) is (U(x, y, 0), V(x, y, 0)). The job is
//     checked first (WarpJobCheck.h); one that does not fit is refused
//     before anything is read or written.
//   - Layout: the result decides the route. Its rows of interleaved pixels
//     (columnStride C, channelStride 1, any rowStride: a record, a cv::Mat,
//     a C-order NumPy array; and any single column of one channel) take the
//     row route: tasks of output rows, the row sampler, a window of B's rows
//     (RowWindow.h). Otherwise its columns
//     must be contiguous (rowStride 1: a host's array) and take the column
//     route: tasks of output columns, the column sampler, a window of B's
//     columns (DerivativeWindow.h). Inputs may have any layout and class on
//     either route; each is read where it lies -- B a line at a time into
//     the window's doubles (unless the window can read it in place), U and V
//     a line at a time (converted when they are not doubles), A only at the
//     pixels whose moved position leaves B -- and each result element is
//     written once, straight into the result.
//   - Arithmetic: NumericContract.h; SampleColumn.h and SampleRow.h address
//     it. The derivative images are the central differences of B (clamped
//     borders), made a line at a time into the window, which grows when one
//     output line's cells reach further than it holds; whole images, when a
//     window must grow to the whole frame, are made once and shared by all
//     threads. The route, the path, the thread count and the task size
//     change no result bit.
//   - Work: WarpPlan.h -- tasks of whole output lines claimed in turn by the
//     threads, the calling one among them (TaskQueue.h). options.threads is
//     capped at the usable CPUs (cappedThreads); callers size it with
//     threadCountFor (WarpThreads.h).
//   - Memory: per thread a derivative window and, when needed, a line of U
//     and V converted to doubles (a strip of columns on the column route);
//     the shared whole images for a wild flow (three frames of doubles, four
//     when B is not read in place). Nothing of the frame's size otherwise,
//     for any class or layout. All come from SampleBuffers.h and are
//     acquired before any thread starts, except a window's growth; all are
//     released before it returns.
//   - Where A was taken: when job.outside has data, every one of its
//     elements is written once, by the same inside test that chose A.
//   - Derivatives: when job.gradientX and gradientY have data, Wx and Wy of
//     every element are written once beside W, from the same coefficients
//     in the same pass (0 where A was taken).
//   - Failures: no exception leaves it, and no worker reaches the C++
//     runtime. Short of memory at the start it runs on fewer threads; a
//     thread whose window cannot grow hands the rest of its task back; what
//     is left when the threads have stopped, the calling thread warps alone.
//     The status says why it stopped: InvalidJob with the argument and its
//     reason (nothing touched), or OutOfMemory when even that last thread
//     could not go on, or not one thread's buffers could be had (all
//     released again; the result is incomplete). C++ callers that want
//     exceptions call runWarpChecked (warp/FlowWarp.h).
#pragma once

#include <cstdint>

#include "warp/driver/WarpStatus.h"
#include "warp/views/SampleView.h"
#include "warp/paths/WarpPaths.h"

namespace velmora {

struct WarpJob {
    SampleView frame;     // B
    SampleView fallback;  // A
    SampleView u, v;
    ResultView result;
    MaskView outside{nullptr, 0, 0};  // null: not wanted
    // The derivatives of W with respect to the position's x and y
    // (NumericContract.h, item 6): both null (not wanted) or both laid out
    // as the result is (on the row route any row stride).
    ResultView gradientX{nullptr, 0, 0, 0};
    ResultView gradientY{nullptr, 0, 0, 0};
    // Derivative images of B given by the caller, whole, in the route's
    // layout (planar column-major, or interleaved rows as B's), B then doubles
    // in that layout too; or all three null to have them made.
    const double* dx = nullptr;
    const double* dy = nullptr;
    const double* dxy = nullptr;
};

struct WarpOptions {
    const WarpPath* path = nullptr;  // nullptr: dispatchedPath()
    int threads = 1;                 // at most this many; 1 starts none
    std::int32_t taskLines = 0;      // columns (or rows) per task on several threads; 0: the default
};

WarpStatus runWarp(const WarpJob& job, const WarpOptions& options) noexcept;

}  // namespace velmora

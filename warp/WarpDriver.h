// runWarp: the flow warp from views of its inputs (SampleView.h) into a view
// of the result -- the one driver behind the module and Image::warpFrame.
//
// Contract:
//   - Shapes: A, U and V have B's width W, height H and channels C (the
//     caller's guarantee; nothing is checked). Only channel 0 of U and V is
//     read: the displacement of pixel (x, y) is (U(x, y, 0), V(x, y, 0)).
//   - Reads: B once, converted into interleaved row-major doubles unless it
//     already is; U and V where they lie; A only at the pixels whose moved
//     position leaves B, all channels. Writes every result element once.
//   - Arithmetic: SampleRow.h; the derivative images are the central
//     differences of B (filterRows, filterColumns of B and filterColumns of
//     Dx, clamped borders), made row by row into a window of rows that grows
//     when a row's cells reach further than it holds, up to the whole image.
//     The path and the number of threads change no result bit.
//   - Work: the output rows are handed out in tasks of 32 rows, claimed in
//     turn by up to `threads` threads (the calling thread among them), and by
//     no more threads than half the tasks; a thread that cannot be started
//     leaves its share to the others.
//   - Memory: B's converted copy (when needed), and per thread a derivative
//     window and band buffers of a few rows; all acquired before any thread
//     starts except a window's growth, all released before it returns.
//   - Failures: no exception leaves it. false when a buffer could not be
//     acquired; the result is then incomplete.
#pragma once

#include <cstdint>

#include "warp/SampleView.h"
#include "warp/WarpPaths.h"

namespace velmora {

struct WarpJob {
    SampleView frame;     // B
    SampleView fallback;  // A
    SampleView u, v;
    ResultView result;
    // Derivative images of B given by the caller (interleaved, whole), or
    // all three null to have them made.
    const double* dx = nullptr;
    const double* dy = nullptr;
    const double* dxy = nullptr;
};

struct WarpOptions {
    const WarpPath* path = nullptr;  // nullptr: dispatchedPath()
    int threads = 1;                 // at most this many; 1 starts none
};

bool runWarp(const WarpJob& job, const WarpOptions& options) noexcept;

}  // namespace velmora

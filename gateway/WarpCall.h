// The steps every entry point shares once it has viewed its four inputs: the
// shape check against A, and the warp into a fresh result buffer. The entry
// points (gateway/MexFunction.cpp, gateway/OctaveFunction.cpp, the Python
// module python/binding/WarpModule.cpp and the test entries) differ only in
// how they view their host's arrays, make the result buffer and raise a
// message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/EntryMessages.h"
#include "image/PageAdvice.h"
#include "warp/views/SampleView.h"
#include "warp/driver/WarpDriver.h"
#include "warp/driver/WarpThreads.h"

namespace velmora {

inline bool sameShape(const SampleView& a, const SampleView& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels;
}

// U, V and B have A's rows, columns and channels.
inline bool shapesAgree(const WarpJob& job) {
    return sameShape(job.u, job.fallback) && sameShape(job.v, job.fallback) &&
           sameShape(job.frame, job.fallback);
}

// Elements of the result: A's rows x columns x channels.
inline std::size_t resultElementCount(const WarpJob& job) {
    return static_cast<std::size_t>(job.fallback.width) * job.fallback.height *
           job.fallback.channels;
}

// Warps B by (U, V) into `result`, A's shape, in the result's layout, on as
// many threads as `allowedThreads` lets it and its size pays for
// (WarpThreads.h). The buffer must not have been touched yet: its pages can
// still be large ones, which its column-by-column filling walks far more
// cheaply. The warp's status: out of memory when it could not acquire its
// buffers (it has released them all; the result is incomplete).
inline WarpStatus warpIntoView(WarpJob& job, const ResultView& result, int allowedThreads) noexcept {
    job.result = result;
    adviseLargePages(result.data, resultElementCount(job) * sizeof(double));
    WarpOptions options;
    options.threads = threadCountFor(static_cast<std::int64_t>(resultElementCount(job)),
                                     allowedThreads);
    return runWarp(job, options);
}

// The hosts' form: column-major, on the threads the environment allows
// (VELMORA_THREADS, OMP_NUM_THREADS, else every usable CPU).
inline WarpStatus warpInto(WarpJob& job, double* samples) noexcept {
    return warpIntoView(job, columnMajorResult(samples, job.fallback.height, job.fallback.width),
                        allowedThreadCount());
}

// The same with Wx and Wy beside W, each laid out as the result; their
// buffers untouched too.
inline WarpStatus warpWithGradientIntoView(WarpJob& job, const ResultView& result,
                                           const ResultView& gradientX,
                                           const ResultView& gradientY,
                                           int allowedThreads) noexcept {
    const std::size_t bytes = resultElementCount(job) * sizeof(double);
    adviseLargePages(gradientX.data, bytes);
    adviseLargePages(gradientY.data, bytes);
    job.gradientX = gradientX;
    job.gradientY = gradientY;
    return warpIntoView(job, result, allowedThreads);
}

// The hosts' form with Wx and Wy: three column-major buffers.
inline WarpStatus warpWithGradientInto(WarpJob& job, double* samples, double* gradientX,
                                       double* gradientY) noexcept {
    const std::int32_t rows = job.fallback.height, columns = job.fallback.width;
    return warpWithGradientIntoView(job, columnMajorResult(samples, rows, columns),
                                    columnMajorResult(gradientX, rows, columns),
                                    columnMajorResult(gradientY, rows, columns),
                                    allowedThreadCount());
}

// The message a host raises for a warp that did not finish: "Out of memory!",
// or -- for a job the entry's own checks should have refused -- the reason.
inline const char* hostMessage(const WarpStatus& status) noexcept {
    return status.outcome == WarpOutcome::InvalidJob ? status.reason : message::kOutOfMemory;
}

}  // namespace velmora

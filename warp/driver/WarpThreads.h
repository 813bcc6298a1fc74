// The few thread operations the warp needs, on the platform's own threads
// (POSIX threads, or Win32 threads on Windows: no thread library of the
// compiler's runtime reaches the module), and the one rule for how many of
// them a call uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "warp/driver/Sanitized.h"
#include "warp/paths/WarpPaths.h"

namespace velmora {

// The most threads one call uses, the calling one included: the bound of the
// driver's per-thread tables.
constexpr int kMaxThreads = 256;

// The one cap on a thread count, whoever chose it (a caller, the
// environment, the driver's own plan): at least 1, at most the CPUs this
// process may run on (usableCpuCount) and kMaxThreads. Every entry applies it
// to a caller's count, and runWarp and runOnThreads to the count they
// are given.
int cappedThreads(std::int64_t requested) noexcept;

// What one more thread costs a call: starting, waking and joining it, and
// the derivative columns its window makes again. Measured from column-major
// views on 128x128x3 to 384x384x3 frames (docs/performance.md, "Where a
// thread pays"): 100 to 190 microseconds on an AMD EPYC of family 26 shared
// with other work.
constexpr double kThreadCostNanoseconds = 150000.0;

// Elements a thread must have before it is worth starting on the path:
// twice the work that costs as much as the thread, so that n threads stay
// faster than one while each has at least this many (n threads take
// t1 / n + (n - 1) * cost, no more than t1 while t1 / n >= cost). Below twice
// this a call runs on the calling thread alone.
std::int64_t minElementsPerThread(const WarpPath& path) noexcept;

// The least and the most of minElementsPerThread over every path, for
// whoever must size a frame for any path.
constexpr std::int64_t kFewestElementsPerThread =
    static_cast<std::int64_t>(2.0 * kThreadCostNanoseconds / kDearestElementNanoseconds);
constexpr std::int64_t kMostElementsPerThread =
    static_cast<std::int64_t>(2.0 * kThreadCostNanoseconds / kCheapestElementNanoseconds);

// CPUs this process may run on (its affinity mask); at least 1.
int usableCpuCount() noexcept;

// Threads a call may use, read now: VELMORA_THREADS, else OMP_NUM_THREADS,
// each a whole number N >= 1 (anything else -- empty, signed, a list -- is
// ignored as if unset), else usableCpuCount(); capped (cappedThreads).
int allowedThreadCount() noexcept;

// The one rule: the threads a call of `workElements` elements (a warp's
// output elements W*H*C) on `path` gets out of `allowed`: at most one per
// minElementsPerThread(path) elements, at least 1.
int threadCountFor(std::int64_t workElements, int allowed,
                   const WarpPath& path = dispatchedPath()) noexcept;

// A worker's stack: its deepest calls (a sampler's kernel, a window's line)
// keep a few kilobytes of locals. Sanitizers' instrumented frames are far
// larger: their builds keep the system's default (0).
constexpr std::size_t kWorkerStackBytes = kSanitized ? 0 : 256 * 1024;

// Runs work(context) on cappedThreads(count) threads at once -- the calling
// one and count - 1 it starts -- and returns when all have finished, with
// every thread joined. A thread that cannot be started is left out: the
// work must share itself out (claim its parts in turn), so that the others
// do its share. The new threads start with every asynchronous signal
// blocked, so a host's handlers (an interrupt) run only on the host's own
// thread; the caller's mask is left as it was. Their stacks are
// kWorkerStackBytes: what the warp's workers use, with room to spare, rather
// than the system's default of megabytes. The work must not throw, nor
// reach the C++ runtime's per-thread data (an exception, a thread_local,
// operator new): a fresh thread's share of it is allocated on first use, and
// where that fails the process ends.
void runOnThreads(int count, void (*work)(void*), void* context) noexcept;

// Lets another thread run while this one waits for it.
void yieldThread() noexcept;

}  // namespace velmora

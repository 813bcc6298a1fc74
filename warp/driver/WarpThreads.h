// The few thread operations the warp needs, on the platform's own threads
// (POSIX threads, or Win32 threads on Windows: no thread library of the
// compiler's runtime reaches the module), and the one rule for how many of
// them a call uses.
#pragma once

#include <cstdint>

#include "warp/paths/WarpPaths.h"

namespace velmora {

// The most threads one call uses, the calling one included: the one cap,
// applied where a count becomes threads (cappedThreads): in the warp's plan
// (WarpPlan.h), and by runPhasesOnThreads for any other caller.
constexpr int kMaxThreads = 256;

inline int cappedThreads(int count) {
    return count < 1 ? 1 : (count > kMaxThreads ? kMaxThreads : count);
}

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
// this a phase runs on the calling thread alone.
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
// ignored as if unset), else usableCpuCount(); never more than
// usableCpuCount().
int allowedThreadCount() noexcept;

// The one rule: the threads a phase of `workElements` elements (a warp's
// output elements W*H*C) on `path` gets out of `allowed`: at most one per
// minElementsPerThread(path) elements, at least 1.
int threadCountFor(std::int64_t workElements, int allowed,
                   const WarpPath& path = dispatchedPath()) noexcept;

struct ThreadPhase {
    void (*work)(void*);
    void* context;
};

// Starts cappedThreads(count) - 1 threads once and runs phases[0].work(phases[0].context)
// on each of them and on the calling thread, then -- once all have finished
// it -- phases[1], and so on; returns when all have finished the last, with
// every thread joined. Everything a phase wrote is visible to the next.
// A thread that cannot be started is left out (its share goes to the
// others) and does not stop the starts after it. The new threads start with
// every asynchronous signal blocked, so a host's handlers (an interrupt) run
// only on the host's own thread; the caller's mask is left as it was.
void runPhasesOnThreads(int count, const ThreadPhase* phases, int phaseCount) noexcept;

// Lets another thread run while this one waits for it.
void yieldThread() noexcept;

}  // namespace velmora

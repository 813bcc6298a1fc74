// The few thread operations the warp needs, on the platform's own threads
// (POSIX threads, or Win32 threads on Windows: no thread library of the
// compiler's runtime reaches the module), and the one rule for how many of
// them a call uses.
#pragma once

#include <cstdint>

namespace velmora {

// The most threads one call uses, the calling one included.
constexpr int kMaxThreads = 256;

// Elements a thread must have before it is worth starting: below twice this
// a phase runs on the calling thread alone. Measured in the Octave call on
// 15 cores (docs/performance.md, "Where a thread pays"): starting, waking and
// joining a thread costs about as much as warping this many elements.
constexpr std::int64_t kMinElementsPerThread = 16384;

// CPUs this process may run on (its affinity mask); at least 1.
int usableCpuCount() noexcept;

// Threads a call may use, read now: VELMORA_THREADS, else OMP_NUM_THREADS,
// each a whole number N >= 1 (anything else -- empty, signed, a list -- is
// ignored as if unset), else usableCpuCount(); always capped at
// usableCpuCount() and kMaxThreads.
int allowedThreadCount() noexcept;

// The one rule: the threads a phase of `workElements` elements (a warp's
// output elements W*H*C) gets out of `allowed`: at most one per
// kMinElementsPerThread elements, at least 1.
int threadCountFor(std::int64_t workElements, int allowed) noexcept;

struct ThreadPhase {
    void (*work)(void*);
    void* context;
};

// Starts count - 1 threads once and runs phases[0].work(phases[0].context)
// on each of them and on the calling thread, then -- once all have finished
// it -- phases[1], and so on; returns when all have finished the last, with
// every thread joined. Everything a phase wrote is visible to the next.
// A thread that cannot be started is left out (its share goes to the
// others) and does not stop the starts after it. The new threads start with
// every asynchronous signal blocked, so a host's handlers (an interrupt) run
// only on the host's own thread; the caller's mask is left as it was.
void runPhasesOnThreads(int count, const ThreadPhase* phases, int phaseCount) noexcept;

// The one-phase form.
void runOnThreads(int count, void (*work)(void*), void* context) noexcept;

// Lets another thread run while this one waits for it.
void yieldThread() noexcept;

}  // namespace velmora

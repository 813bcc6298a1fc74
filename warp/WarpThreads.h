// The few thread operations the warp needs, on the platform's own threads
// (POSIX threads, or Win32 threads on Windows: no thread library of the
// compiler's runtime reaches the module).
#pragma once

namespace velmora {

// The most threads runOnThreads starts for one call, the calling one included.
constexpr int kMaxThreads = 256;

// CPUs this process may run on; at least 1.
int usableCpuCount() noexcept;

// The VELMORA_THREADS request read now: a whole number N > 1 asks for up to
// N threads, capped at usableCpuCount(); anything else (unset, empty, not a
// whole number, 1 or less) answers 1.
int requestedThreadCount() noexcept;

// Runs work(context) on count - 1 new threads and on the calling thread, and
// returns when all are done. Threads that cannot be started are left out.
void runOnThreads(int count, void (*work)(void*), void* context) noexcept;

}  // namespace velmora

/*
 * Settles how many threads a warp gets and runs one function on that many at once. A count comes
 * from the environment or the usable CPUs, is bounded by cappedThreads, and threadCountFor cuts it
 * to what the work repays. runOnThreads starts helpers, does the caller's share and joins them, so
 * no helper outlives the call.
 */
#include "warp/driver/WarpThreads.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace velmora {
namespace {

// A whole number N >= 1 of at most a few digits; -1 for anything else.
int parseCount(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return -1;
        // Digits past the seventh significant one are checked but not added, so the int cannot
        // overflow: 12345678901 gives 1234567.
        if (value < 1000000) value = value * 10 + (*p - '0');
    }
    return value >= 1 ? value : -1;
}

int countFromEnvironment(const char* name) {
#if defined(_WIN32)
    // The process's own environment, which MATLAB's setenv changes, rather
    // than a C runtime's copy of it.
    char text[16];
    const DWORD length = GetEnvironmentVariableA(name, text, sizeof(text));
    // A length of 0 means unset or empty, and 16 or more that the value did not fit; both count as
    // no setting.
    return length > 0 && length < sizeof(text) ? parseCount(text) : -1;
#else
    return parseCount(std::getenv(name));
#endif
}

struct Work {
    void (*work)(void*);
    void* context;
};

#if defined(_WIN32)
DWORD WINAPI threadMain(LPVOID work) {
    const Work& w = *static_cast<const Work*>(work);
    w.work(w.context);
    return 0;
}
#else
void* threadMain(void* work) {
    const Work& w = *static_cast<const Work*>(work);
    w.work(w.context);
    return nullptr;
}

// Every signal but those a fault raises on the thread that caused it, which
// cannot be held back.
sigset_t asynchronousSignals() {
    sigset_t set;
    sigfillset(&set);
    const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
    for (int fault : faults) sigdelset(&set, fault);
    return set;
}
#endif

}  // namespace

int usableCpuCount() noexcept {
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    int count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        // Each step clears the lowest set bit, so binary 1011 counts 3.
        for (; process != 0; process &= process - 1) ++count;
    }
    return count > 0 ? count : 1;
#elif defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
#else
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
#endif
}

// Compares in 64 bits before narrowing. With 8 usable CPUs, 0 gives 1, 3 stays 3 and 1000 gives 8.
int cappedThreads(std::int64_t requested) noexcept {
    const int usable = usableCpuCount();
    const int bound = usable < kMaxThreads ? usable : kMaxThreads;
    if (requested < 1) return 1;
    return requested < bound ? static_cast<int>(requested) : bound;
}

int allowedThreadCount() noexcept {
    int requested = countFromEnvironment("VELMORA_THREADS");
    if (requested < 1) requested = countFromEnvironment("OMP_NUM_THREADS");
    return cappedThreads(requested < 1 ? usableCpuCount() : requested);
}

// At 3 nanoseconds an element this is 300000 / 3 = 100000. threadCountFor divides by it, so it
// must come out at least 1.
std::int64_t minElementsPerThread(const WarpPath& path) noexcept {
    return static_cast<std::int64_t>(2.0 * kThreadCostNanoseconds / path.nanosecondsPerElement);
}

// At 100000 elements per thread, 450000 elements get 4 of 8 allowed threads, and 199999 get 1.
int threadCountFor(std::int64_t workElements, int allowed, const WarpPath& path) noexcept {
    const std::int64_t worthIt = workElements / minElementsPerThread(path);
    if (allowed <= 1 || worthIt <= 1) return 1;
    return worthIt < allowed ? static_cast<int>(worthIt) : allowed;
}

void runOnThreads(int count, void (*work)(void*), void* context) noexcept {
    count = cappedThreads(count);
    Work shared{work, context};

    // Starts, each new thread with the signal mask it is to keep.
#if defined(_WIN32)
    HANDLE threads[kMaxThreads];
#else
    pthread_t threads[kMaxThreads];
    sigset_t callerMask;
    const sigset_t blocked = asynchronousSignals();
    // New threads inherit their creator's mask, so blocking before the starts leaves no moment
    // when a helper could take these signals.
    if (count > 1) pthread_sigmask(SIG_BLOCK, &blocked, &callerMask);
    pthread_attr_t sized;
    const bool haveSized = count > 1 && kWorkerStackBytes > 0 && pthread_attr_init(&sized) == 0;
    // A size the system refuses (below its least) leaves its default.
    const pthread_attr_t* attributes =
        haveSized && pthread_attr_setstacksize(&sized, kWorkerStackBytes) == 0 ? &sized : nullptr;
#endif
    int started = 0;
    for (int i = 1; i < count; ++i) {
#if defined(_WIN32)
        HANDLE thread = CreateThread(nullptr, kWorkerStackBytes, &threadMain, &shared,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread != nullptr) threads[started++] = thread;
#else
        // The index moves on only after a success, so the handles to join stay contiguous.
        if (pthread_create(&threads[started], attributes, &threadMain, &shared) == 0) ++started;
#endif
    }
#if !defined(_WIN32)
    // Restored before the caller's share of the work, so the host's thread can take signals while
    // it runs.
    if (count > 1) pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
    if (haveSized) pthread_attr_destroy(&sized);
#endif

    work(context);

    // The helpers read shared from this stack frame, so it must not be left before the last one
    // ends.
    for (int i = 0; i < started; ++i) {
#if defined(_WIN32)
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
#else
        pthread_join(threads[i], nullptr);
#endif
    }
}

void yieldThread() noexcept {
#if defined(_WIN32)
    SwitchToThread();
#else
    sched_yield();
#endif
}

}  // namespace velmora

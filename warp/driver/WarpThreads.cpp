/*
 * Settles how many threads a call may use and runs a list of phases on them. The count is the
 * smaller of the usable CPUs and what the environment asks for, cut further by how much work there
 * is. runPhasesOnThreads keeps one Team on its own stack, starts threads that step through the
 * phases in runWorker, and works through the same phases itself. Team's lock guards phase and
 * finished, and its one condition serves both waits: workers for the next phase to open, the
 * caller for their reports.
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
        // Accumulation stops at seven digits, so value stays at or below 9999999 and cannot
        // overflow, while later characters are still checked: 12345678 yields 1234567.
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
    // The call returns 0 when the variable is unset and the size needed when text is too short;
    // both count as no setting.
    return length > 0 && length < sizeof(text) ? parseCount(text) : -1;
#else
    return parseCount(std::getenv(name));
#endif
}

#if defined(_WIN32)
using Lock = SRWLOCK;
using Condition = CONDITION_VARIABLE;
void initialise(Lock& lock, Condition& condition) {
    InitializeSRWLock(&lock);
    InitializeConditionVariable(&condition);
}
// SRW locks and Win32 condition variables hold nothing that needs freeing.
void destroy(Lock&, Condition&) {}
void acquire(Lock& lock) { AcquireSRWLockExclusive(&lock); }
void release(Lock& lock) { ReleaseSRWLockExclusive(&lock); }
// Gives up the lock while asleep and holds it again on return; wakeups can be spurious, so callers
// test their condition in a loop.
void waitOn(Condition& condition, Lock& lock) { SleepConditionVariableSRW(&condition, &lock, INFINITE, 0); }
void wakeAll(Condition& condition) { WakeAllConditionVariable(&condition); }
#else
using Lock = pthread_mutex_t;
using Condition = pthread_cond_t;
void initialise(Lock& lock, Condition& condition) {
    pthread_mutex_init(&lock, nullptr);
    pthread_cond_init(&condition, nullptr);
}
void destroy(Lock& lock, Condition& condition) {
    pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&lock);
}
void acquire(Lock& lock) { pthread_mutex_lock(&lock); }
void release(Lock& lock) { pthread_mutex_unlock(&lock); }
void waitOn(Condition& condition, Lock& lock) { pthread_cond_wait(&condition, &lock); }
// Wakes every waiter, since workers and the caller share the condition: a single wakeup could go
// to a worker still waiting for its phase and leave the caller asleep.
void wakeAll(Condition& condition) { pthread_cond_broadcast(&condition); }
#endif

// The phases and the calling thread's hand between them: it opens phase p
// once every started thread has reported phase p - 1 finished.
struct Team {
    const ThreadPhase* phases;
    int phaseCount;
    Lock lock;
    Condition changed;
    int phase = 0;     // the phase open now
    int finished = 0;  // started threads done with it
};

void runWorker(Team& team) {
    for (int p = 0; p < team.phaseCount; ++p) {
        if (p > 0) {
            acquire(team.lock);
            while (team.phase < p) waitOn(team.changed, team.lock);
            release(team.lock);
        }
        team.phases[p].work(team.phases[p].context);
        // With one phase the join alone tells the caller that the work is done.
        if (team.phaseCount > 1) {
            acquire(team.lock);
            ++team.finished;
            wakeAll(team.changed);
            release(team.lock);
        }
    }
}

#if defined(_WIN32)
DWORD WINAPI threadMain(LPVOID team) {
    runWorker(*static_cast<Team*>(team));
    return 0;
}
#else
void* threadMain(void* team) {
    runWorker(*static_cast<Team*>(team));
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
        // Each step clears the lowest set bit, so mask 1011 takes three steps and counts 3.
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

int allowedThreadCount() noexcept {
    const int usable = usableCpuCount();
    int requested = countFromEnvironment("VELMORA_THREADS");
    if (requested < 1) requested = countFromEnvironment("OMP_NUM_THREADS");
    if (requested < 1) return usable;
    return requested < usable ? requested : usable;
}

// The path's cost must be above 0 and at most 300000 ns, or threadCountFor would have no positive
// divisor. At 10 ns an element this gives 30000.
std::int64_t minElementsPerThread(const WarpPath& path) noexcept {
    return static_cast<std::int64_t>(2.0 * kThreadCostNanoseconds / path.nanosecondsPerElement);
}

int threadCountFor(std::int64_t workElements, int allowed, const WarpPath& path) noexcept {
    const std::int64_t worthIt = workElements / minElementsPerThread(path);
    if (allowed <= 1 || worthIt <= 1) return 1;
    // Compared in 64 bits, so the cast only sees values below allowed. With 30000 elements per
    // thread, 100000 elements earn 3 threads out of 8 allowed.
    return worthIt < allowed ? static_cast<int>(worthIt) : allowed;
}

void runPhasesOnThreads(int count, const ThreadPhase* phases, int phaseCount) noexcept {
    if (phaseCount <= 0) return;
    count = cappedThreads(count);
    Team team;
    team.phases = phases;
    team.phaseCount = phaseCount;
    initialise(team.lock, team.changed);

    // Starts, each new thread with the signal mask it is to keep.
#if defined(_WIN32)
    HANDLE threads[kMaxThreads];
#else
    pthread_t threads[kMaxThreads];
    sigset_t callerMask;
    const sigset_t blocked = asynchronousSignals();
    // A new thread inherits its creator's mask, so blocking before the starts leaves no moment
    // when one could take such a signal.
    if (count > 1) pthread_sigmask(SIG_BLOCK, &blocked, &callerMask);
#endif
    int started = 0;
    for (int i = 1; i < count; ++i) {
#if defined(_WIN32)
        HANDLE thread = CreateThread(nullptr, 0, &threadMain, &team, 0, nullptr);
        if (thread != nullptr) threads[started++] = thread;
#else
        // The slot advances only on success, so the first started entries are all joinable and the
        // phase waits count only threads that exist.
        if (pthread_create(&threads[started], nullptr, &threadMain, &team) == 0) ++started;
#endif
    }
#if !defined(_WIN32)
    if (count > 1) pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
#endif

    // The phases, each opened once all threads are done with the one before.
    for (int p = 0; p < phaseCount; ++p) {
        if (p > 0 && started > 0) {
            acquire(team.lock);
            while (team.finished < started) waitOn(team.changed, team.lock);
            // Reset under the same lock hold that opens phase p, so no report for p can be lost or
            // mixed with those for p - 1.
            team.finished = 0;
            team.phase = p;
            wakeAll(team.changed);
            release(team.lock);
        }
        phases[p].work(phases[p].context);
    }

    // Joins.
    for (int i = 0; i < started; ++i) {
#if defined(_WIN32)
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
#else
        pthread_join(threads[i], nullptr);
#endif
    }
    // Must follow the joins: until then a worker may still be using the lock to report its last
    // phase.
    destroy(team.lock, team.changed);
}

void yieldThread() noexcept {
#if defined(_WIN32)
    SwitchToThread();
#else
    sched_yield();
#endif
}

}  // namespace velmora

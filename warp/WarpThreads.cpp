/*
 * Counts the CPUs open to the process, reads the wanted number of threads from the environment,
 * and runs one function on several threads at once. runOnThreads hands every thread the same
 * function and context, so the function itself must divide the work, and it blocks until they have
 * all returned.
 */
#include "warp/WarpThreads.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace velmora {
namespace {

// One instance on runOnThreads' stack serves all threads; it outlives them because they are joined
// before that function returns.
struct ThreadStart {
    void (*work)(void*);
    void* context;
};

#if defined(_WIN32)
DWORD WINAPI threadMain(LPVOID start) {
    const ThreadStart* s = static_cast<const ThreadStart*>(start);
    s->work(s->context);
    return 0;
}
#else
void* threadMain(void* start) {
    const ThreadStart* s = static_cast<const ThreadStart*>(start);
    s->work(s->context);
    return nullptr;
}
#endif

// A whole number of at most a few digits; -1 for anything else.
int parseCount(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return -1;
        // Stops growing at seven digits, so the value stays below 10000000 and cannot overflow:
        // "12345678" gives 1234567. Later characters are still checked for being digits.
        if (value < 1000000) value = value * 10 + (*p - '0');
    }
    return value;
}

}  // namespace

int usableCpuCount() noexcept {
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    int count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        // Each step clears the lowest set bit, so the mask 1011 takes three steps and counts three
        // CPUs.
        for (; process != 0; process &= process - 1) ++count;
    }
    return count > 0 ? count : 1;
#elif defined(__linux__)
    cpu_set_t set;
    // This fails when the kernel's CPU mask is larger than cpu_set_t; the count of online CPUs
    // then stands in.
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

int requestedThreadCount() noexcept {
#if defined(_WIN32)
    // The process's own environment, which MATLAB's setenv changes, rather
    // than a C runtime's copy of it.
    char text[16];
    const DWORD length = GetEnvironmentVariableA("VELMORA_THREADS", text, sizeof(text));
    // A length of 0 means unset or empty. A value that does not fit returns the size it needs, at
    // least sizeof(text), and counts as no request.
    const int requested = length > 0 && length < sizeof(text) ? parseCount(text) : -1;
#else
    const int requested = parseCount(std::getenv("VELMORA_THREADS"));
#endif
    if (requested <= 1) return 1;
    const int usable = usableCpuCount();
    return requested < usable ? requested : usable;
}

void runOnThreads(int count, void (*work)(void*), void* context) noexcept {
    if (count > kMaxThreads) count = kMaxThreads;
    const ThreadStart start{work, context};
#if defined(_WIN32)
    HANDLE threads[kMaxThreads];
#else
    pthread_t threads[kMaxThreads];
#endif
    int started = 0;
    // Starts at 1 because the calling thread is one of the count; a count of 1 or less just calls
    // work here.
    for (int i = 1; i < count; ++i) {
#if defined(_WIN32)
        HANDLE thread = CreateThread(nullptr, 0, &threadMain, const_cast<ThreadStart*>(&start), 0,
                                     nullptr);
        if (thread == nullptr) break;
        threads[started++] = thread;
#else
        if (pthread_create(&threads[started], nullptr, &threadMain,
                           const_cast<ThreadStart*>(&start)) != 0) {
            break;
        }
        ++started;
#endif
    }
    work(context);
    for (int i = 0; i < started; ++i) {
#if defined(_WIN32)
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
#else
        pthread_join(threads[i], nullptr);
#endif
    }
}

}  // namespace velmora

// The thread count a call is allowed (the environment, else the usable CPUs),
// the one cap, the one rule sizing a call's team, and the team itself: the
// work on every thread, no more threads than the usable CPUs, small stacks,
// and the new threads deaf to asynchronous signals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

#include "support/Environment.h"
#include "warp/driver/WarpThreads.h"

namespace velmora::test {
namespace {

TEST(WarpThreads, AllowedCountFollowsTheEnvironmentElseTheUsableCpus) {
    const int cpus = usableCpuCount();
    ASSERT_GE(cpus, 1);
    const int capped = cpus;
    const auto atMost = [&](int n) { return n < capped ? n : capped; };
    const struct {
        const char* velmora;
        const char* openmp;
        int expected;
    } cases[] = {
        {nullptr, nullptr, capped},
        {"1", nullptr, 1},
        {"2", nullptr, atMost(2)},
        {"3", "1", atMost(3)},
        {"1", "6", 1},
        {nullptr, "1", 1},
        {nullptr, "2", atMost(2)},
        {"", "1", 1},                  // empty: unset
        {"0", "1", 1},                 // not N >= 1: unset
        {"-3", nullptr, capped},
        {"+3", nullptr, capped},
        {"2.5", nullptr, capped},
        {" 2", nullptr, capped},
        {"two", "1", 1},
        {nullptr, "4,2", capped},      // OpenMP's nested list: not a whole number
        {nullptr, "0", capped},
        {"99999999999", nullptr, capped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("VELMORA_THREADS=") + (c.velmora ? c.velmora : "(unset)") +
                     " OMP_NUM_THREADS=" + (c.openmp ? c.openmp : "(unset)"));
        setVariable("VELMORA_THREADS", c.velmora);
        setVariable("OMP_NUM_THREADS", c.openmp);
        EXPECT_EQ(allowedThreadCount(), c.expected);
    }
    setVariable("VELMORA_THREADS", nullptr);
    setVariable("OMP_NUM_THREADS", nullptr);
}

// On every path of the table, each with its own minimum of work; the
// cheaper a path's element, the more elements a thread needs.
TEST(WarpThreads, ThreadCountForGivesEachThreadItsMinimumOfWork) {
  for (std::size_t i = 0; i < kWarpPathCount; ++i) {
    const WarpPath& path = kWarpPaths[i];
    SCOPED_TRACE(path.name);
    const std::int64_t m = minElementsPerThread(path);
    EXPECT_EQ(m, static_cast<std::int64_t>(2 * kThreadCostNanoseconds / path.nanosecondsPerElement));
    EXPECT_GE(m, kFewestElementsPerThread);
    EXPECT_LE(m, kMostElementsPerThread);
    const struct {
        std::int64_t elements;
        int allowed;
        int expected;
    } cases[] = {
        {0, 15, 1},
        {1, 15, 1},
        {2 * m - 1, 15, 1},  // too small for two threads
        {2 * m, 15, 2},
        {3 * m - 1, 15, 2},
        {3 * m, 15, 3},
        {100 * m, 15, 15},
        {100 * m, 1, 1},
        {100 * m, 0, 1},
        {100 * m, -4, 1},
        {std::int64_t{1} << 40, 1000, 1000},  // the plan caps it (WarpPlanTest)
        {1920 * 1080 * 3, 15, 15},
        {64 * 64 * 3, 15, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.elements) + " elements, " + std::to_string(c.allowed) + " allowed");
        EXPECT_EQ(threadCountFor(c.elements, c.allowed, path), c.expected);
    }
  }
}

// The cap of every count: 1 at least, never beyond the usable CPUs.
TEST(WarpThreads, EveryCountIsCappedAtTheUsableCpus) {
    const int cpus = usableCpuCount();
    for (std::int64_t requested : {std::int64_t{-5}, std::int64_t{0}, std::int64_t{1}, std::int64_t{2},
                                   std::int64_t{cpus}, std::int64_t{cpus} + 1, std::int64_t{1} << 40}) {
        SCOPED_TRACE(std::to_string(requested) + " requested");
        const int capped = cappedThreads(requested);
        EXPECT_GE(capped, 1);
        EXPECT_LE(capped, cpus);
        EXPECT_LE(capped, kMaxThreads);
        if (requested >= 1 && requested <= cpus) {
            EXPECT_EQ(capped, requested);
        }
    }
}

// What the team's threads saw.
struct TeamRecord {
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<int> runs{0};
};

void recordThread(void* context) {
    TeamRecord& record = *static_cast<TeamRecord*>(context);
    // Long enough that every thread started is still running when the last starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
        std::lock_guard<std::mutex> guard(record.lock);
        record.threads.insert(std::this_thread::get_id());
    }
    record.runs.fetch_add(1);
}

TEST(WarpThreads, TheWorkRunsOnceOnEachThreadTheCallerIncluded) {
    const int cpus = usableCpuCount();
    for (int count : {1, 2, 3, 8, 1000}) {
        SCOPED_TRACE(std::to_string(count) + " threads asked for");
        TeamRecord record;
        runOnThreads(count, &recordThread, &record);
        const int expected = count < cpus ? count : cpus;
        EXPECT_EQ(record.runs.load(), expected);
        EXPECT_EQ(record.threads.size(), static_cast<std::size_t>(expected));
        EXPECT_EQ(record.threads.count(std::this_thread::get_id()), 1u);
    }
}

#if !defined(_WIN32)
struct MaskRecord {
    std::thread::id caller;
    std::atomic<int> workers{0};
    std::atomic<int> deafWorkers{0};
    std::atomic<int> faultsOpen{0};
};

void recordMask(void* context) {
    MaskRecord& record = *static_cast<MaskRecord*>(context);
    if (std::this_thread::get_id() == record.caller) return;
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    record.workers.fetch_add(1);
    if (sigismember(&mask, SIGINT) && sigismember(&mask, SIGTERM) && sigismember(&mask, SIGCHLD) &&
        sigismember(&mask, SIGALRM) && sigismember(&mask, SIGUSR1)) {
        record.deafWorkers.fetch_add(1);
    }
    if (!sigismember(&mask, SIGSEGV) && !sigismember(&mask, SIGBUS) && !sigismember(&mask, SIGFPE)) {
        record.faultsOpen.fetch_add(1);
    }
}

// Workers block asynchronous signals (a host's interrupt handler must run on
// its own thread) but not the faults a thread raises on itself; the caller's
// mask is as it was.
TEST(WarpThreads, WorkersStartWithAsynchronousSignalsBlocked) {
    sigset_t before, after;
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    MaskRecord record;
    record.caller = std::this_thread::get_id();
    runOnThreads(4, &recordMask, &record);
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    const int workers = cappedThreads(4) - 1;
    EXPECT_EQ(record.workers.load(), workers);
    EXPECT_EQ(record.deafWorkers.load(), workers);
    EXPECT_EQ(record.faultsOpen.load(), workers);
    for (int signal = 1; signal < 32; ++signal) {
        EXPECT_EQ(sigismember(&before, signal), sigismember(&after, signal)) << "signal " << signal;
    }
    EXPECT_FALSE(sigismember(&after, SIGINT));
}

// A started thread's stack is the small one the workers need, not the
// system's default of megabytes (which, per thread, is what an address-space
// limit runs out of first).
TEST(WarpThreads, StartedThreadsHaveSmallStacks) {
    if (kWorkerStackBytes == 0) GTEST_SKIP() << "a sanitizer's build keeps the default stacks";
    if (cappedThreads(2) < 2) GTEST_SKIP() << "one usable CPU: no thread is started";
    struct Stacks {
        pthread_t caller;
        std::mutex lock;
        std::size_t largest = 0;
        int seen = 0;
    } stacks;
    stacks.caller = pthread_self();
    runOnThreads(2, [](void* context) {
        Stacks& s = *static_cast<Stacks*>(context);
        if (pthread_equal(pthread_self(), s.caller)) return;
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        std::size_t size = 0;
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
        std::lock_guard<std::mutex> guard(s.lock);
        if (size > s.largest) s.largest = size;
        ++s.seen;
    }, &stacks);
    ASSERT_EQ(stacks.seen, 1);
    EXPECT_GE(stacks.largest, kWorkerStackBytes);
    EXPECT_LT(stacks.largest, 2 * kWorkerStackBytes);
}
#endif

}  // namespace
}  // namespace velmora::test

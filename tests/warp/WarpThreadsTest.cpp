// The thread count a call is allowed (the environment, else the usable CPUs),
// the one rule sizing a phase's team, and the team itself: every phase on
// every thread, each phase after the last one has finished, and the new
// threads deaf to asynchronous signals.
#include <gtest/gtest.h>

#include <atomic>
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
  EXPECT_EQ(threadCountFor(std::int64_t{1} << 30, 15), threadCountFor(std::int64_t{1} << 30, 15, dispatchedPath()));
}

// What each phase saw: the distinct threads that ran it, and for each run how
// many runs of the phase before had finished when it began.
struct PhaseRecord {
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<int> runs{0};
    int fewestFinishedBefore = 1 << 30;
    std::atomic<int>* finishedBefore = nullptr;
};

void recordPhase(void* context) {
    PhaseRecord& record = *static_cast<PhaseRecord*>(context);
    const int before = record.finishedBefore != nullptr ? record.finishedBefore->load() : 0;
    // Long enough that a thread running ahead into the next phase would be seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
        std::lock_guard<std::mutex> guard(record.lock);
        record.threads.insert(std::this_thread::get_id());
        if (before < record.fewestFinishedBefore) record.fewestFinishedBefore = before;
    }
    record.runs.fetch_add(1);
}

TEST(WarpThreads, EveryPhaseRunsOnTheWholeTeamAfterThePreviousOne) {
    for (int count : {1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(count) + " threads");
        PhaseRecord records[3];
        records[1].finishedBefore = &records[0].runs;
        records[2].finishedBefore = &records[1].runs;
        const ThreadPhase phases[] = {{&recordPhase, &records[0]}, {&recordPhase, &records[1]},
                                      {&recordPhase, &records[2]}};
        runPhasesOnThreads(count, phases, 3);
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE("phase " + std::to_string(p));
            EXPECT_EQ(records[p].runs.load(), count);
            EXPECT_EQ(records[p].threads.size(), static_cast<std::size_t>(count));
            EXPECT_EQ(records[p].threads.count(std::this_thread::get_id()), 1u);
            if (p > 0) {
                EXPECT_EQ(records[p].fewestFinishedBefore, count) << "began before the last ended";
            }
        }
        // The same threads serve every phase: started once per call.
        EXPECT_EQ(records[0].threads, records[2].threads);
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
    const ThreadPhase phase{&recordMask, &record};
    runPhasesOnThreads(4, &phase, 1);
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    EXPECT_EQ(record.workers.load(), 3);
    EXPECT_EQ(record.deafWorkers.load(), 3);
    EXPECT_EQ(record.faultsOpen.load(), 3);
    for (int signal = 1; signal < 32; ++signal) {
        EXPECT_EQ(sigismember(&before, signal), sigismember(&after, signal)) << "signal " << signal;
    }
    EXPECT_FALSE(sigismember(&after, SIGINT));
}
#endif

}  // namespace
}  // namespace velmora::test

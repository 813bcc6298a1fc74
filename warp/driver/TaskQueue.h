// The output lines a call's threads share: the plan's tasks claimed in turn,
// and what a thread could not finish handed back for another to take. A
// thread that hands back stops; the call is complete only if every line was
// warped by some thread (finished), so it fails only when the last thread
// able to take the rest has stopped too.
//
// Claims happen once a task, so a lock that spins (yielding) is enough; it
// allocates nothing and reaches no runtime state, as a worker must not.
#pragma once

#include <atomic>
#include <cstdint>

#include "warp/driver/WarpPlan.h"
#include "warp/driver/WarpThreads.h"

namespace velmora {

class TaskQueue {
public:
    TaskQueue(const WarpPlan& plan, std::int32_t lineCount) : plan_(plan), lineCount_(lineCount) {}

    // The next lines to warp, a handed-back rest first; false when none are left.
    bool claim(LineRange& lines) noexcept {
        lock();
        bool claimed = true;
        if (returnedCount_ > 0) {
            lines = returned_[--returnedCount_];
        } else if (next_ < plan_.taskCount) {
            lines = taskLines(plan_, next_++, lineCount_);
        } else {
            claimed = false;
        }
        unlock();
        return claimed;
    }

    // Lines rest.first ... rest.end - 1 were not warped; the caller stops.
    void handBack(const LineRange& rest) noexcept {
        lock();
        if (returnedCount_ < kMaxThreads) {
            returned_[returnedCount_++] = rest;
        } else {
            lost_ = true;  // more hand-backs than threads: cannot happen
        }
        unlock();
    }

    // Once every thread has stopped: whether every line was warped.
    bool finished() const noexcept {
        return !lost_ && returnedCount_ == 0 && next_ >= plan_.taskCount;
    }

private:
    void lock() noexcept {
        while (busy_.exchange(true, std::memory_order_acquire)) yieldThread();
    }
    void unlock() noexcept { busy_.store(false, std::memory_order_release); }

    const WarpPlan plan_;
    const std::int32_t lineCount_;
    std::atomic<bool> busy_{false};
    std::int32_t next_ = 0;
    LineRange returned_[kMaxThreads];
    int returnedCount_ = 0;
    bool lost_ = false;
};

}  // namespace velmora

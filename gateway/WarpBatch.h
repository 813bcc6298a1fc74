// A batch: N frames of one shape warped in one call, each frame exactly as a
// call of its own would warp it (the same views, the same driver), the
// threads spread over frames and rows. A frame that pays for several threads
// (threadCountFor) runs on them, the frames one after another; smaller frames
// go to a team whose threads claim whole frames in turn and run each on the
// thread that claimed it, so that many small frames keep every thread busy as
// one large frame does. The team is no larger than the whole batch pays for.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "warp/driver/WarpDriver.h"
#include "warp/driver/WarpThreads.h"

namespace velmora {

// Frame 0's views in `first` (its result and, when wanted, its mask and its
// Wx and Wy), and how far, in bytes, each view's frame n + 1 lies from frame
// n (0: the same elements for every frame, as a fill value or one frame of A
// for all); Wx and Wy step as the result does.
struct FrameBatch {
    WarpJob first;
    std::int64_t count = 0;
    std::int64_t frameStep = 0, fallbackStep = 0, uStep = 0, vStep = 0;
    std::int64_t resultStep = 0, outsideStep = 0;
};

namespace batch_detail {

template <typename T>
inline T* stepped(T* data, std::int64_t bytes) {
    using Byte = typename std::conditional<std::is_const<T>::value, const char, char>::type;
    return data == nullptr ? nullptr
                           : reinterpret_cast<T*>(reinterpret_cast<Byte*>(data) + bytes);
}

inline WarpJob frameJob(const FrameBatch& batch, std::int64_t n) {
    WarpJob job = batch.first;
    job.frame.data = stepped(job.frame.data, n * batch.frameStep);
    job.fallback.data = stepped(job.fallback.data, n * batch.fallbackStep);
    job.u.data = stepped(job.u.data, n * batch.uStep);
    job.v.data = stepped(job.v.data, n * batch.vStep);
    job.result.data = stepped(job.result.data, n * batch.resultStep);
    job.gradientX.data = stepped(job.gradientX.data, n * batch.resultStep);
    job.gradientY.data = stepped(job.gradientY.data, n * batch.resultStep);
    job.outside.data = stepped(job.outside.data, n * batch.outsideStep);
    return job;
}

struct Team {
    const FrameBatch* batch = nullptr;
    int threadsPerFrame = 1;
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> failed{false};
    WarpStatus failure;  // written once, by the thread that set `failed` first
};

// One team thread: frames claimed in turn until none is left or one failed.
inline void runTeamThread(void* context) {
    Team& team = *static_cast<Team*>(context);
    WarpOptions options;
    options.threads = team.threadsPerFrame;
    while (!team.failed.load(std::memory_order_relaxed)) {
        const std::int64_t n = team.next.fetch_add(1, std::memory_order_relaxed);
        if (n >= team.batch->count) return;
        const WarpStatus status = runWarp(frameJob(*team.batch, n), options);
        if (!status.ok() && !team.failed.exchange(true)) team.failure = status;
    }
}

}  // namespace batch_detail

// Warps every frame of `batch` on as many threads as `allowedThreads` lets
// it and the work pays for. The result must hold A's shape for each frame;
// sizing and checking it, and asking for large pages, are the caller's.
// The first frame's failure, if any (the frames not yet begun are then left
// untouched).
inline WarpStatus warpFrames(const FrameBatch& batch, int allowedThreads) noexcept {
    if (batch.count <= 0) return WarpStatus::done();
    const WarpJob& first = batch.first;
    const std::int64_t frameElements =
        static_cast<std::int64_t>(first.fallback.width) * first.fallback.height * first.fallback.channels;
    const int perFrame = threadCountFor(frameElements, allowedThreads);
    const int pays = threadCountFor(frameElements * batch.count, allowedThreads);
    const std::int64_t teams = perFrame >= pays ? 1 : pays / perFrame;
    batch_detail::Team team;
    team.batch = &batch;
    team.threadsPerFrame = perFrame;
    if (teams <= 1 || batch.count == 1) {
        batch_detail::runTeamThread(&team);
    } else {
        const std::int64_t threads = teams < batch.count ? teams : batch.count;
        runOnThreads(static_cast<int>(threads), &batch_detail::runTeamThread, &team);
    }
    return team.failed.load() ? team.failure : WarpStatus::done();
}

}  // namespace velmora

// How a warp's output is shared out: tasks of whole output lines -- columns
// on the column route, rows on the row route -- claimed in turn by the
// threads, each thread walking its lines in order.
// Pure arithmetic, in 64-bit where a sum of extents could pass 2^31, so that
// every line of every frame a view can describe lands in exactly one task.
#pragma once

#include <cstdint>

#include "warp/driver/WarpThreads.h"

namespace velmora {

// Lines in a task when several threads share the work.
constexpr std::int32_t kTaskLines = 16;

struct WarpPlan {
    std::int32_t taskLines;  // lines per task (the last may have fewer)
    std::int32_t taskCount;
    int threads;               // threads worth starting for them, the caller's included
};

struct LineRange {
    std::int32_t first, end;  // lines (columns or rows) first ... end - 1
};

// A plan for `width` output lines on up to `threads` threads. One thread
// takes all lines as one task; several take tasks of `taskLines` lines
// (kTaskLines when 0), and no more threads start than half the tasks, nor
// than cappedThreads allows.
inline WarpPlan planWarp(std::int32_t width, int threads, std::int32_t taskLines = 0) {
    if (width <= 0) return {0, 0, 1};
    if (threads <= 1) return {width, 1, 1};
    const std::int64_t size = taskLines > 0 ? taskLines : kTaskLines;
    const std::int64_t count = (static_cast<std::int64_t>(width) + size - 1) / size;
    const std::int64_t worthIt = count / 2 > 1 ? count / 2 : 1;
    const std::int64_t used = threads < worthIt ? threads : worthIt;
    return {static_cast<std::int32_t>(size), static_cast<std::int32_t>(count),
            cappedThreads(used)};
}

inline LineRange taskLines(const WarpPlan& plan, std::int32_t task, std::int32_t width) {
    const std::int64_t first = static_cast<std::int64_t>(task) * plan.taskLines;
    const std::int64_t end = first + plan.taskLines;
    return {static_cast<std::int32_t>(first < width ? first : width),
            static_cast<std::int32_t>(end < width ? end : width)};
}

}  // namespace velmora

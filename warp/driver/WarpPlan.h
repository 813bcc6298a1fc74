// How a warp's output is shared out: tasks of whole output columns, claimed
// in turn by the threads, each thread walking its columns top to bottom.
// Pure arithmetic, in 64-bit where a sum of extents could pass 2^31, so that
// every column of every frame a view can describe lands in exactly one task.
#pragma once

#include <cstdint>

#include "warp/driver/WarpThreads.h"

namespace velmora {

// Columns in a task when several threads share the work.
constexpr std::int32_t kTaskColumns = 16;

struct WarpPlan {
    std::int32_t taskColumns;  // columns per task (the last may have fewer)
    std::int32_t taskCount;
    int threads;               // threads worth starting for them, the caller's included
};

struct ColumnRange {
    std::int32_t first, end;  // columns first ... end - 1
};

// A plan for `width` output columns on up to `threads` threads. One thread
// takes all columns as one task; several take tasks of `taskColumns` columns
// (kTaskColumns when 0), and no more threads start than half the tasks, nor
// than kMaxThreads.
inline WarpPlan planWarp(std::int32_t width, int threads, std::int32_t taskColumns = 0) {
    if (width <= 0) return {0, 0, 1};
    if (threads <= 1) return {width, 1, 1};
    const std::int64_t size = taskColumns > 0 ? taskColumns : kTaskColumns;
    const std::int64_t count = (static_cast<std::int64_t>(width) + size - 1) / size;
    const std::int64_t worthIt = count / 2 > 1 ? count / 2 : 1;
    const std::int64_t used = threads < worthIt ? threads : worthIt;
    return {static_cast<std::int32_t>(size), static_cast<std::int32_t>(count),
            cappedThreads(static_cast<int>(used))};
}

inline ColumnRange taskColumns(const WarpPlan& plan, std::int32_t task, std::int32_t width) {
    const std::int64_t first = static_cast<std::int64_t>(task) * plan.taskColumns;
    const std::int64_t end = first + plan.taskColumns;
    return {static_cast<std::int32_t>(first < width ? first : width),
            static_cast<std::int32_t>(end < width ? end : width)};
}

}  // namespace velmora

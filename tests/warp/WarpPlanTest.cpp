// The plan of tasks: every column of a frame lands in exactly one task, in
// order, whatever the width -- up to the widest a view can describe, where a
// sum of two extents passes 2^31 -- and one thread takes one task of all
// columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "warp/driver/WarpPlan.h"

namespace velmora::test {
namespace {

constexpr std::int32_t kWidest = std::numeric_limits<std::int32_t>::max();

TEST(WarpPlan, OneThreadTakesEveryColumnAsOneTask) {
    for (std::int32_t width : {1, 7, 16, 1 << 30, (1 << 30) + 1, kWidest}) {
        SCOPED_TRACE(width);
        const WarpPlan plan = planWarp(width, 1);
        EXPECT_EQ(plan.taskCount, 1);
        EXPECT_EQ(plan.threads, 1);
        const LineRange range = taskLines(plan, 0, width);
        EXPECT_EQ(range.first, 0);
        EXPECT_EQ(range.end, width);
    }
}

TEST(WarpPlan, TasksCoverEveryColumnOnceInOrder) {
    struct Row {
        std::int32_t width;
        int threads;
        std::int32_t taskColumns;
    };
    const Row table[] = {
        {1, 7, 0},           {15, 3, 0},          {16, 3, 0},           {17, 3, 0},
        {33, 7, 1},          {100, 7, 3},         {(1 << 30) + 1, 15, 0}, {kWidest, 256, 0}, {kWidest, 1000, 0},
        {kWidest, 7, kWidest}, {kWidest - 1, 7, kWidest / 2},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(::testing::Message() << row.width << " columns, " << row.threads
                                          << " threads, tasks of " << row.taskColumns);
        const WarpPlan plan = planWarp(row.width, row.threads, row.taskColumns);
        ASSERT_GT(plan.taskCount, 0);
        EXPECT_GE(plan.threads, 1);
        EXPECT_LE(plan.threads, row.threads);
        EXPECT_LE(plan.threads, kMaxThreads) << "the one cap";
        EXPECT_LE(plan.threads, plan.taskCount / 2 > 1 ? plan.taskCount / 2 : 1)
            << "no more threads than half the tasks";
        std::int64_t next = 0;
        for (std::int32_t task = 0; task < plan.taskCount; ++task) {
            const LineRange range = taskLines(plan, task, row.width);
            ASSERT_EQ(range.first, next) << "task " << task;
            ASSERT_GT(range.end, range.first) << "task " << task;
            next = range.end;
        }
        EXPECT_EQ(next, row.width);
    }
}

TEST(WarpPlan, NoColumnsNoTasks) {
    EXPECT_EQ(planWarp(0, 1).taskCount, 0);
    EXPECT_EQ(planWarp(0, 7).taskCount, 0);
}

}  // namespace
}  // namespace velmora::test

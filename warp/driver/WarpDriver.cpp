#include "warp/driver/WarpDriver.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "warp/driver/DerivativeWindow.h"
#include "warp/driver/WarpJobCheck.h"
#include "warp/driver/RowWindow.h"
#include "warp/driver/SampleBuffers.h"
#include "warp/driver/TaskQueue.h"
#include "warp/views/ViewColumns.h"
#include "warp/views/ViewRows.h"
#include "warp/driver/WarpPlan.h"
#include "warp/driver/WarpThreads.h"

namespace velmora {
namespace {

// ---------------------------------------------------------------------------
// The column route: planar column-major results (a host's array).

// Columns a thread takes at once where U or V are not doubles down their
// columns: converted a strip at a time, a row across the strip at a time, so
// that an interleaved view's rows are visited once per strip rather than
// once per column.
constexpr std::int32_t kFlowStripColumns = 8;

// What one thread of the column route works with besides its window: a
// strip of columns of U and of V when they are not doubles down their
// columns.
struct ColumnWorker {
    DerivativeWindow window;
    double* buffer = nullptr;
    double* u = nullptr;
    double* v = nullptr;

    bool open(const WarpJob& job) {
        const std::int32_t columns =
            job.frame.width < kFlowStripColumns ? job.frame.width : kFlowStripColumns;
        const std::size_t strip = static_cast<std::size_t>(columns) * job.frame.height;
        const std::size_t uSize = flowReadsInPlace(job.u) ? 0 : strip;
        const std::size_t vSize = flowReadsInPlace(job.v) ? 0 : strip;
        if (uSize + vSize > 0) {
            buffer = acquireBuffer<double>(uSize + vSize);
            if (buffer == nullptr) return false;
            u = uSize > 0 ? buffer : nullptr;
            v = vSize > 0 ? buffer + uSize : nullptr;
        }
        return window.open();
    }

    void close() {
        window.close();
        releaseBuffer(buffer);
        buffer = u = v = nullptr;
    }
};

// Output column x, column k of its strip; false when the window could not
// grow.
bool warpColumn(const WarpJob& job, const WarpPath& path, ColumnWorker& worker, std::int32_t x, std::int32_t k) {
    const std::int32_t W = job.frame.width, H = job.frame.height, C = job.frame.channels;
    const std::int64_t stripColumn = static_cast<std::int64_t>(k) * H;
    ColumnTarget out{job.result.data + x * job.result.columnStride, job.result.channelStride};
    if (job.gradientX.data != nullptr) {
        out.gradientX = job.gradientX.data + x * job.gradientX.columnStride;
        out.gradientY = job.gradientY.data + x * job.gradientY.columnStride;
    }
    ColumnInputs in;
    in.u = worker.u == nullptr ? flowColumn(job.u, x) : worker.u + stripColumn;
    in.v = worker.v == nullptr ? flowColumn(job.v, x) : worker.v + stripColumn;
    const ColumnReach reach = fallbackColumn(job.fallback, x, in.u, in.v, W, H, out, path.outsideRows,
                                               job.outside);
    if (reach.last < reach.first) return true;  // every row took A
    if (!worker.window.cover(reach.first, reach.last)) return false;
    in.frame = worker.window.frame();
    in.frameColumnMask = worker.window.frameMask();
    in.frameChannelStride = worker.window.frameChannelStride();
    in.dx = worker.window.dx();
    in.dy = worker.window.dy();
    in.dxy = worker.window.dxy();
    in.derivativeColumnMask = worker.window.mask();
    in.derivativeChannelStride = worker.window.channelStride();
    in.width = W;
    in.height = H;
    in.channels = C;
    in.result = out.data;
    in.resultChannelStride = out.channelStride;
    in.gradientX = out.gradientX;
    in.gradientY = out.gradientY;
    path.sampleColumn(in, x);
    return true;
}

// Columns x ... x + count - 1 (at most kFlowStripColumns); the first not
// warped, x + count when all were.
std::int32_t warpStrip(const WarpJob& job, const WarpPath& path, ColumnWorker& worker, std::int32_t x,
                       std::int32_t count) {
    if (worker.u != nullptr) convertFlowStrip(job.u, x, count, worker.u);
    if (worker.v != nullptr) convertFlowStrip(job.v, x, count, worker.v);
    for (std::int32_t k = 0; k < count; ++k) {
        if (!warpColumn(job, path, worker, x + k, k)) return x + k;
    }
    return x + count;
}

struct ColumnRoute {
    using Worker = ColumnWorker;
    using Whole = SharedWholeImages;

    static std::int32_t lineCount(const WarpJob& job) { return job.frame.width; }

    static void prepare(Worker& worker, const WarpJob& job, const WarpPath& path, Whole& whole) {
        worker.window.configure(path, job.frame);
        worker.window.shareWholeFrom(&whole);
        if (job.dx != nullptr) worker.window.useWhole(job.dx, job.dy, job.dxy);
    }

    // Columns lines.first ... lines.end - 1; the first not warped.
    static std::int32_t warpLines(const WarpJob& job, const WarpPath& path, Worker& worker,
                                  const LineRange& columns) {
        // 64-bit: the step past the last strip may pass 2^31 - 1.
        for (std::int64_t x = columns.first; x < columns.end; x += kFlowStripColumns) {
            const std::int64_t rest = columns.end - x;
            const std::int32_t count =
                static_cast<std::int32_t>(rest < kFlowStripColumns ? rest : kFlowStripColumns);
            const std::int32_t stopped =
                warpStrip(job, path, worker, static_cast<std::int32_t>(x), count);
            if (stopped < x + count) return stopped;
        }
        return columns.end;
    }
};

// ---------------------------------------------------------------------------
// The row route: interleaved results (a record, a cv::Mat, a C-order array).

// What one thread of the row route works with besides its window: a row of
// U and of V pixel by pixel, converted unless they lie so.
struct RowWorker {
    RowWindow window;
    double* buffer = nullptr;
    double* u = nullptr;  // a row's displacements, pixel by pixel
    double* v = nullptr;

    bool open(const WarpJob& job) {
        if (!flowRowsInPlace(job.u, job.v)) {
            const std::size_t row = static_cast<std::size_t>(job.frame.width);
            buffer = acquireBuffer<double>(2 * row);
            if (buffer == nullptr) return false;
            u = buffer;
            v = buffer + row;
        }
        return window.open();
    }

    void close() {
        window.close();
        releaseBuffer(buffer);
        buffer = u = v = nullptr;
    }
};

// Output row y; false when the window could not grow.
bool warpRow(const WarpJob& job, const WarpPath& path, RowWorker& worker, std::int32_t y) {
    const std::int32_t W = job.frame.width, H = job.frame.height;
    RowInputs in;
    if (worker.u != nullptr) {
        convertFlowRow(job.u, y, worker.u);
        convertFlowRow(job.v, y, worker.v);
        in.u = worker.u;
        in.v = worker.v;
    } else {
        in.u = flowRow(job.u, y);
        in.v = flowRow(job.v, y);
    }
    RowTarget out{resultRow(job.result, y)};
    if (job.gradientX.data != nullptr) {
        out.gradientX = resultRow(job.gradientX, y);
        out.gradientY = resultRow(job.gradientY, y);
    }
    const RowReach reach = fallbackRow(job.fallback, y, in.u, in.v, W, H, out,
                                       path.rows.outsideRow, job.outside);
    if (reach.last < reach.first) return true;  // every pixel took A
    if (!worker.window.cover(reach.first, reach.last)) return false;
    in.frame = worker.window.frame();
    in.dx = worker.window.dx();
    in.dy = worker.window.dy();
    in.dxy = worker.window.dxy();
    in.rowMask = worker.window.mask();
    in.rowLength = worker.window.rowLength();
    in.width = W;
    in.height = H;
    in.channels = job.frame.channels;
    in.result = out.data;
    in.gradientX = out.gradientX;
    in.gradientY = out.gradientY;
    path.rows.sampleRow(in, y, 0, W);
    return true;
}

struct RowRoute {
    using Worker = RowWorker;
    using Whole = SharedWholeRows;

    static std::int32_t lineCount(const WarpJob& job) { return job.frame.height; }

    static void prepare(Worker& worker, const WarpJob& job, const WarpPath& path, Whole& whole) {
        worker.window.configure(path, job.frame);
        worker.window.shareWholeFrom(&whole);
        if (job.dx != nullptr) {
            worker.window.useWhole(
                WholeRows{static_cast<const double*>(job.frame.data), job.dx, job.dy, job.dxy},
                job.frame.rowStride);
        }
    }

    // Rows lines.first ... lines.end - 1; the first not warped.
    static std::int32_t warpLines(const WarpJob& job, const WarpPath& path, Worker& worker,
                                  const LineRange& rows) {
        for (std::int32_t y = rows.first; y < rows.end; ++y) {
            if (!warpRow(job, path, worker, y)) return y;
        }
        return rows.end;
    }
};

// ---------------------------------------------------------------------------
// The one driver over a route.

// What a call's threads share.
template <typename Route>
struct Team {
    const WarpJob* job;
    const WarpPath* path;
    TaskQueue tasks;
    typename Route::Worker* workers;
    std::atomic<int> nextWorker{0};
    // Whole derivative images, made once when a window must grow to the
    // whole frame.
    typename Route::Whole whole;

    Team(const WarpJob& j, const WarpPath& p, const WarpPlan& plan, std::int32_t lines)
        : job(&j), path(&p), tasks(plan, lines) {}
};

// A thread's part: tasks in turn until none are left. A thread whose window
// cannot grow releases what it holds, hands the rest of its task back to the
// others and stops.
template <typename Route>
void warpTasks(void* context) {
    Team<Route>& team = *static_cast<Team<Route>*>(context);
    typename Route::Worker& worker = team.workers[team.nextWorker.fetch_add(1)];
    LineRange lines;
    while (team.tasks.claim(lines)) {
        const std::int32_t stopped = Route::warpLines(*team.job, *team.path, worker, lines);
        if (stopped < lines.end) {
            worker.close();
            team.tasks.handBack({stopped, lines.end});
            return;
        }
    }
}

// Every worker's tools are acquired before any thread starts, as many as
// memory allows up to the plan's threads: short of it, the call runs on
// fewer. What threads handed back is then warped by the calling thread
// alone, once every other has stopped and released its window; the call
// fails only when that last one cannot go on either, or not even one
// worker's tools could be had.
template <typename Route>
bool runRoute(const WarpJob& job, const WarpPath& path, int threads, std::int32_t taskLines) {
    using Worker = typename Route::Worker;
    const std::int32_t lines = Route::lineCount(job);
    const WarpPlan plan = planWarp(lines, threads, taskLines);
    Team<Route> team(job, path, plan, lines);
    Worker workers[kMaxThreads];
    team.workers = workers;
    int opened = 0;
    while (opened < plan.threads) {
        Route::prepare(workers[opened], job, path, team.whole);
        if (!workers[opened].open(job)) {
            workers[opened].close();
            break;
        }
        ++opened;
    }
    if (opened > 0) runOnThreads(opened, &warpTasks<Route>, &team);
    for (int i = 0; i < opened; ++i) workers[i].close();
    if (opened > 0 && !team.tasks.finished()) {
        // A fresh worker: the old one may point into the whole images.
        team.whole.release();
        workers[0] = Worker{};
        Route::prepare(workers[0], job, path, team.whole);
        team.nextWorker.store(0);
        if (workers[0].open(job)) warpTasks<Route>(&team);
        workers[0].close();
    }
    team.whole.release();
    return opened > 0 && team.tasks.finished();
}

}  // namespace

WarpStatus runWarp(const WarpJob& job, const WarpOptions& options) noexcept {
    const WarpStatus checked = checkWarpJob(job, options);
    if (!checked.ok()) return checked;
    const std::int32_t W = job.frame.width, H = job.frame.height, C = job.frame.channels;
    // Without elements there is nothing to write, and no flow sample to read.
    if (W == 0 || H == 0 || C == 0) return WarpStatus::done();
    const WarpPath& path = options.path != nullptr ? *options.path : dispatchedPath();
    const bool done = resultTakesRows(job.result, W, C)
                          ? runRoute<RowRoute>(job, path, options.threads, options.taskLines)
                          : runRoute<ColumnRoute>(job, path, options.threads, options.taskLines);
    return done ? WarpStatus::done() : WarpStatus::outOfMemory();
}

}  // namespace velmora

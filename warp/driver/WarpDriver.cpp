#include "warp/driver/WarpDriver.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "warp/driver/DerivativeWindow.h"
#include "warp/driver/WarpJobCheck.h"
#include "warp/driver/RowWindow.h"
#include "warp/driver/SampleBuffers.h"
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
struct Worker {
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

struct Shared {
    const WarpJob* job;
    const WarpPath* path;
    std::int32_t width, height, channels;
    WarpPlan plan;
    Worker* workers;
    std::atomic<std::int32_t> nextWorker{0};
    std::atomic<std::int32_t> nextTask{0};
    std::atomic<bool> failed{false};
    // Whole derivative images, made once when a window must grow to the
    // whole frame.
    SharedWholeImages whole;
};

// Output column x, column k of its strip; false when the window could not
// grow.
bool warpColumn(const Shared& shared, Worker& worker, std::int32_t x, std::int32_t k) {
    const WarpJob& job = *shared.job;
    const std::int32_t W = shared.width, H = shared.height, C = shared.channels;
    const std::int64_t stripColumn = static_cast<std::int64_t>(k) * H;
    ColumnTarget out{job.result.data + x * job.result.columnStride, job.result.channelStride};
    if (job.gradientX.data != nullptr) {
        out.gradientX = job.gradientX.data + x * job.gradientX.columnStride;
        out.gradientY = job.gradientY.data + x * job.gradientY.columnStride;
    }
    ColumnInputs in;
    in.u = worker.u == nullptr ? flowColumn(job.u, x) : worker.u + stripColumn;
    in.v = worker.v == nullptr ? flowColumn(job.v, x) : worker.v + stripColumn;
    const ColumnReach reach = fallbackColumn(job.fallback, x, in.u, in.v, W, H, out, shared.path->outsideRows,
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
    shared.path->sampleColumn(in, x);
    return true;
}

// Columns x ... x + count - 1 (at most kFlowStripColumns).
bool warpStrip(const Shared& shared, Worker& worker, std::int32_t x, std::int32_t count) {
    const WarpJob& job = *shared.job;
    if (worker.u != nullptr) convertFlowStrip(job.u, x, count, worker.u);
    if (worker.v != nullptr) convertFlowStrip(job.v, x, count, worker.v);
    for (std::int32_t k = 0; k < count; ++k) {
        if (!warpColumn(shared, worker, x + k, k)) return false;
    }
    return true;
}

void warpTasks(void* context) {
    Shared& shared = *static_cast<Shared*>(context);
    Worker& worker = shared.workers[shared.nextWorker.fetch_add(1)];
    for (;;) {
        if (shared.failed.load(std::memory_order_relaxed)) return;
        const std::int32_t task = shared.nextTask.fetch_add(1);
        if (task >= shared.plan.taskCount) return;
        const LineRange columns = taskLines(shared.plan, task, shared.width);
        // 64-bit: the step past the last strip may pass 2^31 - 1.
        for (std::int64_t x = columns.first; x < columns.end; x += kFlowStripColumns) {
            const std::int64_t rest = columns.end - x;
            const std::int32_t count =
                static_cast<std::int32_t>(rest < kFlowStripColumns ? rest : kFlowStripColumns);
            if (!warpStrip(shared, worker, static_cast<std::int32_t>(x), count)) {
                shared.failed.store(true);
                return;
            }
        }
    }
}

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

struct RowShared {
    const WarpJob* job;
    const WarpPath* path;
    WarpPlan plan;
    RowWorker* workers;
    std::atomic<std::int32_t> nextWorker{0};
    std::atomic<std::int32_t> nextTask{0};
    std::atomic<bool> failed{false};
    SharedWholeRows whole;
};

// Output row y; false when the window could not grow.
bool warpRow(const RowShared& shared, RowWorker& worker, std::int32_t y) {
    const WarpJob& job = *shared.job;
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
    const RowReach reach = fallbackRow(job.fallback, y, in.u, in.v, 1, W, H, out,
                                       shared.path->rows.outsideRow, job.outside);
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
    shared.path->rows.sampleRow(in, y, 0, W);
    return true;
}

void warpRowTasks(void* context) {
    RowShared& shared = *static_cast<RowShared*>(context);
    RowWorker& worker = shared.workers[shared.nextWorker.fetch_add(1)];
    for (;;) {
        if (shared.failed.load(std::memory_order_relaxed)) return;
        const std::int32_t task = shared.nextTask.fetch_add(1);
        if (task >= shared.plan.taskCount) return;
        const LineRange rows = taskLines(shared.plan, task, shared.job->frame.height);
        for (std::int32_t y = rows.first; y < rows.end; ++y) {
            if (!warpRow(shared, worker, y)) {
                shared.failed.store(true);
                return;
            }
        }
    }
}

bool runRowWarp(const WarpJob& job, const WarpPath& path, int threads, std::int32_t taskRows) {
    RowShared shared;
    shared.job = &job;
    shared.path = &path;
    shared.plan = planWarp(job.frame.height, threads, taskRows);
    RowWorker workers[kMaxThreads];
    shared.workers = workers;
    const int opened = shared.plan.threads;  // capped by the plan
    bool ready = true;
    for (int i = 0; i < opened && ready; ++i) {
        workers[i].window.configure(path, job.frame);
        workers[i].window.shareWholeFrom(&shared.whole);
        if (job.dx != nullptr) {
            workers[i].window.useWhole(
                WholeRows{static_cast<const double*>(job.frame.data), job.dx, job.dy, job.dxy},
                job.frame.rowStride);
        }
        ready = workers[i].open(job);
    }
    if (ready) {
        const ThreadPhase warp{&warpRowTasks, &shared};
        runPhasesOnThreads(opened, &warp, 1);
    }
    for (int i = 0; i < opened; ++i) workers[i].close();
    shared.whole.release();
    return ready && !shared.failed.load();
}

}  // namespace

WarpStatus runWarp(const WarpJob& job, const WarpOptions& options) noexcept {
    const WarpStatus checked = checkWarpJob(job, options);
    if (!checked.ok()) return checked;
    const std::int32_t W = job.frame.width, H = job.frame.height, C = job.frame.channels;
    // Without elements there is nothing to write, and no flow sample to read.
    if (W == 0 || H == 0 || C == 0) return WarpStatus::done();
    const WarpPath& path = options.path != nullptr ? *options.path : dispatchedPath();
    // More threads than CPUs only take turns.
    const int usable = usableCpuCount();
    const int threads = options.threads < 1 ? 1 : (options.threads < usable ? options.threads : usable);
    if (resultTakesRows(job.result, W, C)) {
        return runRowWarp(job, path, threads, options.taskLines) ? WarpStatus::done()
                                                                  : WarpStatus::outOfMemory();
    }

    // The threads' tools, all acquired before any thread starts.
    Shared shared;
    shared.job = &job;
    shared.path = &path;
    shared.width = W;
    shared.height = H;
    shared.channels = C;
    shared.plan = planWarp(W, threads, options.taskLines);
    Worker workers[kMaxThreads];
    shared.workers = workers;
    const int opened = shared.plan.threads;
    bool ready = true;
    for (int i = 0; i < opened && ready; ++i) {
        workers[i].window.configure(path, job.frame);
        workers[i].window.shareWholeFrom(&shared.whole);
        if (job.dx != nullptr) workers[i].window.useWhole(job.dx, job.dy, job.dxy);
        ready = workers[i].open(job);
    }

    if (ready) {
        const ThreadPhase warp{&warpTasks, &shared};
        runPhasesOnThreads(opened, &warp, 1);
    }
    for (int i = 0; i < opened; ++i) workers[i].close();
    shared.whole.release();
    return ready && !shared.failed.load() ? WarpStatus::done() : WarpStatus::outOfMemory();
}

}  // namespace velmora

/*
 * Warps a frame column by column on threads that pull their work from shared atomic counters.
 * runWarp brings B into planar doubles, plans the tasks, opens one Worker per thread and runs
 * warpTasks, where a thread claims a Worker once and then tasks until none remain. For a column,
 * warpColumn takes the flow, learns from fallbackColumn which frame columns are needed, has the
 * window cover them and calls the path's kernel. The shared state lives on runWarp's stack, which
 * holds because runOnThreads returns only after its threads have finished.
 */
#include "warp/WarpDriver.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "warp/DerivativeWindow.h"
#include "warp/FrameConversion.h"
#include "warp/SampleBuffers.h"
#include "warp/ViewColumns.h"
#include "warp/WarpPlan.h"
#include "warp/WarpThreads.h"

namespace velmora {
namespace {

// What one thread works with besides its window: a column of U and of V
// when they are not doubles down their columns, and a staged result column
// when the result's columns are not contiguous.
struct Worker {
    DerivativeWindow window;
    double* buffer = nullptr;
    double* u = nullptr;
    double* v = nullptr;
    double* staged = nullptr;

    // One buffer is cut into u, v and staged, in that order. A part that is used in place has size
    // 0, so its pointer can equal the next one's: a non-null pointer does not prove that a column
    // is there.
    bool open(const WarpJob& job) {
        const std::size_t H = static_cast<std::size_t>(job.frame.height);
        const std::size_t uSize = flowReadsInPlace(job.u) ? 0 : H;
        const std::size_t vSize = flowReadsInPlace(job.v) ? 0 : H;
        const std::size_t stagedSize =
            resultWritesInPlace(job.result) ? 0 : H * static_cast<std::size_t>(job.frame.channels);
        if (uSize + vSize + stagedSize > 0) {
            buffer = acquireBuffer<double>(uSize + vSize + stagedSize);
            if (buffer == nullptr) return false;
            u = buffer;
            v = u + uSize;
            staged = v + vSize;
        }
        return window.open();
    }

    // runWarp also calls this on workers whose open failed or was never reached, so it has to work
    // with nothing acquired.
    void close() {
        window.close();
        releaseBuffer(buffer);
        buffer = u = v = staged = nullptr;
    }
};

struct Shared {
    const WarpJob* job;
    const WarpPath* path;
    const double* frame;  // B, planar doubles
    std::int32_t width, height, channels;
    WarpPlan plan;
    Worker* workers;
    // A claim is the value before the increment, so no two threads get the same worker or the same
    // task.
    std::atomic<std::int32_t> nextWorker{0};
    std::atomic<std::int32_t> nextTask{0};
    std::atomic<bool> failed{false};
};

// Output column x; false when the window could not grow.
bool warpColumn(const Shared& shared, Worker& worker, std::int32_t x) {
    const WarpJob& job = *shared.job;
    const std::int32_t W = shared.width, H = shared.height;
    const bool inPlace = resultWritesInPlace(job.result);
    const ColumnTarget out = inPlace ? ColumnTarget{job.result.data + x * job.result.columnStride,
                                                    job.result.channelStride}
                                     : ColumnTarget{worker.staged, H};
    ColumnInputs in;
    in.u = flowColumn(job.u, x, worker.u);
    in.v = flowColumn(job.v, x, worker.v);
    const ColumnReach reach = fallbackColumn(job.fallback, x, in.u, in.v, W, H, out);
    // An empty range (last < first) means that no frame column is needed, so neither the window
    // nor the kernel runs.
    if (reach.last >= reach.first) {
        // Covering may replace the window's buffer and change its mask and stride, so these are
        // read only afterwards.
        if (!worker.window.cover(reach.first, reach.last)) return false;
        in.frame = shared.frame;
        in.frameChannelStride = static_cast<std::int64_t>(W) * H;
        in.dx = worker.window.dx();
        in.dy = worker.window.dy();
        in.dxy = worker.window.dxy();
        in.derivativeColumnMask = worker.window.mask();
        in.derivativeChannelStride = worker.window.channelStride();
        in.width = W;
        in.height = H;
        in.channels = shared.channels;
        in.result = out.data;
        in.resultChannelStride = out.channelStride;
        shared.path->sampleColumn(in, x);
    }
    // Needed after an empty range too, since fallbackColumn was given the staged column as its
    // target.
    if (!inPlace) storeColumn(job.result, x, worker.staged, H, shared.channels);
    return true;
}

void warpTasks(void* context) {
    Shared& shared = *static_cast<Shared*>(context);
    // The index stays inside the array because runWarp starts this function at most once per
    // opened worker.
    Worker& worker = shared.workers[shared.nextWorker.fetch_add(1)];
    for (;;) {
        // Relaxed is enough here: the flag only ends the work early, and a late look costs no more
        // than another task.
        if (shared.failed.load(std::memory_order_relaxed)) return;
        const std::int32_t task = shared.nextTask.fetch_add(1);
        // Each thread's last claim lies past the end: five tasks finished by two threads leave the
        // counter at 7.
        if (task >= shared.plan.taskCount) return;
        const ColumnRange columns = taskColumns(shared.plan, task, shared.width);
        for (std::int32_t x = columns.first; x < columns.end; ++x) {
            if (!warpColumn(shared, worker, x)) {
                shared.failed.store(true);
                return;
            }
        }
    }
}

struct Conversion {
    const SampleView* view;
    double* frame;
    std::int32_t stripCount;
    std::atomic<std::int32_t> nextStrip{0};
};

void convertStrips(void* context) {
    Conversion& conversion = *static_cast<Conversion*>(context);
    for (;;) {
        const std::int32_t strip = conversion.nextStrip.fetch_add(1);
        if (strip >= conversion.stripCount) return;
        convertColumnStrip(*conversion.view, conversion.frame, strip);
    }
}

}  // namespace

bool runWarp(const WarpJob& job, const WarpOptions& options) noexcept {
    const std::int32_t W = job.frame.width, H = job.frame.height, C = job.frame.channels;
    // Without elements there is nothing to write, and no flow sample to read.
    if (W <= 0 || H <= 0 || C <= 0) return true;
    const WarpPath& path = options.path != nullptr ? *options.path : dispatchedPath();
    const int threads = options.threads > 1 ? options.threads : 1;

    // B in the layout the kernels read.
    double* converted = nullptr;
    const double* frame = static_cast<const double*>(job.frame.data);
    if (!isPlanarDoubles(job.frame)) {
        converted = acquireBuffer<double>(static_cast<std::size_t>(W) * H * C);
        if (converted == nullptr) return false;
        Conversion conversion;
        conversion.view = &job.frame;
        conversion.frame = converted;
        conversion.stripCount = columnStripCount(job.frame);
        const int convertThreads = threads < conversion.stripCount ? threads : conversion.stripCount;
        runOnThreads(convertThreads, &convertStrips, &conversion);
        frame = converted;
    }

    // The threads' tools, all acquired before any thread starts.
    Shared shared;
    shared.job = &job;
    shared.path = &path;
    shared.frame = frame;
    shared.width = W;
    shared.height = H;
    shared.channels = C;
    shared.plan = planWarp(W, threads, options.taskColumns);
    Worker workers[kMaxThreads];
    shared.workers = workers;
    // The plan's thread count is capped at the size of the workers array, and the same number goes
    // to runOnThreads.
    const int opened = shared.plan.threads < kMaxThreads ? shared.plan.threads : kMaxThreads;
    bool ready = true;
    for (int i = 0; i < opened && ready; ++i) {
        workers[i].window.configure(path, frame, W, H, C);
        // Comes before open, which then makes no ring of its own. Only dx is tested, so the three
        // images must be given together.
        if (job.dx != nullptr) workers[i].window.useWhole(job.dx, job.dy, job.dxy);
        ready = workers[i].open(job);
    }

    // Warp, then release everything.
    if (ready) runOnThreads(opened, &warpTasks, &shared);
    for (int i = 0; i < opened; ++i) workers[i].close();
    releaseBuffer(converted);
    // The threads have been joined by now, so a failure stored by any of them is seen here.
    return ready && !shared.failed.load();
}

}  // namespace velmora

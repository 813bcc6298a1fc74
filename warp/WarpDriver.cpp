#include "warp/WarpDriver.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "warp/FrameConversion.h"
#include "warp/SampleBuffers.h"
#include "warp/WarpThreads.h"

namespace velmora {
namespace {

// Rows of a band: the result is staged a band at a time, and written to a
// column-major result eight rows -- one cache line of doubles -- per column.
constexpr std::int32_t kBandRows = 8;
// Rows a thread claims at once when several share the work.
constexpr std::int32_t kTaskRows = 32;
// A window's first size; a power of two, as its slots are row & (rows - 1).
constexpr std::int32_t kFirstWindowRows = 8;

// How many columns ahead the column-major walks ask for their next cache
// lines: each column of a band is a line of its own, a page apart from its
// neighbours, where the hardware's own prefetching does not reach.
constexpr std::int64_t kPrefetchColumns = 8;

inline void prefetchForRead(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address, 0);
#else
    (void)address;
#endif
}

inline void prefetchForWrite(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address, 1);
#else
    (void)address;
#endif
}

bool isInterleavedDoubles(const SampleView& view) {
    return view.elementClass == ElementClass::Double && view.channelStride == 1 &&
           view.columnStride == view.channels &&
           view.rowStride == static_cast<std::int64_t>(view.width) * view.channels;
}

// Rows by which the bands are shifted so that, in a column-major result whose
// columns all start at the same place in a cache line, each band's piece of
// a column fills whole lines: a host's allocator often puts an array a few
// doubles past a line's start, and a piece written in two halves at two
// times costs each line twice. Row y then lies in band (y + shift) / 8.
std::int32_t resultRowShift(const ResultView& view, std::int32_t height) {
    constexpr std::uintptr_t kLineDoubles = 64 / sizeof(double);
    static_assert(kBandRows % kLineDoubles == 0, "bands of whole lines");
    const bool columnsAligned = view.rowStride == 1 && view.columnStride % kLineDoubles == 0 &&
                                view.channelStride % kLineDoubles == 0;
    if (!columnsAligned || height <= 0) return 0;
    const std::uintptr_t phase =
        (reinterpret_cast<std::uintptr_t>(view.data) / sizeof(double)) % kLineDoubles;
    return static_cast<std::int32_t>(phase);
}

bool isInterleavedResult(const ResultView& view, std::int32_t width, std::int32_t channels) {
    return view.channelStride == 1 && view.columnStride == channels &&
           view.rowStride == static_cast<std::int64_t>(width) * channels;
}

// A displacement view the sampler can read in place: doubles whose rows lie
// one after the other (an image record's layout).
bool readsInPlace(const SampleView& view) {
    return view.elementClass == ElementClass::Double && view.columnStride > 0 &&
           view.rowStride == view.width * view.columnStride;
}

// The derivative rows of B a thread has made: row r of Dx, Dy and Dxy in
// slot r & mask. A window of the whole image (rows = height, mask -1) makes
// each row once; a smaller one remakes the rows it lost.
class DerivativeWindow {
public:
    void configure(const WarpPath& path, const double* frame, std::int32_t width,
                   std::int32_t height, std::int32_t channels) {
        path_ = &path;
        frame_ = frame;
        width_ = width;
        height_ = height;
        channels_ = channels;
        rowLength_ = width * channels;
    }

    // Derivative images the caller made: whole, nothing to make.
    void useWhole(const double* dx, const double* dy, const double* dxy) {
        external_ = true;
        dx_ = const_cast<double*>(dx);
        dy_ = const_cast<double*>(dy);
        dxy_ = const_cast<double*>(dxy);
        rows_ = height_;
        mask_ = -1;
    }

    bool open() {
        if (external_) return true;
        return resize(kFirstWindowRows < height_ ? kFirstWindowRows : height_);
    }

    void close() {
        if (!external_) {
            releaseBuffer(dx_);
            releaseBuffer(dxRow_);
            dx_ = dy_ = dxy_ = nullptr;
            dxRow_ = completeRow_ = nullptr;
            rows_ = 0;
        }
    }

    // Makes Dx, Dy and Dxy of rows first ... last available at once; false
    // when the window had to grow and could not.
    bool cover(std::int32_t first, std::int32_t last) {
        if (external_) return true;
        // Dxy of those rows reads Dx one row further each way.
        const std::int32_t needed = last - first + 3;
        if (needed > rows_ && rows_ < height_) {
            std::int32_t rows = rows_ * 2;
            while (rows < needed && rows < height_) rows *= 2;
            if (!resize(rows < height_ ? rows : height_)) return false;
        }
        for (std::int32_t r = first; r <= last; ++r) provide(r);
        return true;
    }

    const double* dx() const { return dx_; }
    const double* dy() const { return dy_; }
    const double* dxy() const { return dxy_; }
    std::int32_t mask() const { return mask_; }
    std::int32_t elements() const { return rows_ * rowLength_; }

private:
    bool resize(std::int32_t rows) {
        close();
        // Dx, Dy and Dxy in one buffer, the two row tags in another.
        const std::size_t count = static_cast<std::size_t>(rows) * rowLength_;
        dx_ = acquireBuffer<double>(3 * count);
        dxRow_ = acquireBuffer<std::int32_t>(2 * static_cast<std::size_t>(rows));
        rows_ = rows;
        if (dx_ == nullptr || dxRow_ == nullptr) {
            close();
            return false;
        }
        dy_ = dx_ + count;
        dxy_ = dy_ + count;
        completeRow_ = dxRow_ + rows;
        mask_ = rows == height_ ? -1 : rows - 1;
        for (std::int32_t slot = 0; slot < rows; ++slot) dxRow_[slot] = completeRow_[slot] = -1;
        return true;
    }

    std::int32_t clampRow(std::int32_t row) const {
        return row < 0 ? 0 : (row > height_ - 1 ? height_ - 1 : row);
    }

    void provide(std::int32_t r) {
        const std::int32_t slot = r & mask_;
        if (completeRow_[slot] == r) return;
        provideDx(clampRow(r - 1));
        provideDx(r);
        provideDx(clampRow(r + 1));
        const std::int64_t offset = static_cast<std::int64_t>(slot) * rowLength_;
        path_->derivativeColumnRow(frame_, -1, rowLength_, height_, r, dy_ + offset,
                                   kCentralDifference);
        path_->derivativeColumnRow(dx_, mask_, rowLength_, height_, r, dxy_ + offset,
                                   kCentralDifference);
        completeRow_[slot] = r;
    }

    void provideDx(std::int32_t r) {
        const std::int32_t slot = r & mask_;
        if (dxRow_[slot] == r) return;
        path_->derivativeRow(frame_ + static_cast<std::int64_t>(r) * rowLength_,
                             dx_ + static_cast<std::int64_t>(slot) * rowLength_, width_,
                             channels_, kCentralDifference);
        dxRow_[slot] = r;
        completeRow_[slot] = -1;
    }

    const WarpPath* path_ = nullptr;
    const double* frame_ = nullptr;
    std::int32_t width_ = 0, height_ = 0, channels_ = 0, rowLength_ = 0;
    bool external_ = false;
    double* dx_ = nullptr;
    double* dy_ = nullptr;
    double* dxy_ = nullptr;
    std::int32_t* dxRow_ = nullptr;
    std::int32_t* completeRow_ = nullptr;
    std::int32_t rows_ = 0;
    std::int32_t mask_ = -1;
};

// What one thread works with.
struct Worker {
    DerivativeWindow window;
    double* u = nullptr;     // kBandRows rows of U's channel 0
    double* v = nullptr;
    double* band = nullptr;  // kBandRows result rows, interleaved

    bool open(const WarpJob& job, bool stagesResult) {
        const std::size_t pixels = static_cast<std::size_t>(kBandRows) * job.frame.width;
        if (!readsInPlace(job.u) && (u = acquireBuffer<double>(pixels)) == nullptr) return false;
        if (!readsInPlace(job.v) && (v = acquireBuffer<double>(pixels)) == nullptr) return false;
        // Zeroed once, so that no lane the sampler blends ever reads an
        // undefined value.
        if (stagesResult) {
            band = new (std::nothrow) double[pixels * job.frame.channels]();
            if (band == nullptr) return false;
        }
        return window.open();
    }

    void close() {
        window.close();
        releaseBuffer(u);
        releaseBuffer(v);
        releaseBuffer(band);
        u = v = band = nullptr;
    }
};

struct Shared {
    const WarpJob* job;
    const WarpPath* path;
    const double* frame;  // B, interleaved doubles
    std::int32_t width, height, channels;
    bool stagesResult;    // the result is not interleaved: bands are staged
    std::int32_t taskRows, taskCount;
    std::int32_t rowShift;  // 0 ... kBandRows - 1: see resultRowShift
    Worker* workers;
    std::atomic<std::int32_t> nextWorker{0};
    std::atomic<std::int32_t> nextTask{0};
    std::atomic<bool> failed{false};
};

// Channel 0 of rows first ... first + rows - 1 of a displacement view, one
// double per pixel.
template <typename S>
void loadFlowRows(const SampleView& view, std::int32_t first, std::int32_t rows, double* out) {
    const S* data = static_cast<const S*>(view.data);
    const std::int32_t width = view.width;
    if (view.rowStride < view.columnStride) {  // column-major: down each column
        for (std::int32_t x = 0; x < width; ++x) {
            const S* column = data + x * view.columnStride + first * view.rowStride;
            if (x + kPrefetchColumns < width) {
                prefetchForRead(column + kPrefetchColumns * view.columnStride);
            }
            for (std::int32_t r = 0; r < rows; ++r) {
                out[static_cast<std::int64_t>(r) * width + x] =
                    sampleValue(column[r * view.rowStride], view.divideIntegers);
            }
        }
        return;
    }
    for (std::int32_t r = 0; r < rows; ++r) {
        const S* row = data + (first + r) * view.rowStride;
        for (std::int32_t x = 0; x < width; ++x) {
            out[static_cast<std::int64_t>(r) * width + x] =
                sampleValue(row[x * view.columnStride], view.divideIntegers);
        }
    }
}

// Displacements a thread's sampler reads: rows first ... of channel 0, with
// their stride in doubles per pixel.
struct FlowRows {
    const double* data;
    std::int32_t stride;
};

FlowRows flowRows(const SampleView& view, std::int32_t first, std::int32_t rows, double* buffer) {
    if (readsInPlace(view)) {
        return {static_cast<const double*>(view.data) + first * view.rowStride,
                static_cast<std::int32_t>(view.columnStride)};
    }
    withElementType(view.elementClass,
                    [&](auto tag) { loadFlowRows<decltype(tag)>(view, first, rows, buffer); });
    return {buffer, 1};
}

// For output row y: puts A's pixel into the result row wherever the moved
// position leaves B, and finds the rows of B the other pixels' cells use.
// The tests are the sampler's own, on the same doubles.
template <typename S>
void fallbackRow(const Shared& shared, std::int32_t y, const double* u, std::int32_t uStride,
                 const double* v, std::int32_t vStride, double* out, std::int32_t& firstRow,
                 std::int32_t& lastRow) {
    const SampleView& a = shared.job->fallback;
    const S* data = static_cast<const S*>(a.data);
    const std::int32_t W = shared.width, H = shared.height, C = shared.channels;
    const double lastColumn = W - 1, lastRowPosition = H - 1;
    for (std::int32_t x = 0; x < W; ++x) {
        const double X = x + u[static_cast<std::int64_t>(x) * uStride];
        const double Y = y + v[static_cast<std::int64_t>(x) * vStride];
        if (X < 0.0 || X > lastColumn || Y < 0.0 || Y > lastRowPosition) {
            const S* pixel = data + x * a.columnStride + y * a.rowStride;
            for (std::int32_t c = 0; c < C; ++c) {
                out[static_cast<std::int64_t>(x) * C + c] =
                    sampleValue(pixel[c * a.channelStride], a.divideIntegers);
            }
            continue;
        }
        const std::int32_t y0 = Y == Y ? static_cast<std::int32_t>(Y) : 0;
        const std::int32_t y1 = y0 + 1 < H ? y0 + 1 : H - 1;
        if (y0 < firstRow) firstRow = y0;
        if (y1 > lastRow) lastRow = y1;
    }
}

// Rows first ... first + rows - 1 of the staged band into a result of any
// layout; column-major results are written a column at a time.
void storeBand(const ResultView& result, const double* band, std::int32_t first,
               std::int32_t rows, std::int32_t width, std::int32_t channels) {
    const std::int64_t step = static_cast<std::int64_t>(width) * channels;
    for (std::int32_t x = 0; x < width; ++x) {
        double* column = result.data + x * result.columnStride + first * result.rowStride;
        const double* in = band + static_cast<std::int64_t>(x) * channels;
        for (std::int32_t c = 0; c < channels; ++c) {
            double* out = column + c * result.channelStride;
            if (x + kPrefetchColumns < width) {
                prefetchForWrite(out + kPrefetchColumns * result.columnStride);
            }
            for (std::int32_t r = 0; r < rows; ++r) out[r * result.rowStride] = in[r * step + c];
        }
    }
}

// Output rows first ... first + rows - 1 (at most kBandRows); false when the
// window could not grow.
bool warpBand(Shared& shared, Worker& worker, std::int32_t first, std::int32_t rows) {
    const WarpJob& job = *shared.job;
    const std::int32_t W = shared.width, C = shared.channels;
    const std::int64_t rowLength = static_cast<std::int64_t>(W) * C;
    const FlowRows u = flowRows(job.u, first, rows, worker.u);
    const FlowRows v = flowRows(job.v, first, rows, worker.v);
    double* band = shared.stagesResult ? worker.band : job.result.data + first * rowLength;

    SampleInputs in;
    in.frame = shared.frame;
    in.width = W;
    in.height = shared.height;
    in.channels = C;
    in.frameElements = static_cast<std::int32_t>(rowLength * shared.height);
    in.u = u.data;
    in.v = v.data;
    in.uStride = u.stride;
    in.vStride = v.stride;
    in.flowWidth = W;
    in.firstRow = first;
    in.result = band;
    for (std::int32_t y = first; y < first + rows; ++y) {
        const std::int64_t r = y - first;
        std::int32_t firstRow = shared.height, lastRow = -1;
        withElementType(job.fallback.elementClass, [&](auto tag) {
            fallbackRow<decltype(tag)>(shared, y, u.data + r * W * u.stride, u.stride,
                                       v.data + r * W * v.stride, v.stride, band + r * rowLength,
                                       firstRow, lastRow);
        });
        if (lastRow < 0) continue;  // every pixel took A
        if (!worker.window.cover(firstRow, lastRow)) return false;
        in.dx = worker.window.dx();
        in.dy = worker.window.dy();
        in.dxy = worker.window.dxy();
        in.derivativeRowMask = worker.window.mask();
        in.derivativeElements = worker.window.elements();
        shared.path->sampleRow(in, y);
    }
    if (shared.stagesResult) storeBand(job.result, band, first, rows, W, C);
    return true;
}

void warpTasks(void* context) {
    Shared& shared = *static_cast<Shared*>(context);
    Worker& worker = shared.workers[shared.nextWorker.fetch_add(1)];
    for (;;) {
        if (shared.failed.load(std::memory_order_relaxed)) return;
        const std::int32_t task = shared.nextTask.fetch_add(1);
        if (task >= shared.taskCount) return;
        // Tasks and bands begin where the result's columns begin a cache
        // line: shifted rows, row y at y + rowShift.
        const std::int32_t shift = shared.rowShift;
        const std::int64_t start = static_cast<std::int64_t>(task) * shared.taskRows - shift;
        const std::int32_t first = static_cast<std::int32_t>(start < 0 ? 0 : start);
        const std::int32_t end = static_cast<std::int32_t>(
            start + shared.taskRows < shared.height ? start + shared.taskRows : shared.height);
        for (std::int32_t y = first; y < end;) {
            const std::int32_t bandEnd = ((y + shift) / kBandRows + 1) * kBandRows - shift;
            const std::int32_t rows = (bandEnd < end ? bandEnd : end) - y;
            const bool done = warpBand(shared, worker, y, rows);
            y += rows;
            if (!done) {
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
    if (!isInterleavedDoubles(job.frame)) {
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

    Shared shared;
    shared.job = &job;
    shared.path = &path;
    shared.frame = frame;
    shared.width = W;
    shared.height = H;
    shared.channels = C;
    shared.stagesResult = !isInterleavedResult(job.result, W, C);
    shared.rowShift = resultRowShift(job.result, H);
    shared.taskRows = threads == 1 ? H + shared.rowShift : kTaskRows;
    shared.taskCount = (H + shared.rowShift + shared.taskRows - 1) / shared.taskRows;
    // At least two tasks a thread: on a small frame more threads only wait
    // for their slowest.
    const int threadsWorthIt = shared.taskCount / 2 > 1 ? shared.taskCount / 2 : 1;
    const int workerCount = threads < threadsWorthIt ? threads : threadsWorthIt;

    Worker workers[kMaxThreads];
    shared.workers = workers;
    const int opened = workerCount < kMaxThreads ? workerCount : kMaxThreads;
    bool ready = true;
    for (int i = 0; i < opened && ready; ++i) {
        workers[i].window.configure(path, frame, W, H, C);
        if (job.dx != nullptr) {
            workers[i].window.useWhole(job.dx, job.dy, job.dxy);
        }
        ready = workers[i].open(job, shared.stagesResult);
    }
    if (ready) runOnThreads(opened, &warpTasks, &shared);
    for (int i = 0; i < opened; ++i) workers[i].close();
    releaseBuffer(converted);
    return ready && !shared.failed.load();
}

}  // namespace velmora

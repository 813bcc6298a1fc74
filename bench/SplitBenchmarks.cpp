// Where one thread's warp spends its time, for each route and every path of
// the table: the whole warp (runWarp, the benchmark's time) and its parts,
// each run alone over the frame as the driver runs it, in the same
// iteration, so that a change in the machine's speed reaches them alike.
// Counters, in milliseconds per call:
//   outside      each line's displacements (converted where the driver
//                converts them), the inside test and A's pixels
//   derivatives  the window's derivative lines, covering each output line's
//                reach as in the warp
//   sampler      the sampler on cached data: each line sampled twice, the
//                second call timed
//   stores       every result element written once, in the route's order,
//                from a line kept in the cache
//   stalls       the whole warp less the four parts: what the parts lose to
//                each other's misses when they run interleaved, and the
//                driver's own steps
// The column route runs from column-major views into a column-major result
// (the module's route), the row route on interleaved records (warpFrame's).
// Before timing, the parts' passes are checked to give runWarp's result.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "warp/driver/DerivativeWindow.h"
#include "warp/driver/RowWindow.h"
#include "warp/driver/WarpDriver.h"
#include "warp/paths/WarpPaths.h"
#include "warp/views/ViewColumns.h"
#include "warp/views/ViewRows.h"

namespace velmora {
namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename Pass>
double timed(Pass&& pass) {
    const Clock::time_point start = Clock::now();
    pass();
    return millisecondsSince(start);
}

// The parts of one call, in milliseconds; negative: a window could not grow.
struct Parts {
    double outside = 0, derivatives = 0, sampler = 0, stores = 0;
};

// The column route, the driver's steps of warpColumn one by one.
class ColumnSplit {
public:
    ColumnSplit(const WarpPath& path, const WarpInputs& in)
        : path_(path),
          W_(in.b.width),
          H_(in.b.height),
          C_(in.b.channels),
          a_(columnMajorSamples(in.a)),
          b_(columnMajorSamples(in.b)),
          u_(columnMajorSamples(in.u)),
          v_(columnMajorSamples(in.v)),
          result_(b_.size()),
          line_(static_cast<std::size_t>(H_) * C_, 0.5) {
        job_.fallback = view(a_);
        job_.frame = view(b_);
        job_.u = view(u_);
        job_.v = view(v_);
        job_.result = columnMajorResult(result_.data(), H_, W_);
        for (std::int32_t x = 0; x < W_; ++x) reach_.push_back(outsideOf(x));
    }

    const WarpJob& job() const { return job_; }
    std::vector<double>& result() { return result_; }

    double outside() {
        return timed([&] {
            for (std::int32_t x = 0; x < W_; ++x) benchmark::DoNotOptimize(outsideOf(x));
        });
    }

    double derivatives() {
        DerivativeWindow window;
        bool covered = open(window);
        const double ms = timed([&] {
            for (std::int32_t x = 0; x < W_ && covered; ++x) {
                if (reach_[x].last >= reach_[x].first) {
                    covered = window.cover(reach_[x].first, reach_[x].last);
                }
            }
        });
        window.close();
        return covered ? ms : -1.0;
    }

    // Also writes the whole result, as runWarp does.
    double sampler() {
        DerivativeWindow window;
        double ms = open(window) ? 0.0 : -1.0;
        for (std::int32_t x = 0; x < W_ && ms >= 0; ++x) {
            const ColumnReach reach = outsideOf(x);
            if (reach.last < reach.first) continue;
            if (!window.cover(reach.first, reach.last)) {
                ms = -1.0;
                break;
            }
            const ColumnInputs in = inputs(window, x);
            path_.sampleColumn(in, x);
            ms += timed([&] { path_.sampleColumn(in, x); });
        }
        window.close();
        return ms;
    }

    double stores() {
        return timed([&] {
            for (std::int32_t x = 0; x < W_; ++x) {
                double* column = job_.result.data + x * job_.result.columnStride;
                for (std::int32_t c = 0; c < C_; ++c) {
                    std::memcpy(column + c * job_.result.channelStride, line_.data() + c * H_,
                                static_cast<std::size_t>(H_) * sizeof(double));
                }
            }
            benchmark::ClobberMemory();
        });
    }

private:
    SampleView view(const std::vector<double>& data) const {
        return columnMajorView(data.data(), ElementClass::Double, true, H_, W_, C_);
    }

    ColumnReach outsideOf(std::int32_t x) {
        const ColumnTarget out{job_.result.data + x * job_.result.columnStride,
                               job_.result.channelStride};
        return fallbackColumn(job_.fallback, x, flowColumn(job_.u, x), flowColumn(job_.v, x), W_,
                              H_, out, path_.outsideRows, job_.outside);
    }

    bool open(DerivativeWindow& window) const {
        window.configure(path_, job_.frame);
        return window.open();
    }

    ColumnInputs inputs(const DerivativeWindow& window, std::int32_t x) const {
        ColumnInputs in;
        in.frame = window.frame();
        in.frameColumnMask = window.frameMask();
        in.frameChannelStride = window.frameChannelStride();
        in.dx = window.dx();
        in.dy = window.dy();
        in.dxy = window.dxy();
        in.derivativeColumnMask = window.mask();
        in.derivativeChannelStride = window.channelStride();
        in.width = W_;
        in.height = H_;
        in.channels = C_;
        in.u = flowColumn(job_.u, x);
        in.v = flowColumn(job_.v, x);
        in.result = job_.result.data + x * job_.result.columnStride;
        in.resultChannelStride = job_.result.channelStride;
        return in;
    }

    const WarpPath& path_;
    std::int32_t W_, H_, C_;
    std::vector<double> a_, b_, u_, v_, result_, line_;
    WarpJob job_;
    std::vector<ColumnReach> reach_;
};

// The row route on records, the driver's steps of warpRow one by one.
class RowSplit {
public:
    RowSplit(const WarpPath& path, const WarpInputs& in)
        : path_(path),
          W_(in.b.width),
          H_(in.b.height),
          C_(in.b.channels),
          result_(static_cast<std::size_t>(in.b.elementCount)),
          line_(static_cast<std::size_t>(W_) * C_, 0.5),
          u_(static_cast<std::size_t>(W_)),
          v_(static_cast<std::size_t>(W_)) {
        job_.fallback = interleavedView(in.a.samples, W_, H_, C_);
        job_.frame = interleavedView(in.b.samples, W_, H_, C_);
        job_.u = interleavedView(in.u.samples, W_, H_, C_);
        job_.v = interleavedView(in.v.samples, W_, H_, C_);
        job_.result = interleavedResult(result_.data(), W_, C_);
        for (std::int32_t y = 0; y < H_; ++y) reach_.push_back(outsideOf(y));
    }

    const WarpJob& job() const { return job_; }
    std::vector<double>& result() { return result_; }

    double outside() {
        return timed([&] {
            for (std::int32_t y = 0; y < H_; ++y) benchmark::DoNotOptimize(outsideOf(y));
        });
    }

    double derivatives() {
        RowWindow window;
        bool covered = open(window);
        const double ms = timed([&] {
            for (std::int32_t y = 0; y < H_ && covered; ++y) {
                if (reach_[y].last >= reach_[y].first) {
                    covered = window.cover(reach_[y].first, reach_[y].last);
                }
            }
        });
        window.close();
        return covered ? ms : -1.0;
    }

    double sampler() {
        RowWindow window;
        double ms = open(window) ? 0.0 : -1.0;
        for (std::int32_t y = 0; y < H_ && ms >= 0; ++y) {
            const Flows flows = flowsOf(y);
            const RowReach reach = outsideOf(y, flows);
            if (reach.last < reach.first) continue;
            if (!window.cover(reach.first, reach.last)) {
                ms = -1.0;
                break;
            }
            RowInputs in;
            in.frame = window.frame();
            in.dx = window.dx();
            in.dy = window.dy();
            in.dxy = window.dxy();
            in.rowMask = window.mask();
            in.rowLength = window.rowLength();
            in.width = W_;
            in.height = H_;
            in.channels = C_;
            in.u = flows.u;
            in.v = flows.v;
            in.result = resultRow(job_.result, y);
            path_.rows.sampleRow(in, y, 0, W_);
            ms += timed([&] { path_.rows.sampleRow(in, y, 0, W_); });
        }
        window.close();
        return ms;
    }

    double stores() {
        return timed([&] {
            for (std::int32_t y = 0; y < H_; ++y) {
                std::memcpy(resultRow(job_.result, y), line_.data(), line_.size() * sizeof(double));
            }
            benchmark::ClobberMemory();
        });
    }

private:
    struct Flows {
        const double* u;
        const double* v;
    };

    // Row y's displacements as the driver reads them: where they lie, or
    // (a record's, its channels between the pixels) converted.
    Flows flowsOf(std::int32_t y) {
        if (flowRowsInPlace(job_.u, job_.v)) return {flowRow(job_.u, y), flowRow(job_.v, y)};
        convertFlowRow(job_.u, y, u_.data());
        convertFlowRow(job_.v, y, v_.data());
        return {u_.data(), v_.data()};
    }

    RowReach outsideOf(std::int32_t y) { return outsideOf(y, flowsOf(y)); }

    RowReach outsideOf(std::int32_t y, const Flows& flows) {
        return fallbackRow(job_.fallback, y, flows.u, flows.v, W_, H_,
                           RowTarget{resultRow(job_.result, y)}, path_.rows.outsideRow,
                           job_.outside);
    }

    bool open(RowWindow& window) const {
        window.configure(path_, job_.frame);
        return window.open();
    }

    const WarpPath& path_;
    std::int32_t W_, H_, C_;
    std::vector<double> result_, line_, u_, v_;
    WarpJob job_;
    std::vector<RowReach> reach_;
};

template <typename Split>
void splitBenchmark(benchmark::State& state, const WarpPath* path, Size size) {
    if (!path->runsHere()) {
        state.SkipWithError((std::string("this CPU or system does not run the ") + path->name +
                             " path")
                                .c_str());
        return;
    }
    const WarpInputs in = makeWarpInputs(size.width, size.height, size.channels);
    Split split(*path, in);
    const WarpOptions options{path, 1};
    const WarpStatus status = runWarp(split.job(), options);
    if (!status.ok()) {
        state.SkipWithError(status.reason);
        return;
    }
    const std::vector<double> whole = split.result();
    std::fill(split.result().begin(), split.result().end(), 0.0);
    if (split.sampler() < 0 ||
        std::memcmp(whole.data(), split.result().data(), whole.size() * sizeof(double)) != 0) {
        state.SkipWithError("the split's passes do not give runWarp's result");
        return;
    }

    Parts sum;
    double fullSum = 0;
    for (auto _ : state) {
        const double full = timed([&] { runWarp(split.job(), options); });
        const Parts parts{split.outside(), split.derivatives(), split.sampler(), split.stores()};
        if (parts.derivatives < 0 || parts.sampler < 0) {
            state.SkipWithError("a window could not grow");
            return;
        }
        state.SetIterationTime(full * 1e-3);
        fullSum += full;
        sum.outside += parts.outside;
        sum.derivatives += parts.derivatives;
        sum.sampler += parts.sampler;
        sum.stores += parts.stores;
    }
    const auto perCall = [](double ms) {
        return benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
    };
    state.counters["full_ms"] = perCall(fullSum);
    state.counters["outside_ms"] = perCall(sum.outside);
    state.counters["derivatives_ms"] = perCall(sum.derivatives);
    state.counters["sampler_ms"] = perCall(sum.sampler);
    state.counters["stores_ms"] = perCall(sum.stores);
    state.counters["stalls_ms"] =
        perCall(fullSum - sum.outside - sum.derivatives - sum.sampler - sum.stores);
}

double fastest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

double slowest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

}  // namespace

void registerSplitBenchmarks() {
    const Size sizes[] = {{1920, 1080, 3}, {640, 480, 3}};
    for (const char* route : {"columns", "rows"}) {
        const bool columns = std::strcmp(route, "columns") == 0;
        for (std::size_t i = 0; i < kWarpPathCount; ++i) {
            const WarpPath* path = &kWarpPaths[i];
            for (const Size& s : sizes) {
                const std::string name =
                    std::string("split/") + route + "/" + path->name + "/" + sizeName(s);
                auto* b = columns ? benchmark::RegisterBenchmark(
                                        name.c_str(), splitBenchmark<ColumnSplit>, path, s)
                                  : benchmark::RegisterBenchmark(name.c_str(),
                                                                 splitBenchmark<RowSplit>, path, s);
                b->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->ComputeStatistics("min", fastest)
                    ->ComputeStatistics("max", slowest);
            }
        }
    }
}

}  // namespace bench
}  // namespace velmora

// Benchmarks of the warp core on records: warpFrame on full frames, the
// derivative pass and the sampler on their own, a size sweep -- each for
// every path of the table that this CPU runs, on one thread -- and the
// dispatched path on 1, 2, 4, 8 and all usable CPUs. Counters give the time
// per element, the share of pixels whose position leaves the frame, and the
// peak heap growth of one call in units of one record (width x height x
// channels doubles).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "BenchPaths.h"
#include "PeakMemory.h"
#include "warp/lanes/LanesAvx2.h"
#include "warp/FlowWarp.h"
#include "warp/driver/WarpDriver.h"
#include "warp/driver/WarpThreads.h"

namespace velmora {
#if defined(VELMORA_BENCH_TREE_TER_SAMPLER) && VELMORA_AVX2_PATH
namespace avx2_tree_ter {
// warp/vectorised/PathAvx2.cpp built as bench/CMakeLists.txt builds it again.
void sampleColumn(const ColumnInputs& in, std::int32_t x);
}  // namespace avx2_tree_ter
#endif

namespace bench {
namespace {

void setCounters(benchmark::State& state, const Image<double>& frame, std::size_t peakBytes) {
    const double elements = frame.elementCount;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * elements));
    state.counters["ns_per_element"] = benchmark::Counter(
        elements * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
    state.counters["peak_records"] =
        static_cast<double>(peakBytes) / (elements * static_cast<double>(sizeof(double)));
}

void warpFrameBenchmark(benchmark::State& state, const WarpPath* path, int threads, Size size) {
    const WarpInputs in = makeWarpInputs(size.width, size.height, size.channels);
    Image<double> result;
    result.setShape(size.width, size.height, size.channels);
    const WarpOptions options{path, threads};
    std::size_t peak = 0;
    for (auto _ : state) {
        resetHeapPeak();
        warpFrame(in.b, in.a, result, in.u, in.v, options);
        benchmark::DoNotOptimize(result.samples);
        benchmark::ClobberMemory();
        if (heapPeakSinceReset() > peak) peak = heapPeakSinceReset();
    }
    setCounters(state, in.b, peak);
    state.counters["outside_share"] = outsideShare(in);
    state.counters["threads"] = threads;
}

// The three derivative images of the frame, whole and planar, as the host
// layout has them.
void derivativesBenchmark(benchmark::State& state, const WarpPath* path, Size size) {
    const WarpInputs in = makeWarpInputs(size.width, size.height, size.channels);
    const std::vector<double> b = columnMajorSamples(in.b);
    std::vector<double> dx, dy, dxy;
    for (auto _ : state) {
        derivativeImages(*path, b, size, dx, dy, dxy);
        benchmark::DoNotOptimize(dxy.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, in.b, 0);
}

// The sampler alone: runWarp from planar views with the derivative images
// given, into a planar result.
void samplerBenchmark(benchmark::State& state, const WarpPath* path, Size size) {
    const WarpInputs in = makeWarpInputs(size.width, size.height, size.channels);
    const std::vector<double> a = columnMajorSamples(in.a), b = columnMajorSamples(in.b);
    const std::vector<double> u = columnMajorSamples(in.u), v = columnMajorSamples(in.v);
    std::vector<double> dx, dy, dxy, result(b.size());
    derivativeImages(kWarpPaths[0], b, size, dx, dy, dxy);
    auto view = [&](const std::vector<double>& data) {
        return columnMajorView(data.data(), ElementClass::Double, true, size.height, size.width,
                               size.channels);
    };
    WarpJob job;
    job.fallback = view(a);
    job.frame = view(b);
    job.u = view(u);
    job.v = view(v);
    job.result = columnMajorResult(result.data(), size.height, size.width);
    job.dx = dx.data();
    job.dy = dy.data();
    job.dxy = dxy.data();
    const WarpOptions options{path, 1};
    for (auto _ : state) {
        const WarpStatus status = runWarp(job, options);
        if (!status.ok()) {
            state.SkipWithError(status.reason);
            break;
        }
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, in.b, 0);
}

// 1, 2, 4, 8 and all usable CPUs, each once, in ascending order.
std::vector<int> threadCounts() {
    const int all = usableCpuCount();
    std::vector<int> counts;
    for (int n : {1, 2, 4, 8}) {
        if (n < all) counts.push_back(n);
    }
    counts.push_back(all);
    return counts;
}

#if defined(VELMORA_BENCH_TREE_TER_SAMPLER) && VELMORA_AVX2_PATH
// The AVX2 path with its sampler built with g++'s expression rebuilding on.
const WarpPath* treeTerPath() {
    static WarpPath path;
    const WarpPath* avx2 = findPath("avx2");
    if (avx2 == nullptr || !avx2->runsHere()) return nullptr;
    path = *avx2;
    path.name = "avx2_tree_ter";
    path.sampleColumn = &avx2_tree_ter::sampleColumn;
    return &path;
}
#else
const WarpPath* treeTerPath() { return nullptr; }
#endif

}  // namespace

void registerWarpBenchmarks() {
    const Size frames[] = {{1920, 1080, 1}, {1920, 1080, 3}, {3840, 2160, 3}};
    std::vector<Size> sweep;
    for (std::int32_t side = 64; side <= 2048; side *= 2) sweep.push_back({side, side, 3});
    sweep.push_back({3840, 2160, 3});

    for (const WarpPath* path : runnablePaths()) {
        const std::string name = path->name;
        for (const Size& s : frames) {
            benchmark::RegisterBenchmark(("warpFrame/" + name + "/" + sizeName(s)).c_str(),
                                         warpFrameBenchmark, path, 1, s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("derivatives/" + name + "/" + sizeName(s)).c_str(),
                                         derivativesBenchmark, path, s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("sampleWarp/" + name + "/" + sizeName(s)).c_str(),
                                         samplerBenchmark, path, s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (const Size& s : sweep) {
            benchmark::RegisterBenchmark(("sweep/" + name + "/" + sizeName(s)).c_str(),
                                         warpFrameBenchmark, path, 1, s)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    }

    if (const WarpPath* path = treeTerPath()) {
        for (const Size& s : {Size{640, 480, 3}, Size{1920, 1080, 3}}) {
            benchmark::RegisterBenchmark(("sampleWarp/" + std::string(path->name) + "/" + sizeName(s)).c_str(),
                                         samplerBenchmark, path, s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }

    const WarpPath& dispatched = dispatchedPath();
    const Size scaling[] = {{640, 480, 3}, {1920, 1080, 3}, {3840, 2160, 3}};
    for (const Size& s : scaling) {
        for (int threads : threadCounts()) {
            const std::string name = std::string("threads/") + dispatched.name + "/" +
                                     sizeName(s) + "/" + std::to_string(threads);
            benchmark::RegisterBenchmark(name.c_str(), warpFrameBenchmark, &dispatched, threads,
                                         s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

}  // namespace bench
}  // namespace velmora

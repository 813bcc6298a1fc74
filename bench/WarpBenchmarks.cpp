// Benchmarks of the warp core: warpFrame on full frames, the derivative pass
// and the sampler on their own, and a size sweep. Each is run for every warp
// path the CPU runs; counters give the time per element, the share of pixels
// whose position leaves the frame, and the peak heap growth of one call in
// units of one record (width x height x channels doubles).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "BenchPaths.h"
#include "PeakMemory.h"
#include "warp/SeparableFilters.h"

namespace velmora {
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

void warpFrameBenchmark(benchmark::State& state, WarpPath path, Size size) {
    const WarpInputs in = makeWarpInputs(size.width, size.height, size.channels);
    Image<double> result;
    result.setShape(size.width, size.height, size.channels);
    std::size_t peak = 0;
    for (auto _ : state) {
        resetHeapPeak();
        path.warp(in.b, in.a, result, in.u, in.v);
        benchmark::DoNotOptimize(result.samples);
        benchmark::ClobberMemory();
        if (heapPeakSinceReset() > peak) peak = heapPeakSinceReset();
    }
    setCounters(state, in.b, peak);
    state.counters["outside_share"] = outsideShare(in);
}

// The three derivative images of the frame, into records already shaped.
void derivativesBenchmark(benchmark::State& state, WarpPath path, Size size) {
    const WarpInputs in = makeWarpInputs(size.width, size.height, size.channels);
    Image<double> dx, dy, dxy;
    for (Image<double>* image : {&dx, &dy, &dxy}) {
        image->setShape(size.width, size.height, size.channels);
    }
    for (auto _ : state) {
        path.derivatives(in.b, dx, dy, dxy);
        benchmark::DoNotOptimize(dxy.samples);
        benchmark::ClobberMemory();
    }
    setCounters(state, in.b, 0);
}

void samplerBenchmark(benchmark::State& state, WarpPath path, Size size) {
    const WarpInputs in = makeWarpInputs(size.width, size.height, size.channels);
    Image<double> dx, dy, dxy, result;
    for (Image<double>* image : {&dx, &dy, &dxy, &result}) {
        image->setShape(size.width, size.height, size.channels);
    }
    scalarPath().derivatives(in.b, dx, dy, dxy);
    for (auto _ : state) {
        path.sample(in.b, in.a, result, dx, dy, dxy, in.u, in.v);
        benchmark::DoNotOptimize(result.samples);
        benchmark::ClobberMemory();
    }
    setCounters(state, in.b, 0);
}

}  // namespace

void registerWarpBenchmarks() {
    const Size frames[] = {{1920, 1080, 1}, {1920, 1080, 3}, {3840, 2160, 3}};
    std::vector<Size> sweep;
    for (std::int32_t side = 64; side <= 2048; side *= 2) sweep.push_back({side, side, 3});
    sweep.push_back({3840, 2160, 3});

    for (const WarpPath& path : availablePaths()) {
        for (const Size& s : frames) {
            benchmark::RegisterBenchmark(("warpFrame/" + path.name + "/" + sizeName(s)).c_str(),
                                         warpFrameBenchmark, path, s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(
                ("derivatives/" + path.name + "/" + sizeName(s)).c_str(), derivativesBenchmark,
                path, s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("sampleWarp/" + path.name + "/" + sizeName(s)).c_str(),
                                         samplerBenchmark, path, s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (const Size& s : sweep) {
            benchmark::RegisterBenchmark(("sweep/" + path.name + "/" + sizeName(s)).c_str(),
                                         warpFrameBenchmark, path, s)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    }
}

}  // namespace bench
}  // namespace velmora

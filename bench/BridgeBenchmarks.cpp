// Benchmarks of the host side of the warp: what the module does with host
// arrays, without a host. The conversion of a column-major buffer of each
// element class into doubles a column at a time (what the derivative window
// does with B's columns, over the whole frame), beside a plain loop; and runWarp from column-major views into a column-major
// result, as the module runs it, against runWarp on interleaved records. The
// peak counter is the heap growth of one call in units of one record; the
// inputs and the result exist before it and are not counted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "BenchFrames.h"
#include "PeakMemory.h"
#include "warp/views/ViewColumns.h"
#include "warp/driver/WarpDriver.h"
#include "warp/driver/WarpThreads.h"

namespace velmora {
namespace bench {
namespace {

void setCounters(benchmark::State& state, const Size& s, std::size_t peakBytes) {
    const double elements = static_cast<double>(s.width) * s.height * s.channels;
    state.counters["ns_per_element"] = benchmark::Counter(
        elements * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
    state.counters["peak_records"] = static_cast<double>(peakBytes) / (elements * sizeof(double));
}

// The frame's column-major samples as elements of class S: integers are the
// samples scaled to 0 ... 255 and rounded, as an image of that class holds.
template <typename S>
std::vector<S> hostElements(const std::vector<double>& columns) {
    std::vector<S> elements(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if constexpr (std::is_floating_point<S>::value) {
            elements[i] = static_cast<S>(columns[i]);
        } else {
            elements[i] = static_cast<S>(std::lround(255.0 * columns[i]));
        }
    }
    return elements;
}

template <typename S>
void conversionBenchmark(benchmark::State& state, ElementClass elementClass, Size s) {
    const WarpInputs in = makeWarpInputs(s.width, s.height, s.channels);
    const std::vector<S> host = hostElements<S>(columnMajorSamples(in.b));
    const SampleView view =
        columnMajorView(host.data(), elementClass, true, s.height, s.width, s.channels);
    std::vector<double> frame(host.size());
    const std::int64_t H = s.height, plane = static_cast<std::int64_t>(s.width) * H;
    for (auto _ : state) {
        for (std::int32_t x = 0; x < s.width; ++x) convertFrameColumn(view, x, frame.data() + x * H, plane);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, s, 0);
}

// The same conversion of doubles, walked in the interleaved order: the host
// side is read with a stride of one column.
void plainConversionBenchmark(benchmark::State& state, Size s) {
    const WarpInputs in = makeWarpInputs(s.width, s.height, s.channels);
    const std::vector<double> host = columnMajorSamples(in.b);
    std::vector<double> frame(host.size());
    const std::int64_t H = s.height, W = s.width, C = s.channels;
    for (auto _ : state) {
        double* out = frame.data();
        for (std::int64_t y = 0; y < H; ++y) {
            for (std::int64_t x = 0; x < W; ++x) {
                for (std::int64_t c = 0; c < C; ++c) *out++ = host[y + x * H + c * H * W];
            }
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, s, 0);
}

// runWarp as the module runs it (columnMajor) or as Image::warpFrame does.
void runWarpBenchmark(benchmark::State& state, bool columnMajor, int threads, Size s) {
    const WarpInputs in = makeWarpInputs(s.width, s.height, s.channels);
    std::vector<double> a, b, u, v;
    WarpJob job;
    std::vector<double> result(static_cast<std::size_t>(in.b.elementCount));
    if (columnMajor) {
        a = columnMajorSamples(in.a);
        b = columnMajorSamples(in.b);
        u = columnMajorSamples(in.u);
        v = columnMajorSamples(in.v);
        auto view = [&](const std::vector<double>& data) {
            return columnMajorView(data.data(), ElementClass::Double, true, s.height, s.width,
                                   s.channels);
        };
        job.fallback = view(a);
        job.frame = view(b);
        job.u = view(u);
        job.v = view(v);
        job.result = columnMajorResult(result.data(), s.height, s.width);
    } else {
        job.fallback = interleavedView(in.a.samples, s.width, s.height, s.channels);
        job.frame = interleavedView(in.b.samples, s.width, s.height, s.channels);
        job.u = interleavedView(in.u.samples, s.width, s.height, s.channels);
        job.v = interleavedView(in.v.samples, s.width, s.height, s.channels);
        job.result = interleavedResult(result.data(), s.width, s.channels);
    }
    const WarpOptions options{nullptr, threads};
    std::size_t peak = 0;
    for (auto _ : state) {
        resetHeapPeak();
        const WarpStatus status = runWarp(job, options);
        if (!status.ok()) {
            state.SkipWithError(status.reason);
            break;
        }
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
        if (heapPeakSinceReset() > peak) peak = heapPeakSinceReset();
    }
    setCounters(state, s, peak);
    state.counters["threads"] = threads;
}

template <typename S>
void registerConversion(const char* className, ElementClass elementClass, const Size& s) {
    benchmark::RegisterBenchmark(
        (std::string("convert/") + className + "/" + sizeName(s)).c_str(),
        conversionBenchmark<S>, elementClass, s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace

void registerBridgeBenchmarks() {
    const Size frame{1920, 1080, 3};
    registerConversion<double>("double", ElementClass::Double, frame);
    registerConversion<float>("single", ElementClass::Single, frame);
    registerConversion<std::uint8_t>("uint8", ElementClass::UInt8, frame);
    registerConversion<std::int8_t>("int8", ElementClass::Int8, frame);
    registerConversion<std::uint16_t>("uint16", ElementClass::UInt16, frame);
    registerConversion<std::int16_t>("int16", ElementClass::Int16, frame);
    registerConversion<std::uint32_t>("uint32", ElementClass::UInt32, frame);
    registerConversion<std::int32_t>("int32", ElementClass::Int32, frame);
    benchmark::RegisterBenchmark(("convert/plain/double/" + sizeName(frame)).c_str(),
                                 plainConversionBenchmark, frame)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    const Size sizes[] = {{640, 480, 3}, {1920, 1080, 3}, {3840, 2160, 3}};
    std::vector<int> threadCounts = {1};
    if (usableCpuCount() > 1) threadCounts.push_back(usableCpuCount());
    for (const Size& s : sizes) {
        for (bool columnMajor : {true, false}) {
            for (int threads : threadCounts) {
                const std::string name = std::string("runWarp/") +
                                         (columnMajor ? "columnMajor/" : "interleaved/") +
                                         sizeName(s) + "/" + std::to_string(threads);
                benchmark::RegisterBenchmark(name.c_str(), runWarpBenchmark, columnMajor, threads,
                                             s)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
}

}  // namespace bench
}  // namespace velmora

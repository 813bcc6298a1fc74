// Benchmarks of the host side of a call, with the stand-in host: importing a
// column-major host array into a record, exporting a record into a new host
// array, and the module's whole call through mexFunction. The peak counter
// is the heap growth during one call in units of one record; the call's
// inputs exist before it and are not counted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "PeakMemory.h"
#include "bridge/ArrayExport.h"
#include "bridge/ArrayImport.h"
#include "bridge/BlockedLayout.h"
#include "standin/StandinHost.h"

extern "C" void mexFunction(int outputCount, mxArray* outputs[], int inputCount,
                            const mxArray* inputs[]);

namespace velmora {
namespace bench {
namespace {

std::vector<std::int32_t> hostDims(const Size& s) {
    if (s.channels == 1) return {s.height, s.width};
    return {s.height, s.width, s.channels};
}

// The record's samples laid out column-major, as a host array holds them.
standin::ArrayPtr hostArrayOf(const Image<double>& image, const Size& s) {
    standin::ArrayPtr array = standin::createArray(standin::ClassId::Double, hostDims(s));
    copyToColumnMajor(image, static_cast<double*>(mxGetData(array.get())));
    return array;
}

standin::ArrayPtr hostBytes(const Size& s) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s.width) * s.height * s.channels);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
    return standin::createArray(standin::ClassId::UInt8, hostDims(s), bytes);
}

void setCounters(benchmark::State& state, const Size& s, std::size_t peakBytes) {
    const double elements = static_cast<double>(s.width) * s.height * s.channels;
    state.counters["ns_per_element"] = benchmark::Counter(
        elements * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
    state.counters["peak_records"] = static_cast<double>(peakBytes) / (elements * sizeof(double));
}

void importDoubleBenchmark(benchmark::State& state, Size s) {
    const WarpInputs in = makeWarpInputs(s.width, s.height, s.channels);
    const standin::ArrayPtr array = hostArrayOf(in.b, s);
    for (auto _ : state) {
        Image<double> image;
        importArray(image, array.get(), true);
        benchmark::DoNotOptimize(image.samples);
    }
    setCounters(state, s, 0);
}

void importUint8Benchmark(benchmark::State& state, Size s) {
    const standin::ArrayPtr array = hostBytes(s);
    for (auto _ : state) {
        Image<double> image;
        importArray(image, array.get(), true);
        benchmark::DoNotOptimize(image.samples);
    }
    setCounters(state, s, 0);
}

void exportBenchmark(benchmark::State& state, Size s) {
    const WarpInputs in = makeWarpInputs(s.width, s.height, s.channels);
    for (auto _ : state) {
        mxArray* slot = nullptr;
        exportArray(in.b, &slot);
        benchmark::DoNotOptimize(slot);
        standin::ArrayPtr owned(slot);
    }
    setCounters(state, s, 0);
}

// The two layout conversions alone, into buffers that already exist: the
// plain loops (host side visited with a stride of one column) against the
// cache-blocked ones.
void plainFromColumnMajor(Image<double>& image, const double* data) {
    const std::int64_t H = image.height, W = image.width, C = image.channels;
    const std::int64_t P = image.pixelCount;
    double* out = image.samples;
    for (std::int64_t j = 0; j < H; ++j)
        for (std::int64_t k = 0; k < W; ++k)
            for (std::int64_t l = 0; l < C; ++l) *out++ = data[j + k * H + l * P];
}

void plainToColumnMajor(const Image<double>& image, double* data) {
    const std::int64_t H = image.height, W = image.width, C = image.channels;
    const std::int64_t P = image.pixelCount;
    const double* in = image.samples;
    for (std::int64_t j = 0; j < H; ++j)
        for (std::int64_t k = 0; k < W; ++k)
            for (std::int64_t l = 0; l < C; ++l) data[j + k * H + l * P] = *in++;
}

void layoutBenchmark(benchmark::State& state, Size s, bool blocked, bool toHost) {
    const WarpInputs in = makeWarpInputs(s.width, s.height, s.channels);
    Image<double> image = in.b;
    std::vector<double> host(static_cast<std::size_t>(image.elementCount));
    plainToColumnMajor(in.b, host.data());
    for (auto _ : state) {
        if (toHost && blocked) copyToColumnMajorBlocked(image, host.data());
        if (toHost && !blocked) plainToColumnMajor(image, host.data());
        if (!toHost && blocked) {
            fillFromColumnMajorBlocked(image, host.data(), [](double x) { return x; });
        }
        if (!toHost && !blocked) plainFromColumnMajor(image, host.data());
        benchmark::DoNotOptimize(host.data());
        benchmark::DoNotOptimize(image.samples);
        benchmark::ClobberMemory();
    }
    setCounters(state, s, 0);
}

// The module end to end: four "double" inputs in, one array out.
void callBenchmark(benchmark::State& state, Size s) {
    const WarpInputs in = makeWarpInputs(s.width, s.height, s.channels);
    const standin::ArrayPtr a = hostArrayOf(in.a, s), b = hostArrayOf(in.b, s),
                            u = hostArrayOf(in.u, s), v = hostArrayOf(in.v, s);
    const std::vector<const mxArray*> inputs = {a.get(), b.get(), u.get(), v.get()};
    std::size_t peak = 0;
    for (auto _ : state) {
        resetHeapPeak();
        standin::CallResult result = standin::callEntry(&mexFunction, 1, inputs);
        if (heapPeakSinceReset() > peak) peak = heapPeakSinceReset();
        if (result.end != standin::CallEnd::Returned) {
            state.SkipWithError(("the call failed: " + result.message).c_str());
            break;
        }
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    setCounters(state, s, peak);
}

}  // namespace

void registerBridgeBenchmarks() {
    const Size sizes[] = {{1920, 1080, 1}, {1920, 1080, 3}, {3840, 2160, 3}};
    for (const Size& s : sizes) {
        benchmark::RegisterBenchmark(("importArray/double/" + sizeName(s)).c_str(),
                                     importDoubleBenchmark, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("importArray/uint8/" + sizeName(s)).c_str(),
                                     importUint8Benchmark, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("exportArray/" + sizeName(s)).c_str(), exportBenchmark, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("mexFunction/" + sizeName(s)).c_str(), callBenchmark, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (bool blocked : {false, true}) {
            for (bool toHost : {false, true}) {
                const std::string name = std::string("layout/") +
                                         (blocked ? "blocked/" : "plain/") +
                                         (toHost ? "toColumnMajor/" : "fromColumnMajor/") +
                                         sizeName(s);
                benchmark::RegisterBenchmark(name.c_str(), layoutBenchmark, s, blocked, toHost)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
}

}  // namespace bench
}  // namespace velmora

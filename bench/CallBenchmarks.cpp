// The module's whole call through mexFunction with the stand-in host: four
// "double" host arrays in, the result array out, with VELMORA_THREADS set to 1
// and to the usable CPUs. The peak counter is the heap growth during one
// call in units of one record: the host's output array and every buffer of
// the module; the inputs exist before the call and are not counted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "PeakMemory.h"
#include "standin/StandinHost.h"
#include "warp/driver/WarpThreads.h"

extern "C" void mexFunction(int outputCount, mxArray* outputs[], int inputCount,
                            const mxArray* inputs[]);

namespace velmora {
namespace bench {
namespace {

standin::ArrayPtr hostArrayOf(const Image<double>& image) {
    std::vector<std::int32_t> dims = {image.height, image.width};
    if (image.channels != 1) dims.push_back(image.channels);
    return standin::createArray(standin::ClassId::Double, dims, columnMajorSamples(image));
}

void callBenchmark(benchmark::State& state, int threads, Size s) {
    const WarpInputs in = makeWarpInputs(s.width, s.height, s.channels);
    const standin::ArrayPtr a = hostArrayOf(in.a), b = hostArrayOf(in.b), u = hostArrayOf(in.u),
                            v = hostArrayOf(in.v);
    const std::vector<const mxArray*> inputs = {a.get(), b.get(), u.get(), v.get()};
    setenv("VELMORA_THREADS", std::to_string(threads).c_str(), 1);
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
    unsetenv("VELMORA_THREADS");
    const double elements = static_cast<double>(s.width) * s.height * s.channels;
    state.counters["peak_records"] = static_cast<double>(peak) / (elements * sizeof(double));
    state.counters["threads"] = threads;
}

}  // namespace

void registerCallBenchmarks() {
    const Size sizes[] = {{640, 480, 3}, {1920, 1080, 1}, {1920, 1080, 3}, {3840, 2160, 3}};
    std::vector<int> threadCounts = {1};
    if (usableCpuCount() > 1) threadCounts.push_back(usableCpuCount());
    for (const Size& s : sizes) {
        for (int threads : threadCounts) {
            benchmark::RegisterBenchmark(
                ("mexFunction/" + sizeName(s) + "/" + std::to_string(threads)).c_str(),
                callBenchmark, threads, s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

}  // namespace bench
}  // namespace velmora

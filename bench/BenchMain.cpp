// The benchmark program: the warp core, the split of one thread's warp into
// its parts, the host side of the warp, and the module's whole call when it
// is built with the stand-in host.
#include <benchmark/benchmark.h>

namespace velmora {
namespace bench {
void registerWarpBenchmarks();
void registerSplitBenchmarks();
void registerBridgeBenchmarks();
#if defined(VELMORA_BENCH_CALL)
void registerCallBenchmarks();
#endif
}  // namespace bench
}  // namespace velmora

int main(int argc, char** argv) {
    velmora::bench::registerWarpBenchmarks();
    velmora::bench::registerSplitBenchmarks();
    velmora::bench::registerBridgeBenchmarks();
#if defined(VELMORA_BENCH_CALL)
    velmora::bench::registerCallBenchmarks();
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

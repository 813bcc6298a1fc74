// The benchmark program: the warp core, and the host side of a call when it
// is built with the bridge and the stand-in host.
#include <benchmark/benchmark.h>

namespace velmora {
namespace bench {
void registerWarpBenchmarks();
#if defined(VELMORA_BENCH_BRIDGE)
void registerBridgeBenchmarks();
#endif
}  // namespace bench
}  // namespace velmora

int main(int argc, char** argv) {
    velmora::bench::registerWarpBenchmarks();
#if defined(VELMORA_BENCH_BRIDGE)
    velmora::bench::registerBridgeBenchmarks();
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

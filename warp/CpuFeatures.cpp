#include "warp/CpuFeatures.h"

namespace velmora {

bool cpuHasAvx2() {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    // Also checks that the OS saves the AVX registers (XCR0).
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace velmora

/*
 * Selects table entries by their own runsHere test and runs a chosen entry's derivative pass over
 * a whole frame. The returned pointers refer to kWarpPaths itself, so callers don't free them.
 */
#include "BenchPaths.h"

#include <cstdint>

#include "warp/driver/DerivativeWindow.h"

namespace velmora {
namespace bench {

std::vector<const WarpPath*> runnablePaths() {
    std::vector<const WarpPath*> paths;
    for (std::size_t i = 0; i < kWarpPathCount; ++i) {
        if (kWarpPaths[i].runsHere()) paths.push_back(&kWarpPaths[i]);
    }
    return paths;
}

void derivativeImages(const WarpPath& path, const std::vector<double>& b, const Size& s,
                      std::vector<double>& dx, std::vector<double>& dy, std::vector<double>& dxy) {
    // The pass writes through raw pointers, so the sizes must be set first; repeated calls with
    // equal sizes reuse the storage.
    for (std::vector<double>* image : {&dx, &dy, &dxy}) image->resize(b.size());
    makeDerivativeImages(path, b.data(), s.width, s.height, s.channels, dx.data(), dy.data(),
                         dxy.data());
}

}  // namespace bench
}  // namespace velmora

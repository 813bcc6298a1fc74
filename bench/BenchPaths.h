// The warp paths as the benchmarks see them: those of the one path table
// (warp/WarpPaths.h) that this CPU runs, and the derivative images made
// whole with a path's own row kernels.
#pragma once

#include <vector>

#include "image/Image.h"
#include "warp/WarpPaths.h"

namespace velmora {
namespace bench {

// The table's paths that run here, in table order (the scalar path first).
std::vector<const WarpPath*> runnablePaths();

// Dx, Dy and Dxy of b, whole, into records already of b's shape, with the
// path's row kernels in the order the warp runs them.
void derivativeImages(const WarpPath& path, const Image<double>& b, Image<double>& dx,
                      Image<double>& dy, Image<double>& dxy);

}  // namespace bench
}  // namespace velmora

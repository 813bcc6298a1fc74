// The warp paths as the benchmarks see them: those of the one path table
// (warp/paths/WarpPaths.h) that this CPU runs, and the derivative images made
// whole with a path's own column kernel.
#pragma once

#include <vector>

#include "BenchFrames.h"
#include "image/Image.h"
#include "warp/paths/WarpPaths.h"

namespace velmora {
namespace bench {

// The table's paths that run here, in table order (the scalar path first).
std::vector<const WarpPath*> runnablePaths();

// Dx, Dy and Dxy of b (planar column-major samples of shape s), whole and
// planar, with the path's column kernel.
void derivativeImages(const WarpPath& path, const std::vector<double>& b, const Size& s,
                      std::vector<double>& dx, std::vector<double>& dy, std::vector<double>& dxy);

}  // namespace bench
}  // namespace velmora

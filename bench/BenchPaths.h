// The warp paths the benchmarks compare, each with its derivative pass.
#pragma once

#include <string>
#include <vector>

#include "image/Image.h"

namespace velmora {
namespace bench {

struct WarpPath {
    std::string name;
    // As Image::warpFrame and Image::sampleWarp, invoked on frame b.
    void (*warp)(const Image<double>& b, const Image<double>& a, Image<double>& result,
                 const Image<double>& u, const Image<double>& v);
    void (*sample)(const Image<double>& b, const Image<double>& a, Image<double>& result,
                   const Image<double>& dx, const Image<double>& dy, const Image<double>& dxy,
                   const Image<double>& u, const Image<double>& v);
    // Dx, Dy and Dxy of b into records of b's shape.
    void (*derivatives)(const Image<double>& b, Image<double>& dx, Image<double>& dy,
                        Image<double>& dxy);
};

WarpPath scalarPath();

// The scalar path, and the vectorised one when this CPU runs it.
std::vector<WarpPath> availablePaths();

}  // namespace bench
}  // namespace velmora

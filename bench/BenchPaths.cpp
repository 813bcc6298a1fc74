#include "BenchPaths.h"

#include "warp/CpuFeatures.h"
#include "warp/SeparableFilters.h"
#include "warp/WarpPaths.h"

namespace velmora {
namespace bench {
namespace {

const double kCentralDifference[3] = {-0.5, 0.0, 0.5};

void scalarDerivatives(const Image<double>& b, Image<double>& dx, Image<double>& dy,
                       Image<double>& dxy) {
    filterRows(b.samples, dx.samples, b.width, b.height, b.channels, kCentralDifference, 1);
    filterColumns(b.samples, dy.samples, b.width, b.height, b.channels, kCentralDifference, 1);
    filterColumns(dx.samples, dxy.samples, b.width, b.height, b.channels, kCentralDifference,
                  1);
}

void avx2Derivatives(const Image<double>& b, Image<double>& dx, Image<double>& dy,
                     Image<double>& dxy) {
    derivativeImagesAvx2(b.samples, dx.samples, dy.samples, dxy.samples, b.width, b.height,
                         b.channels, kCentralDifference);
}

}  // namespace

WarpPath scalarPath() {
    return {"Scalar", &warpFrameScalar, &sampleWarpScalar, &scalarDerivatives};
}

std::vector<WarpPath> availablePaths() {
    std::vector<WarpPath> paths = {scalarPath()};
    if (cpuHasAvx2()) {
        paths.push_back({"Avx2", &warpFrameAvx2, &sampleWarpAvx2, &avx2Derivatives});
    }
    return paths;
}

}  // namespace bench
}  // namespace velmora

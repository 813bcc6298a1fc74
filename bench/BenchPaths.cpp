#include "BenchPaths.h"

#include <cstdint>

namespace velmora {
namespace bench {

std::vector<const WarpPath*> runnablePaths() {
    std::vector<const WarpPath*> paths;
    for (std::size_t i = 0; i < kWarpPathCount; ++i) {
        if (kWarpPaths[i].runsHere()) paths.push_back(&kWarpPaths[i]);
    }
    return paths;
}

void derivativeImages(const WarpPath& path, const Image<double>& b, Image<double>& dx,
                      Image<double>& dy, Image<double>& dxy) {
    const std::int32_t rowLength = b.width * b.channels;
    auto row = [rowLength](const Image<double>& image, std::int32_t y) {
        return image.samples + static_cast<std::int64_t>(y) * rowLength;
    };
    // One sweep down the frame: Dxy of row y needs Dx of row y + 1.
    for (std::int32_t y = 0; y < b.height; ++y) {
        for (std::int32_t r = y == 0 ? 0 : y + 1; r <= y + 1 && r < b.height; ++r) {
            path.derivativeRow(row(b, r), row(dx, r), b.width, b.channels, kCentralDifference);
        }
        path.derivativeColumnRow(b.samples, -1, rowLength, b.height, y, row(dy, y),
                                 kCentralDifference);
        path.derivativeColumnRow(dx.samples, -1, rowLength, b.height, y, row(dxy, y),
                                 kCentralDifference);
    }
}

}  // namespace bench
}  // namespace velmora

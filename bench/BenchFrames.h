// Frames for the benchmarks: a smooth frame B, a fallback A and a smooth flow
// that pushes the borders outwards, so that a few percent of the positions
// leave the frame and most fall between samples. The flow records carry the
// frames' channel count, as the module's call hands them over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/Image.h"

namespace velmora {
namespace bench {

// A frame size, and its name in benchmark labels ("1920x1080x3").
struct Size {
    std::int32_t width, height, channels;
};

inline std::string sizeName(const Size& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "x" +
           std::to_string(s.channels);
}

struct WarpInputs {
    Image<double> a, b, u, v;
};

WarpInputs makeWarpInputs(std::int32_t width, std::int32_t height, std::int32_t channels);

// A record's samples laid out column-major (rows, then columns, then
// channels as pages), as a host array holds them.
std::vector<double> columnMajorSamples(const Image<double>& image);

// Share of the pixels whose moved position lies outside B.
double outsideShare(const WarpInputs& inputs);

}  // namespace bench
}  // namespace velmora

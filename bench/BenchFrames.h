// Frames for the benchmarks: a smooth frame B, a fallback A and a smooth flow
// that pushes the borders outwards, so that a few percent of the positions
// leave the frame and most fall between samples. The flow records carry the
// frames' channel count, as the module's call hands them over.
#pragma once

#include <cstdint>

#include "image/Image.h"

namespace velmora {
namespace bench {

struct WarpInputs {
    Image<double> a, b, u, v;
};

WarpInputs makeWarpInputs(std::int32_t width, std::int32_t height, std::int32_t channels);

// Share of the pixels whose moved position lies outside B.
double outsideShare(const WarpInputs& inputs);

}  // namespace bench
}  // namespace velmora

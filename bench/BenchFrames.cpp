/*
 * Computes the benchmark inputs from closed formulas, so equal shapes give equal frames, and
 * derives from them the planar copies and the share of positions that leave the frame. The
 * functions agree on the record index (y * W + x) * C + c and keep no state between calls.
 */
#include "BenchFrames.h"

#include <cmath>

namespace velmora {
namespace bench {

WarpInputs makeWarpInputs(std::int32_t width, std::int32_t height, std::int32_t channels) {
    WarpInputs in;
    for (Image<double>* image : {&in.a, &in.b, &in.u, &in.v}) {
        image->setShape(width, height, channels);
    }
    // A slight zoom (about 1% of the frame beyond each border) plus a wave of
    // a few pixels.
    const double cx = 0.5 * (width - 1), cy = 0.5 * (height - 1);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::int64_t p = static_cast<std::int64_t>(y) * width + x;
            // At x = 0 of a 1920 wide frame cx is 959.5, so the zoom alone gives u = -19.19,
            // beyond the left border.
            const double u = 0.02 * (x - cx) + 3.0 * std::sin(0.013 * y + 0.007 * x);
            const double v = 0.02 * (y - cy) + 2.5 * std::cos(0.011 * x - 0.005 * y);
            for (std::int32_t c = 0; c < channels; ++c) {
                const std::int64_t e = p * channels + c;
                // Stays within 0.1 to 0.9; c shifts the phases so that the channels differ.
                in.b.samples[e] = 0.5 + 0.4 * std::sin(0.05 * x + 0.03 * y + c) *
                                            std::cos(0.021 * y - 0.04 * x + 2.0 * c);
                in.a.samples[e] = 0.25 + 1e-4 * x + 1e-5 * y + 0.1 * c;
                // Each channel gets the same flow; outsideShare relies on this when it reads
                // channel 0 alone.
                in.u.samples[e] = u;
                in.v.samples[e] = v;
            }
        }
    }
    return in;
}

std::vector<double> columnMajorSamples(const Image<double>& image) {
    const std::int64_t W = image.width, H = image.height, C = image.channels;
    std::vector<double> columns(static_cast<std::size_t>(image.elementCount));
    for (std::int64_t y = 0; y < H; ++y) {
        for (std::int64_t x = 0; x < W; ++x) {
            for (std::int64_t c = 0; c < C; ++c) {
                // For W = 3, H = 2, C = 2, the sample x = 1, y = 0, c = 1 moves from index 3 to 0
                // + 2 + 6 = 8.
                columns[static_cast<std::size_t>(y + x * H + c * H * W)] =
                    image.samples[(y * W + x) * C + c];
            }
        }
    }
    return columns;
}

double outsideShare(const WarpInputs& in) {
    const std::int32_t W = in.b.width, H = in.b.height, C = in.b.channels;
    std::int64_t outside = 0;
    for (std::int32_t y = 0; y < H; ++y) {
        for (std::int32_t x = 0; x < W; ++x) {
            const std::int64_t e = (static_cast<std::int64_t>(y) * W + x) * C;
            const double X = x + in.u.samples[e], Y = y + in.v.samples[e];
            // Positions exactly on a border count as inside: with W = 640, X = 639.0 is in.
            if (X < 0.0 || X > W - 1 || Y < 0.0 || Y > H - 1) ++outside;
        }
    }
    const double pixels = static_cast<double>(W) * H;
    // An empty frame yields 0 instead of dividing by zero.
    return pixels > 0 ? outside / pixels : 0.0;
}

}  // namespace bench
}  // namespace velmora

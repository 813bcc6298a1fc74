// resampleBilinear: resize an interleaved row-major buffer by one ratio.
//
// Contract:
//   - source: width x height x channels elements, only read; destination:
//     newWidth x newHeight x channels, where newWidth = trunc(width * ratio)
//     and newHeight = trunc(height * ratio) (scaledExtent).
//   - Destination index i samples the source at (i + 1) / ratio - 1 (a true
//     division); base = truncation toward zero, fraction clamped to [0, 1];
//     neighbours outside the source take the nearest edge sample.
//   - The destination is cleared first, then the four neighbours are added
//     in the order (ix, iy), (ix, iy+1), (ix+1, iy), (ix+1, iy+1), each as
//     one product weight * sample; weights are |a - fx| * |b - fy|.
//   - No allocation. Built without FMA contraction, so every product is
//     rounded before it is added.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmora {

// New extent of one axis; the caller has checked that it fits 32 bits.
inline std::int32_t scaledExtent(std::int32_t extent, double ratio) {
    return static_cast<std::int32_t>(static_cast<double>(extent) * ratio);
}

namespace resample_detail {

inline double clampUnit(double f) {
    if (f >= 1.0) return 1.0;
    if (f <= 0.0) return 0.0;
    return f;
}

// Positions are truncated into 64 bits: with a tiny ratio they can pass 2^31.
inline std::int32_t clampIndex(std::int64_t i, std::int32_t extent) {
    if (i < 0) return 0;
    if (i > extent - 1) return extent - 1;
    return static_cast<std::int32_t>(i);
}

}  // namespace resample_detail

template <typename T>
void resampleBilinear(const T* source, T* destination, std::int32_t width, std::int32_t height,
                      std::int32_t channels, double ratio) {
    using namespace resample_detail;
    const std::int32_t newWidth = scaledExtent(width, ratio);
    const std::int32_t newHeight = scaledExtent(height, ratio);
    if (newWidth <= 0 || newHeight <= 0 || channels <= 0) return;
    std::memset(destination, 0,
                static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight) *
                    static_cast<std::size_t>(channels) * sizeof(T));

    for (std::int32_t y = 0; y < newHeight; ++y) {
        const double sy = (static_cast<double>(y) + 1.0) / ratio - 1.0;
        const std::int64_t iy = static_cast<std::int64_t>(sy);
        const double fy = clampUnit(sy - static_cast<double>(iy));
        for (std::int32_t x = 0; x < newWidth; ++x) {
            const double sx = (static_cast<double>(x) + 1.0) / ratio - 1.0;
            const std::int64_t ix = static_cast<std::int64_t>(sx);
            const double fx = clampUnit(sx - static_cast<double>(ix));
            T* out = destination + (static_cast<std::int64_t>(y) * newWidth + x) * channels;
            for (std::int32_t corner = 0; corner < 4; ++corner) {
                const std::int32_t dxOffset = corner >> 1;
                const std::int32_t dyOffset = corner & 1;
                const std::int32_t column = clampIndex(ix + dxOffset, width);
                const std::int32_t row = clampIndex(iy + dyOffset, height);
                const double a = dxOffset == 0 ? 1.0 : 0.0;
                const double b = dyOffset == 0 ? 1.0 : 0.0;
                const double weight = std::fabs(a - fx) * std::fabs(b - fy);
                const T* in = source + (static_cast<std::int64_t>(row) * width + column) * channels;
                for (std::int32_t c = 0; c < channels; ++c) {
                    out[c] = static_cast<T>(out[c] + weight * in[c]);
                }
            }
        }
    }
}

}  // namespace velmora

// Image<T>::scaleBy: in-place bilinear resize by one ratio on both axes.
// Refuses (answers false, changes nothing) a record without buffer -- so
// every record without elements --, a ratio that is not finite or not above 0,
// and a new shape beyond 32-bit counts. A resize to no elements answers true
// and leaves no buffer, like setShape.
#pragma once

#include <cmath>
#include <cstdint>

#include "image/Image.h"
#include "image/ResampleBilinear.h"

namespace velmora {

template <typename T>
bool Image<T>::scaleBy(double ratio) {
    if (samples == nullptr) return false;
    if (!std::isfinite(ratio) || !(ratio > 0.0)) return false;
    const double limit = 2147483647.0;
    const double scaledWidth = static_cast<double>(width) * ratio;
    const double scaledHeight = static_cast<double>(height) * ratio;
    if (!(scaledWidth <= limit) || !(scaledHeight <= limit)) return false;
    const std::int32_t newWidth = scaledExtent(width, ratio);
    const std::int32_t newHeight = scaledExtent(height, ratio);
    if (!isValidShape(newWidth, newHeight, channels)) return false;

    const std::int64_t count = static_cast<std::int64_t>(newHeight) * newWidth * channels;
    T* resized = nullptr;
    if (count > 0) {
        resized = new T[static_cast<std::size_t>(count)];
        resampleBilinear(samples, resized, width, height, channels, ratio);
    }
    delete[] samples;
    samples = resized;
    width = newWidth;
    height = newHeight;
    updateCounts();
    return true;
}

}  // namespace velmora

// The frame B in the layout the warp's kernels read, when it is not in it
// already: every element of a view (SampleView.h) converted to double and
// written once into planar column-major order, element (x, y, c) at
// x * height + y + c * width * height -- the host's own layout, so that a
// host array of another class than double is converted in one contiguous
// pass.
//
// A view of another layout (an image record: interleaved row-major) would
// be read or written with a stride of a row at every element; it is walked in
// strips of kStripColumns columns, each strip in tiles of kTileRows rows, so
// that both sides move in runs that stay in the first-level cache. Strips are
// independent, so threads may convert different strips at once.
#pragma once

#include <cstdint>

#include "warp/views/SampleView.h"

namespace velmora {

constexpr std::int32_t kTileRows = 32;
constexpr std::int32_t kStripColumns = 16;

// Planar column-major doubles: what the kernels read where it lies.
inline bool isPlanarDoubles(const SampleView& view) {
    return view.elementClass == ElementClass::Double && view.rowStride == 1 &&
           view.columnStride == view.height &&
           view.channelStride == static_cast<std::int64_t>(view.width) * view.height;
}

inline std::int32_t columnStripCount(const SampleView& view) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(view.width) + kStripColumns - 1) /
                                     kStripColumns);
}

template <typename S>
void convertColumnStripOf(const SampleView& view, double* frame, std::int32_t strip) {
    const S* data = static_cast<const S*>(view.data);
    const std::int64_t width = view.width, height = view.height, channels = view.channels;
    const std::int64_t plane = width * height;
    const std::int64_t k0 = static_cast<std::int64_t>(strip) * kStripColumns;
    const std::int64_t k1 = k0 + kStripColumns < width ? k0 + kStripColumns : width;
    const bool columnsContiguous = view.rowStride == 1;
    const std::int64_t tile = columnsContiguous ? height : kTileRows;
    for (std::int64_t j0 = 0; j0 < height; j0 += tile) {
        const std::int64_t j1 = j0 + tile < height ? j0 + tile : height;
        for (std::int64_t k = k0; k < k1; ++k) {
            for (std::int64_t l = 0; l < channels; ++l) {
                const S* in = data + k * view.columnStride + l * view.channelStride;
                double* out = frame + k * height + l * plane;
                for (std::int64_t j = j0; j < j1; ++j) {
                    out[j] = sampleValue(in[j * view.rowStride], view.divideIntegers);
                }
            }
        }
    }
}

// Converts the columns of strip `strip` (0 <= strip < columnStripCount).
inline void convertColumnStrip(const SampleView& view, double* frame, std::int32_t strip) {
    withElementType(view.elementClass,
                    [&](auto tag) { convertColumnStripOf<decltype(tag)>(view, frame, strip); });
}

}  // namespace velmora

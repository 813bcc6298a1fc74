// The frame B in the layout the warp's kernels read: every element of a view
// (SampleView.h) converted to double and written once into interleaved
// row-major order, element (x, y, c) at (y * width + x) * channels + c.
//
// Column-major becomes interleaved row-major here: host element (row j,
// column k, page l) moves to pixel (x = k, y = j), channel l, so that a
// pixel's pages become adjacent channels, which the sampler reads together.
// A plain walk would read or write one side with a stride of `height`
// elements and miss the cache at almost every element; instead the frame is
// walked in strips of kStripColumns columns, each strip in tiles of kTileRows
// rows: inside a tile the host side is read in runs of kTileRows consecutive
// elements (four cache lines of doubles, one page-table entry) and the
// interleaved side written in row pieces that stay in the first-level cache.
// The tile size is the fastest of those measured (docs/performance.md).
// Strips are independent, so threads may convert different strips at once.
#pragma once

#include <cstdint>

#include "warp/SampleView.h"

namespace velmora {

constexpr std::int32_t kTileRows = 32;
constexpr std::int32_t kStripColumns = 16;

inline std::int32_t columnStripCount(const SampleView& view) {
    return (view.width + kStripColumns - 1) / kStripColumns;
}

template <typename S>
void convertColumnStripOf(const SampleView& view, double* frame, std::int32_t strip) {
    const S* data = static_cast<const S*>(view.data);
    const std::int64_t width = view.width, height = view.height, channels = view.channels;
    const std::int64_t rowLength = width * channels;
    const std::int64_t k0 = static_cast<std::int64_t>(strip) * kStripColumns;
    const std::int64_t k1 = k0 + kStripColumns < width ? k0 + kStripColumns : width;
    for (std::int64_t j0 = 0; j0 < height; j0 += kTileRows) {
        const std::int64_t j1 = j0 + kTileRows < height ? j0 + kTileRows : height;
        for (std::int64_t k = k0; k < k1; ++k) {
            for (std::int64_t l = 0; l < channels; ++l) {
                const S* in = data + k * view.columnStride + l * view.channelStride;
                double* out = frame + k * channels + l;
                for (std::int64_t j = j0; j < j1; ++j) {
                    out[j * rowLength] = sampleValue(in[j * view.rowStride], view.divideIntegers);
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

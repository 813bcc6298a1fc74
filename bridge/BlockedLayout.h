// Cache-blocked conversion between the host's column-major layout and the
// record's interleaved row-major layout.
//
//   fillFromColumnMajorBlocked(image, data, convert)
//       image element (j * width + k) * channels + l = convert(host element
//       j + k * height + l * pixelCount), for the image's shape
//   copyToColumnMajorBlocked(image, data)
//       host element j + k * height + l * pixelCount = image element
//       (j * width + k) * channels + l
//
// Row j, column k, page l as everywhere in the bridge. The plain triple loop
// reads (or writes) the host side with a stride of `height` elements, which
// for frames of a few megabytes misses the cache, and the page table, at
// almost every element. Here the frame is walked in tiles of kTileRows rows
// by kTileColumns columns: inside a tile the host side is visited in runs of
// kTileRows consecutive elements (four cache lines of doubles, one page-table
// entry) and the record in kTileRows row pieces, all of which stay in the
// first-level cache. The tiles go down a strip of kTileColumns columns, then
// on to the next strip, so that the host side is read (or written) down its
// columns and the few pages a strip spans stay in the page-table cache; the
// record's frame-sized buffers use 2 MiB pages where the system grants them
// (image/PageAdvice.h), which keeps its side cheap too. The tile size is the
// fastest of those measured (docs/performance.md). Every
// element is still converted and written exactly once, with nothing
// buffered; only the order of the visits differs, and with it nothing that
// the result shows.
#pragma once

#include <cstdint>

#include "image/Image.h"

namespace velmora {

namespace detail {

constexpr std::int64_t kTileRows = 32;
constexpr std::int64_t kTileColumns = 16;

}  // namespace detail

namespace detail {

// Calls visit(hostOffset, recordOffset) for every element of a height x width
// x channels frame, tile by tile: hostOffset = j + k * height + l * pixelCount
// and recordOffset = (j * width + k) * channels + l, each pair exactly once.
template <typename Visit>
void forEachElementInTiles(std::int64_t height, std::int64_t width, std::int64_t channels,
                           Visit visit) {
    // An empty frame returns at once, however long its other extents.
    if (height <= 0 || width <= 0 || channels <= 0) return;
    const std::int64_t pixelCount = height * width;
    const std::int64_t rowStride = width * channels;
    for (std::int64_t k0 = 0; k0 < width; k0 += kTileColumns) {
        const std::int64_t k1 = k0 + kTileColumns < width ? k0 + kTileColumns : width;
        for (std::int64_t j0 = 0; j0 < height; j0 += kTileRows) {
            const std::int64_t j1 = j0 + kTileRows < height ? j0 + kTileRows : height;
            for (std::int64_t k = k0; k < k1; ++k) {
                for (std::int64_t l = 0; l < channels; ++l) {
                    const std::int64_t host = k * height + l * pixelCount;
                    const std::int64_t record = k * channels + l;
                    for (std::int64_t j = j0; j < j1; ++j) visit(host + j, record + j * rowStride);
                }
            }
        }
    }
}

}  // namespace detail

template <typename S, typename T, typename Convert>
void fillFromColumnMajorBlocked(Image<T>& image, const S* data, Convert convert) {
    T* const destination = image.samples;
    detail::forEachElementInTiles(image.height, image.width, image.channels,
                                  [&](std::int64_t host, std::int64_t record) {
                                      destination[record] = convert(data[host]);
                                  });
}

template <typename T>
void copyToColumnMajorBlocked(const Image<T>& image, T* data) {
    const T* const source = image.samples;
    detail::forEachElementInTiles(image.height, image.width, image.channels,
                                  [&](std::int64_t host, std::int64_t record) {
                                      data[host] = source[record];
                                  });
}

}  // namespace velmora

// Array export: an Image goes back to the host as a new array.
//
//   exportArray(image, slot)           creates a real array of the image's
//                                      shape and element class and stores it
//                                      into *slot (whatever was there is
//                                      overwritten unread)
//   copyToColumnMajor(image, data)     fills a host buffer of elementCount
//                                      elements
//
// Shape: {height, width, channels} as rows, columns, pages; two dimensions
// when channels is 1, else three. Values leave unchanged: no scaling. The
// image is only read; nothing is tested and no message is raised.
#pragma once

#include <cstdint>

#include "bridge/BlockedLayout.h"
#include "bridge/HostApi.h"
#include "image/Image.h"

namespace velmora {

template <typename T> struct HostClassOf;
template <> struct HostClassOf<std::uint8_t> { static constexpr mxClassID value = mxUINT8_CLASS; };
template <> struct HostClassOf<std::int8_t> { static constexpr mxClassID value = mxINT8_CLASS; };
template <> struct HostClassOf<std::int16_t> { static constexpr mxClassID value = mxINT16_CLASS; };
template <> struct HostClassOf<std::uint16_t> { static constexpr mxClassID value = mxUINT16_CLASS; };
template <> struct HostClassOf<std::int32_t> { static constexpr mxClassID value = mxINT32_CLASS; };
template <> struct HostClassOf<std::uint32_t> { static constexpr mxClassID value = mxUINT32_CLASS; };
template <> struct HostClassOf<float> { static constexpr mxClassID value = mxSINGLE_CLASS; };
template <> struct HostClassOf<double> { static constexpr mxClassID value = mxDOUBLE_CLASS; };

// Image element (x = k, y = j, channel l) goes to host position
// j + k * height + l * pixelCount: the inverse of the import, in tiles that
// keep both sides in the cache (BlockedLayout.h); each host element is
// written once.
template <typename T>
void copyToColumnMajor(const Image<T>& image, T* data) {
    copyToColumnMajorBlocked(image, data);
}

template <typename T>
void exportArray(const Image<T>& image, mxArray** slot) {
    const std::int32_t sizes[3] = {image.height, image.width, image.channels};
    const int count = image.channels == 1 ? 2 : 3;
    *slot = host::createRealArray(count, sizes, HostClassOf<T>::value);
    copyToColumnMajor(image, static_cast<T*>(mxGetData(*slot)));
}

}  // namespace velmora

// Array import: one host array becomes an Image.
//
//   importArray(image, array, scale)   picks the converter by class name
//   importTyped<S>(image, array, scale) shapes the image and copies, for host
//                                       element type S
//   copyFromColumnMajor<S>(image, data, width, height, channels)
//                                       the plain copy, usable on its own
//
// Tests, in order, each ending the call through mexErrMsgTxt:
//   sparse array                       "Sparse arrays are not supported!"
//   class other than the eight         "Unknown type of the image!"
//   dimension count other than 2 or 3  "The image doesn't have the appropriate dimension!"
//   a size that no record can hold     "The image is too large!"
//   (more than 2,147,483,647 elements, or a negative size)
// The size test comes before setShape, so a refused array allocates nothing.
//
// Values: integer data into a floating image with `scale` set is divided by
// 255.0 (a true division, never a multiplication by the reciprocal);
// floating data into an integer image is multiplied by 255.0; everything
// else is converted by value. Nothing is clamped or rounded. One pass over
// the elements, in cache-sized tiles (BlockedLayout.h), each element of the
// image written once.
#pragma once

#include <cstdint>

#include "bridge/BlockedLayout.h"
#include "bridge/HostApi.h"
#include "image/Image.h"

namespace velmora {

namespace detail {

constexpr double kScale = 255.0;

// Visits every element once, taking each value from the host's buffer through
// `convert`.
template <typename S, typename T, typename Convert>
void fillFromColumnMajor(Image<T>& image, const S* data, Convert convert) {
    // Column-major becomes interleaved row-major here. The host element at row
    // j, column k, page l (position j + k * height + l * pixelCount, rows
    // fastest) moves to pixel (x = k, y = j), channel l (index
    // (j * width + k) * channels + l): a pixel's pages become its adjacent
    // channels because the warp reads all channels of one pixel together.
    // The visit runs in tiles that keep both sides in the cache
    // (BlockedLayout.h).
    fillFromColumnMajorBlocked(image, data, convert);
}

}  // namespace detail

template <typename S, typename T>
void copyFromColumnMajor(Image<T>& image, const S* data, std::int32_t width, std::int32_t height,
                         std::int32_t channels) {
    if (image.width != width || image.height != height || image.channels != channels) {
        image.setShape(width, height, channels);
    }
    detail::fillFromColumnMajor(image, data, [](S value) { return static_cast<T>(value); });
}

template <typename S, typename T>
void importTyped(Image<T>& image, const mxArray* array, bool scale) {
    const host::Dimensions dims = host::dimensionsOf(array);
    if (dims.count != 2 && dims.count != 3) {
        mexErrMsgTxt("The image doesn't have the appropriate dimension!");
    }
    if (!isValidShape(dims.columns, dims.rows, dims.pages)) {
        mexErrMsgTxt("The image is too large!");
    }
    image.setShape(static_cast<std::int32_t>(dims.columns), static_cast<std::int32_t>(dims.rows),
                   static_cast<std::int32_t>(dims.pages));
    const S* data = static_cast<const S*>(mxGetData(array));

    constexpr bool sameKind = isFloatingElement<S>() == isFloatingElement<T>();
    if (sameKind || !scale) {
        copyFromColumnMajor(image, data, image.width, image.height, image.channels);
    } else if constexpr (isFloatingElement<T>()) {
        detail::fillFromColumnMajor(image, data, [](S value) {
            return static_cast<T>(static_cast<double>(value) / detail::kScale);
        });
    } else {
        detail::fillFromColumnMajor(image, data, [](S value) {
            return static_cast<T>(static_cast<double>(value) * detail::kScale);
        });
    }
}

template <typename T>
bool importArray(Image<T>& image, const mxArray* array, bool scale) {
    image.auxTag = 0;
    // A sparse array answers "double" to the class test but its data holds
    // only the non-zeros, so it is refused before any class is asked.
    if (mxIsSparse(array)) mexErrMsgTxt("Sparse arrays are not supported!");
    if (mxIsClass(array, "uint8")) {
        importTyped<std::uint8_t>(image, array, scale);
        return true;
    }
    if (mxIsClass(array, "int8")) {
        importTyped<std::int8_t>(image, array, scale);
        return true;
    }
    if (mxIsClass(array, "int32")) {
        importTyped<std::int32_t>(image, array, scale);
        return true;
    }
    if (mxIsClass(array, "uint32")) {
        importTyped<std::uint32_t>(image, array, scale);
        return true;
    }
    if (mxIsClass(array, "int16")) {
        importTyped<std::int16_t>(image, array, scale);
        return true;
    }
    if (mxIsClass(array, "uint16")) {
        importTyped<std::uint16_t>(image, array, scale);
        return true;
    }
    if (mxIsClass(array, "single")) {
        importTyped<float>(image, array, scale);
        return true;
    }
    if (mxIsClass(array, "double")) {
        importTyped<double>(image, array, scale);
        return true;
    }
    mexErrMsgTxt("Unknown type of the image!");
    return false;
}

}  // namespace velmora

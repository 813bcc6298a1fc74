// Image<T>: a shaped sample buffer owned by the record.
//
// Layout: element (x, y, c) is samples[(y * width + x) * channels + c] --
// channels interleaved, pixels along a row, rows one after another.
// Counts are 32-bit signed: a record holds at most 2,147,483,647 elements;
// setShape and copyContent refuse larger or negative shapes with
// std::bad_array_new_length before anything changes; copyContent refuses a
// record without the samples of its shape (one whose allocation failed)
// with std::invalid_argument.
// The record is the single owner of `samples` (array new / array delete).
// A record without elements holds no buffer: however it came to have no
// elements (construction, setShape, releaseAll, copyContent, scaleBy,
// readFrom), `samples` is null. The one other null buffer is that of a record
// whose allocation failed in setShape or copyContent: it keeps the new shape.
// Destruction is not virtual, as the record is defined: records are values
// (local objects, members), never deleted through a pointer to Image. A class
// derived from it (the tests' counting record) is final and lives as a value
// too; g++ and clang flag a delete through Image* (-Wdelete-non-virtual-dtor,
// part of -Wall).
#pragma once

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "image/ElementTraits.h"
#include "image/PageAdvice.h"
#include "image/ShapeLimits.h"

namespace velmora {

template <typename T>
class Image {
public:
    T* samples;
    std::int32_t width;
    std::int32_t height;
    std::int32_t channels;
    std::int32_t pixelCount;
    std::int32_t elementCount;
    std::uint8_t auxFlag;
    std::int32_t auxTag;

    Image()
        : samples(nullptr), width(0), height(0), channels(0), pixelCount(0), elementCount(0),
          auxFlag(0), auxTag(0) {}

    // Copies the elements: records never share a buffer.
    Image(const Image& other) : Image() { Image::copyContent(other); }

    Image& operator=(const Image& other) { return assignFrom(other); }

    ~Image() { delete[] samples; }

    virtual Image& assignFrom(const Image& other);
    virtual void updateCounts();
    virtual void setShape(std::int32_t newWidth, std::int32_t newHeight, std::int32_t newChannels);
    virtual void releaseAll();
    virtual void zeroFill();
    virtual void copyContent(const Image& other);
    virtual bool scaleBy(double ratio);
    virtual bool writeTo(std::ostream& out) const;
    virtual bool writeFile(const char* path) const;
    virtual bool readFrom(std::istream& in);
    virtual bool readFile(const char* path);
    virtual bool hasDoubleElements() const;
    virtual bool hasDoublePrecision() const;

    // Flow warp of this frame (B), for Image<double> only: declared for it in
    // warp/FlowWarp.h. Any other use fails to compile (the definitions below).
    void warpFrame(const Image& fallback, Image& result, const Image& u, const Image& v) const;
    // The same warp with its derivatives with respect to the moved
    // position's x and y, in the same pass.
    void warpFrame(const Image& fallback, Image& result, Image& gradientX, Image& gradientY,
                   const Image& u, const Image& v) const;
    void sampleWarp(const Image& fallback, Image& result, const Image& dx, const Image& dy,
                    const Image& dxy, const Image& u, const Image& v) const;
};

// Reached only where no Image<double> specialization is declared: another
// element type, or Image<double> without warp/FlowWarp.h.
template <typename T>
void Image<T>::warpFrame(const Image&, Image&, const Image&, const Image&) const {
    static_assert(std::is_same<T, double>::value,
                  "Image<T>::warpFrame: only Image<double> warps; convert the records to double");
    static_assert(!std::is_same<T, double>::value,
                  "Image<double>::warpFrame is declared in warp/FlowWarp.h: include it");
}

template <typename T>
void Image<T>::warpFrame(const Image&, Image&, Image&, Image&, const Image&, const Image&) const {
    static_assert(std::is_same<T, double>::value,
                  "Image<T>::warpFrame: only Image<double> warps; convert the records to double");
    static_assert(!std::is_same<T, double>::value,
                  "Image<double>::warpFrame is declared in warp/FlowWarp.h: include it");
}

template <typename T>
void Image<T>::sampleWarp(const Image&, Image&, const Image&, const Image&, const Image&,
                          const Image&, const Image&) const {
    static_assert(std::is_same<T, double>::value,
                  "Image<T>::sampleWarp: only Image<double> warps; convert the records to double");
    static_assert(!std::is_same<T, double>::value,
                  "Image<double>::sampleWarp is declared in warp/FlowWarp.h: include it");
}

template <typename T>
Image<T>& Image<T>::assignFrom(const Image& other) {
    copyContent(other);
    return *this;
}

template <typename T>
void Image<T>::updateCounts() {
    pixelCount = width * height;
    elementCount = pixelCount * channels;
}

template <typename T>
void Image<T>::setShape(std::int32_t newWidth, std::int32_t newHeight, std::int32_t newChannels) {
    if (!isValidShape(newWidth, newHeight, newChannels)) throw std::bad_array_new_length();
    releaseAll();
    width = newWidth;
    height = newHeight;
    channels = newChannels;
    updateCounts();
    samples = nullptr;
    if (elementCount > 0) {
        samples = new T[static_cast<std::size_t>(elementCount)];
        adviseLargePages(samples, static_cast<std::size_t>(elementCount) * sizeof(T));
        std::memset(samples, 0, static_cast<std::size_t>(elementCount) * sizeof(T));
    }
}

template <typename T>
void Image<T>::releaseAll() {
    delete[] samples;
    samples = nullptr;
    width = height = channels = pixelCount = elementCount = 0;
}

template <typename T>
void Image<T>::zeroFill() {
    if (samples != nullptr) {
        std::memset(samples, 0, static_cast<std::size_t>(elementCount) * sizeof(T));
    }
}

template <typename T>
void Image<T>::copyContent(const Image& other) {
    if (!isValidShape(other.width, other.height, other.channels) || other.elementCount < 0) {
        throw std::bad_array_new_length();
    }
    if (other.samples == nullptr && other.elementCount > 0) {
        throw std::invalid_argument("copyContent: other has no samples for its " +
                                    std::to_string(other.elementCount) +
                                    " elements (its allocation failed); it needs them");
    }
    width = other.width;
    height = other.height;
    channels = other.channels;
    pixelCount = other.pixelCount;
    auxFlag = other.auxFlag;
    auxTag = other.auxTag;
    // A record left without its buffer by a failed allocation gets one here.
    const bool bufferMissing = samples == nullptr && other.elementCount > 0;
    if (elementCount != other.elementCount || bufferMissing) {
        elementCount = other.elementCount;
        delete[] samples;
        samples = nullptr;
        if (elementCount > 0) {
            samples = new T[static_cast<std::size_t>(elementCount)];
            adviseLargePages(samples, static_cast<std::size_t>(elementCount) * sizeof(T));
        }
    }
    if (elementCount > 0 && samples != other.samples) {
        std::memcpy(samples, other.samples, static_cast<std::size_t>(elementCount) * sizeof(T));
    }
}

template <typename T>
bool Image<T>::hasDoubleElements() const {
    return std::is_same<T, double>::value;
}

template <typename T>
bool Image<T>::hasDoublePrecision() const {
    return std::numeric_limits<T>::is_iec559 && sizeof(T) == sizeof(double);
}

}  // namespace velmora

#include "image/ImageStream.h"
#include "image/ImageResize.h"

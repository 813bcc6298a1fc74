// SampleView: a read-only look at width x height x channels numeric elements
// that lie somewhere else (a host array, an image record), with their element
// class, their layout as three strides and the rule that turns one element
// into a double. The warp reads its inputs through views, where they lie and
// a line at a time, so that nothing of the frame's size is ever copied: B's
// lines are made doubles in the derivative window, the displacements and the
// fallback are read as they are needed, A only where it is taken.
//
// Element (x, y, c) -- column x, row y, channel c -- sits at
//     data + x * columnStride + y * rowStride + c * channelStride
// (strides in elements). Host arrays are column-major: rowStride 1,
// columnStride height, channelStride height * width. Records, cv::Mat and
// C-order (H, W, C) NumPy arrays are interleaved row-major: channelStride 1,
// columnStride channels, rowStride width * channels (or more: a padded row).
//
// Values: integer classes become double exactly and, with divideIntegers
// set, are then divided by 255.0 -- a true division per element, never a
// multiplication by the reciprocal; nothing is clamped or rounded. Floating
// classes are taken by value whatever the flag.
#pragma once

#include <cstdint>
#include <type_traits>

namespace velmora {

enum class ElementClass : std::uint8_t { Double, Single, Int8, UInt8, Int16, UInt16, Int32, UInt32 };

struct SampleView {
    const void* data;
    ElementClass elementClass;
    bool divideIntegers;
    std::int32_t width, height, channels;
    std::int64_t columnStride, rowStride, channelStride;
};

// The view of a host array of rows x columns x pages, column-major.
inline SampleView columnMajorView(const void* data, ElementClass elementClass, bool divideIntegers,
                                  std::int32_t rows, std::int32_t columns, std::int32_t pages) {
    const std::int64_t pixels = static_cast<std::int64_t>(rows) * columns;
    return SampleView{data, elementClass, divideIntegers, columns, rows, pages, rows, 1, pixels};
}

// The view of interleaved row-major doubles, as an image record holds them.
inline SampleView interleavedView(const double* data, std::int32_t width, std::int32_t height,
                                  std::int32_t channels) {
    return SampleView{data,     ElementClass::Double, false, width, height, channels, channels,
                      static_cast<std::int64_t>(width) * channels, 1};
}

// Interleaved rows of any class, rowStride elements apart (a cv::Mat's step
// over its element size, a NumPy array's first stride over its item size).
inline SampleView interleavedView(const void* data, ElementClass elementClass, bool divideIntegers,
                                  std::int32_t width, std::int32_t height, std::int32_t channels,
                                  std::int64_t rowStride) {
    return SampleView{data, elementClass, divideIntegers, width, height, channels, channels, rowStride, 1};
}

// Planar column-major doubles: what the column route reads where it lies.
inline bool isPlanarDoubles(const SampleView& view) {
    return view.elementClass == ElementClass::Double && view.rowStride == 1 &&
           view.columnStride == view.height &&
           view.channelStride == static_cast<std::int64_t>(view.width) * view.height;
}

// A writable counterpart for the result: doubles at the same kind of strides.
struct ResultView {
    double* data;
    std::int64_t columnStride, rowStride, channelStride;
};

inline ResultView columnMajorResult(double* data, std::int32_t rows, std::int32_t columns) {
    return ResultView{data, rows, 1, static_cast<std::int64_t>(rows) * columns};
}

inline ResultView interleavedResult(double* data, std::int32_t width, std::int32_t channels,
                                    std::int64_t rowStride = 0) {
    return ResultView{data, channels, rowStride > 0 ? rowStride : static_cast<std::int64_t>(width) * channels, 1};
}

// Where the result took A's pixel: one byte per pixel (x, y) at
// data + x * columnStride + y * rowStride, 1 where the moved position left B,
// 0 elsewhere (a NaN position counts as inside, as in the sampler's test).
struct MaskView {
    std::uint8_t* data;
    std::int64_t columnStride, rowStride;
};

// The mask's bytes of `count` pixels along a line from `start`, `stride`
// apart: pixel k's from bit k % 64 of outside[k / 64] (an inside test's
// words), every byte once.
inline void writeOutsideBits(std::uint8_t* start, std::int64_t stride, const std::uint64_t* outside,
                             std::int32_t count) {
    for (std::int32_t k = 0; k < count; ++k) {
        start[k * stride] = static_cast<std::uint8_t>(outside[k / 64] >> (k % 64) & 1);
    }
}

// visit(k) for every pixel k < count whose bit is set in outside, in order.
template <typename Visit>
inline void forEachOutside(const std::uint64_t* outside, std::int32_t count, Visit&& visit) {
    for (std::int32_t word = 0; word < (count + 63) / 64; ++word) {
        const std::uint64_t bits = outside[word];
        if (bits == 0) continue;
        for (std::int32_t bit = 0; bit < 64; ++bit) {
            if ((bits >> bit & 1) != 0) visit(word * 64 + bit);
        }
    }
}

template <typename S>
inline double sampleValue(S value, bool divideIntegers) {
    if constexpr (std::is_floating_point<S>::value) {
        return static_cast<double>(value);
    } else {
        return divideIntegers ? static_cast<double>(value) / 255.0 : static_cast<double>(value);
    }
}

// Calls visit(S{}) with a value of the element type of `elementClass`, so
// that loops over a view's elements are compiled once per class.
template <typename Visit>
inline void withElementType(ElementClass elementClass, Visit&& visit) {
    switch (elementClass) {
        case ElementClass::Double: visit(double{}); return;
        case ElementClass::Single: visit(float{}); return;
        case ElementClass::Int8: visit(std::int8_t{}); return;
        case ElementClass::UInt8: visit(std::uint8_t{}); return;
        case ElementClass::Int16: visit(std::int16_t{}); return;
        case ElementClass::UInt16: visit(std::uint16_t{}); return;
        case ElementClass::Int32: visit(std::int32_t{}); return;
        case ElementClass::UInt32: visit(std::uint32_t{}); return;
    }
}

}  // namespace velmora

// SampleView: a read-only look at width x height x channels numeric elements
// that lie somewhere else (a host array, an image record), with their element
// class, their layout as three strides and the rule that turns one element
// into a double. The warp reads its inputs through views, so that nothing is
// copied that it does not need: the frame B is converted once into the layout
// its kernels read (unless it is already in it), the displacements and the
// fallback are read where they lie, and only the elements actually used.
//
// Element (x, y, c) -- column x, row y, channel c -- sits at
//     data + x * columnStride + y * rowStride + c * channelStride
// (strides in elements). Host arrays are column-major: rowStride 1,
// columnStride height, channelStride height * width. Records are interleaved
// row-major: channelStride 1, columnStride channels, rowStride width *
// channels.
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

// A writable counterpart for the result: doubles at the same kind of strides.
struct ResultView {
    double* data;
    std::int64_t columnStride, rowStride, channelStride;
};

inline ResultView columnMajorResult(double* data, std::int32_t rows, std::int32_t columns) {
    return ResultView{data, rows, 1, static_cast<std::int64_t>(rows) * columns};
}

inline ResultView interleavedResult(double* data, std::int32_t width, std::int32_t channels) {
    return ResultView{data, channels, static_cast<std::int64_t>(width) * channels, 1};
}

// Where the result took A's pixel: one byte per pixel (x, y) at
// data + x * columnStride + y * rowStride, 1 where the moved position left B,
// 0 elsewhere (a NaN position counts as inside, as in the sampler's test).
struct MaskView {
    std::uint8_t* data;
    std::int64_t columnStride, rowStride;
};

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

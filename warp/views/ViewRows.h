// What the warp driver reads from and writes to the views of one output row
// on the interleaved route, each element converted by its own class
// (SampleView.h):
//
//   flowRowsInPlace / flowRow  channel 0 of a displacement row where it
//                   lies, when the view holds doubles
//   convertFlowRow  else channel 0 of the row, converted
//   convertFrameRow a row of B as doubles, interleaved (the derivative
//                   window's rows)
//   fallbackRow     A's pixel, all channels, at every pixel of the row whose
//                   moved position leaves B (the path's inside test, the
//                   samplers' own on the same doubles), the mask when
//                   wanted, and the rows of B the other pixels' cells use
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "warp/paths/SampleRow.h"
#include "warp/paths/WarpPaths.h"
#include "warp/views/SampleView.h"

namespace velmora {

// A result the row route writes where it lies: pixels side by side in a row,
// their channels side by side.
// A single column of one channel is such a row of one element whatever its
// strides: that shape takes the row route, whose window is a few rows, not a
// whole column.
inline bool resultTakesRows(const ResultView& view, std::int32_t width, std::int32_t channels) {
    return (view.channelStride == 1 || channels == 1) &&
           (view.columnStride == channels || width == 1);
}

// U and V read where they lie: doubles, pixels side by side (one channel).
// Otherwise -- the channels of a record's U between its pixels -- their row is
// converted first: the kernels' loads are then whole vectors, not gathers.
inline bool flowRowsInPlace(const SampleView& u, const SampleView& v) {
    return u.elementClass == ElementClass::Double && v.elementClass == ElementClass::Double &&
           (u.columnStride == 1 || u.width == 1) && (v.columnStride == 1 || v.width == 1);
}

// Row y's displacements where they lie: pixel x at [x * view.columnStride].
inline const double* flowRow(const SampleView& view, std::int32_t y) {
    return static_cast<const double*>(view.data) + y * view.rowStride;
}

template <typename S>
void convertFlowRowOf(const SampleView& view, std::int32_t y, double* out) {
    const S* row = static_cast<const S*>(view.data) + y * view.rowStride;
    for (std::int64_t x = 0; x < view.width; ++x) {
        out[x] = sampleValue(row[x * view.columnStride], view.divideIntegers);
    }
}

inline void convertFlowRow(const SampleView& view, std::int32_t y, double* out) {
    withElementType(view.elementClass,
                    [&](auto tag) { convertFlowRowOf<decltype(tag)>(view, y, out); });
}

template <typename S>
void convertFrameRowOf(const SampleView& view, std::int32_t y, double* out) {
    const S* row = static_cast<const S*>(view.data) + y * view.rowStride;
    const std::int64_t W = view.width, C = view.channels;
    if (view.channelStride == 1 && view.columnStride == C) {
        if constexpr (std::is_same<S, double>::value) {
            std::memcpy(out, row, static_cast<std::size_t>(W * C) * sizeof(double));
        } else {
            for (std::int64_t e = 0; e < W * C; ++e) out[e] = sampleValue(row[e], view.divideIntegers);
        }
        return;
    }
    for (std::int64_t x = 0; x < W; ++x) {
        for (std::int64_t c = 0; c < C; ++c) {
            out[x * C + c] =
                sampleValue(row[x * view.columnStride + c * view.channelStride], view.divideIntegers);
        }
    }
}

// Row y of B into out[x * channels + c].
inline void convertFrameRow(const SampleView& view, std::int32_t y, double* out) {
    withElementType(view.elementClass,
                    [&](auto tag) { convertFrameRowOf<decltype(tag)>(view, y, out); });
}

// The result's row y as the row sampler writes it.
inline double* resultRow(const ResultView& view, std::int32_t y) {
    return view.data + y * view.rowStride;
}

// The output row's elements, pixel x's channel c at [x * channels + c]:
// the result's, and Wx's and Wy's when they are wanted.
struct RowTarget {
    double* data;
    double* gradientX = nullptr;
    double* gradientY = nullptr;
};

// A's pixel at the pixels the path's inside test finds outside, a block of
// pixels at a time, and Wx = Wy = 0 there when they are wanted; the mask,
// when wanted, every pixel's bit; the reach of the others.
template <typename S>
RowReach fallbackRowOf(const SampleView& a, std::int32_t y, const double* u, const double* v,
                       std::int32_t width, std::int32_t height,
                       RowTarget out, OutsideRowKernel outsideRow, const MaskView& mask) {
    const S* row = static_cast<const S*>(a.data) + y * a.rowStride;
    const std::int64_t C = a.channels;
    std::uint8_t* maskRow = mask.data == nullptr ? nullptr : mask.data + y * mask.rowStride;
    RowReach reach{height, -1};
    std::uint64_t outside[kOutsideRowsBlock / 64];
    for (std::int32_t first = 0; first < width; first += kOutsideRowsBlock) {
        const std::int32_t rest = width - first;
        const std::int32_t count = rest < kOutsideRowsBlock ? rest : kOutsideRowsBlock;
        outsideRow(u, v, y, first, count, width, height, outside, reach);
        if (maskRow != nullptr) {
            writeOutsideBits(maskRow + static_cast<std::int64_t>(first) * mask.columnStride, mask.columnStride,
                             outside, count);
        }
        forEachOutside(outside, count, [&](std::int32_t k) {
            const std::int64_t x = static_cast<std::int64_t>(first) + k;
            const S* pixel = row + x * a.columnStride;
            for (std::int64_t c = 0; c < C; ++c) {
                out.data[x * C + c] = sampleValue(pixel[c * a.channelStride], a.divideIntegers);
            }
            if (out.gradientX != nullptr) {
                for (std::int64_t c = 0; c < C; ++c) {
                    out.gradientX[x * C + c] = 0.0;
                    out.gradientY[x * C + c] = 0.0;
                }
            }
        });
    }
    return reach;
}

// Pixels of output row y that leave B take A's pixel in out.
inline RowReach fallbackRow(const SampleView& a, std::int32_t y, const double* u,
                            const double* v, std::int32_t width,
                            std::int32_t height, RowTarget out, OutsideRowKernel outsideRow,
                            const MaskView& mask) {
    RowReach reach{0, -1};
    withElementType(a.elementClass, [&](auto tag) {
        reach = fallbackRowOf<decltype(tag)>(a, y, u, v, width, height, out,
                                             outsideRow, mask);
    });
    return reach;
}

}  // namespace velmora

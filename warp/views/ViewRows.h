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
//                   moved position leaves B (the samplers' inside test, on
//                   the same doubles), the mask when wanted, and the rows of
//                   B the other pixels' cells use
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "warp/paths/SampleRow.h"
#include "warp/views/SampleView.h"

namespace velmora {

// A result the row route writes where it lies: pixels side by side in a row,
// their channels side by side.
inline bool resultTakesRows(const ResultView& view, std::int32_t channels) {
    return view.channelStride == 1 && view.columnStride == channels;
}

// U and V read where they lie: doubles, their pixels at one stride.
inline bool flowRowsInPlace(const SampleView& u, const SampleView& v) {
    return u.elementClass == ElementClass::Double && v.elementClass == ElementClass::Double &&
           u.columnStride == v.columnStride;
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

template <typename S>
RowReach fallbackRowOf(const SampleView& a, std::int32_t y, const double* u, const double* v,
                       std::int64_t flowStride, std::int32_t width, std::int32_t height,
                       double* out, const MaskView& mask) {
    const S* row = static_cast<const S*>(a.data) + y * a.rowStride;
    const std::int64_t C = a.channels;
    const double lastColumn = width - 1, lastRow = height - 1;
    std::uint8_t* maskRow = mask.data == nullptr ? nullptr : mask.data + y * mask.rowStride;
    RowReach reach{height, -1};
    for (std::int64_t x = 0; x < width; ++x) {
        const double X = static_cast<double>(x) + u[x * flowStride];
        const double Y = static_cast<double>(y) + v[x * flowStride];
        const bool outside = X < 0.0 || X > lastColumn || Y < 0.0 || Y > lastRow;
        if (maskRow != nullptr) maskRow[x * mask.columnStride] = outside ? 1 : 0;
        if (outside) {
            const S* pixel = row + x * a.columnStride;
            for (std::int64_t c = 0; c < C; ++c) {
                out[x * C + c] = sampleValue(pixel[c * a.channelStride], a.divideIntegers);
            }
            continue;
        }
        // The cell's rows as the samplers find them: NaN gives row 0.
        const std::int32_t y0 = Y == Y ? static_cast<std::int32_t>(Y) : 0;
        const std::int32_t y1 = y0 + 1 < height ? y0 + 1 : height - 1;
        if (y0 < reach.first) reach.first = y0;
        if (y1 > reach.last) reach.last = y1;
    }
    return reach;
}

// Pixels of output row y that leave B take A's pixel in out[x * channels + c].
inline RowReach fallbackRow(const SampleView& a, std::int32_t y, const double* u,
                            const double* v, std::int64_t flowStride, std::int32_t width,
                            std::int32_t height, double* out, const MaskView& mask) {
    RowReach reach{0, -1};
    withElementType(a.elementClass, [&](auto tag) {
        reach = fallbackRowOf<decltype(tag)>(a, y, u, v, flowStride, width, height, out, mask);
    });
    return reach;
}

}  // namespace velmora

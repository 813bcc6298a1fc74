// What the warp driver reads from and writes to the views of one output
// column, each element converted by its own class (SampleView.h):
//
//   flowColumn      channel 0 of a displacement column where it lies, when
//                   the view holds doubles down its columns
//   convertFlowStrip  else channel 0 of a strip of columns, converted
//   fallbackColumn  A's pixel, all channels, at every row of the column
//                   whose moved position leaves B (the path's inside test,
//                   the sampler's own on the same doubles), and the columns
//                   of B the other rows' cells use; with a mask, the
//                   column's outside bits, every row once
//   convertFrameColumn  a column of B as doubles (the derivative window's
//                   columns, when B is not planar doubles)
#pragma once

#include <cstdint>

#include "warp/views/SampleView.h"
#include "warp/paths/WarpPaths.h"

// The flow strip walk below goes a row at a time on purpose; g++ -O3 would
// interchange its loops back into a column-at-a-time walk.
#if defined(__GNUC__) && !defined(__clang__)
#define VELMORA_NO_LOOP_INTERCHANGE __attribute__((optimize("no-loop-interchange")))
#else
#define VELMORA_NO_LOOP_INTERCHANGE
#endif

namespace velmora {

// The result's column x as the sampler writes it: element (y, c) at
// data[y + c * channelStride]; Wx's and Wy's likewise when they are wanted.
struct ColumnTarget {
    double* data;
    std::int64_t channelStride;
    double* gradientX = nullptr;
    double* gradientY = nullptr;
};

// Columns x ... x + count - 1 of a displacement view's channel 0 into
// out[k * height + y]. Walked a row at a time across the strip: in an image
// record a row's pixels lie side by side while its columns lie a row apart.
template <typename S>
VELMORA_NO_LOOP_INTERCHANGE void convertFlowStrip(const SampleView& view, std::int32_t x, std::int32_t count, double* out) {
    const S* data = static_cast<const S*>(view.data) + x * view.columnStride;
    const std::int64_t H = view.height;
    for (std::int64_t y = 0; y < H; ++y) {
        const S* row = data + y * view.rowStride;
        for (std::int64_t k = 0; k < count; ++k) {
            out[k * H + y] = sampleValue(row[k * view.columnStride], view.divideIntegers);
        }
    }
}

inline bool flowReadsInPlace(const SampleView& view) {
    return view.elementClass == ElementClass::Double && view.rowStride == 1;
}

// Column x's displacements where they lie.
inline const double* flowColumn(const SampleView& view, std::int32_t x) {
    return static_cast<const double*>(view.data) + x * view.columnStride;
}

inline void convertFlowStrip(const SampleView& view, std::int32_t x, std::int32_t count,
                             double* out) {
    withElementType(view.elementClass,
                    [&](auto tag) { convertFlowStrip<decltype(tag)>(view, x, count, out); });
}

// A's pixel at the rows the path's inside test finds outside, a block of
// rows at a time, and Wx = Wy = 0 there when they are wanted; the reach of
// the others. The mask, when wanted, gets every
// row's bit, 0 for the blocks that are all inside too.
template <typename S>
ColumnReach fallbackColumnOf(const SampleView& a, std::int32_t x, const double* u,
                             const double* v, std::int32_t width, std::int32_t height,
                             ColumnTarget out, OutsideRowsKernel outsideRows,
                             const MaskView& mask) {
    const S* column = static_cast<const S*>(a.data) + x * a.columnStride;
    const std::int32_t C = a.channels;
    ColumnReach reach{width, -1};
    std::uint64_t outside[kOutsideRowsBlock / 64];
    for (std::int64_t first = 0; first < height; first += kOutsideRowsBlock) {
        const std::int64_t rest = height - first;
        const std::int32_t count = rest < kOutsideRowsBlock ? static_cast<std::int32_t>(rest)
                                                            : kOutsideRowsBlock;
        outsideRows(u, v, x, first, count, width, height, outside, reach);
        if (mask.data != nullptr) {
            writeOutsideBits(mask.data + x * mask.columnStride + first * mask.rowStride, mask.rowStride,
                             outside, count);
        }
        forEachOutside(outside, count, [&](std::int32_t k) {
            const std::int64_t y = first + k;
            const S* pixel = column + y * a.rowStride;
            for (std::int32_t c = 0; c < C; ++c) {
                out.data[y + c * out.channelStride] = sampleValue(pixel[c * a.channelStride], a.divideIntegers);
            }
            if (out.gradientX != nullptr) {
                for (std::int32_t c = 0; c < C; ++c) {
                    out.gradientX[y + c * out.channelStride] = 0.0;
                    out.gradientY[y + c * out.channelStride] = 0.0;
                }
            }
        });
    }
    return reach;
}

inline ColumnReach fallbackColumn(const SampleView& a, std::int32_t x, const double* u,
                                  const double* v, std::int32_t width, std::int32_t height,
                                  ColumnTarget out, OutsideRowsKernel outsideRows,
                                  const MaskView& mask) {
    ColumnReach reach{0, -1};
    withElementType(a.elementClass, [&](auto tag) {
        reach = fallbackColumnOf<decltype(tag)>(a, x, u, v, width, height, out, outsideRows, mask);
    });
    return reach;
}

// Column x of B, every channel, as doubles: channel c's rows at
// out[c * channelStride + y].
template <typename S>
void convertFrameColumnOf(const SampleView& view, std::int32_t x, double* out,
                          std::int64_t channelStride) {
    const S* column = static_cast<const S*>(view.data) + x * view.columnStride;
    for (std::int64_t c = 0; c < view.channels; ++c) {
        const S* in = column + c * view.channelStride;
        double* to = out + c * channelStride;
        for (std::int64_t y = 0; y < view.height; ++y) {
            to[y] = sampleValue(in[y * view.rowStride], view.divideIntegers);
        }
    }
}

inline void convertFrameColumn(const SampleView& view, std::int32_t x, double* out,
                               std::int64_t channelStride) {
    withElementType(view.elementClass, [&](auto tag) {
        convertFrameColumnOf<decltype(tag)>(view, x, out, channelStride);
    });
}

}  // namespace velmora

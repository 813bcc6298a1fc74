// The row sampler of a warp path (SampleRow.h), written once over a lane
// type L, around the same coefficient schedule as the column sampler
// (PatchSchedule.h). Its lanes hold L::kWidth consecutive elements
// e = x * C + c of the output row -- what is contiguous in interleaved rows
// -- each lane taking its pixel's cell (pixel x = e div C). The cells of
// L::kWidth pixels are found at once in pixel lanes, from the row's
// displacements as they lie, and picked from those lanes into the C element
// vectors of the pixels' channels (L::pick); the corner of
// lane e lies at (row & mask) * rowLength + x0 * C + c in the window, so
// where every lane's corner index is the first lane's plus its lane number
// (one cell row and a cell column that moves with the pixel: most groups of
// a smooth flow) each corner vector is one load, else one element at a time.
// Include after VELMORA_KERNEL_TARGET (KernelTarget.h).
#pragma once

#include <cstdint>

#include "warp/lanes/ColumnKernels.h"
#include "warp/lanes/KernelTarget.h"
#include "warp/lanes/PatchSchedule.h"
#include "warp/paths/SampleRow.h"

namespace velmora {
namespace lanes {

// One pixel's cell: its fractions and the element index of channel 0 of
// each corner, in the order (x0, y0), (x0, y1), (x1, y0), (x1, y1).
struct PixelCell {
    bool inside;
    double s, t;
    std::int32_t corner[4];
};

// The inside test and the cell of one pixel, as every path makes them
// (CellAndTaps.h). Outside pixels get a cell at element 0 with zero
// fractions, never stored.
template <typename L>
VELMORA_KERNEL_INLINE PixelCell pixelCell(const RowInputs& in, std::int64_t x, std::int64_t y) {
    using One = OneOf<L>;
    PixelCell cell{false, 0.0, 0.0, {0, 0, 0, 0}};
    const double X = static_cast<double>(x) + in.u[x];
    const double Y = static_cast<double>(y) + in.v[x];
    if (outsideOf<One>(X, Y, in.width, in.height)) return cell;
    const CellOf<One> at = cellOf<One>(X, Y, false, in.width, in.height);
    cell.inside = true;
    cell.s = at.s;
    cell.t = at.t;
    // Below the frame's element count, so 32 bits hold them.
    const std::int32_t row0 = static_cast<std::int32_t>((at.y0 & in.rowMask) * in.rowLength);
    const std::int32_t row1 = static_cast<std::int32_t>((at.y1 & in.rowMask) * in.rowLength);
    const std::int32_t column0 = at.x0 * in.channels, column1 = at.x1 * in.channels;
    cell.corner[0] = row0 + column0;
    cell.corner[1] = row1 + column0;
    cell.corner[2] = row0 + column1;
    cell.corner[3] = row1 + column1;
    return cell;
}

// The lanes of one group: the elements e ... e + count - 1; lanes past them
// repeat the last one, not stored.
template <typename L>
struct ElementGroup {
    static constexpr int W = L::kWidth;
    unsigned insideBits;  // bit l set when element e + l exists and is inside
    bool consecutive;     // every corner index is lane 0's plus the lane number
    double s[W], t[W];
    std::int32_t corner[4][W];
};

template <typename L, bool consecutive, typename V = typename L::Vector>
VELMORA_KERNEL_INLINE void loadRowCorners(const double* p, const std::int32_t (*index)[L::kWidth],
                                          V& v00, V& v01, V& v10, V& v11) {
    if (consecutive) {
        v00 = L::load(p + index[0][0]);
        v01 = L::load(p + index[1][0]);
        v10 = L::load(p + index[2][0]);
        v11 = L::load(p + index[3][0]);
    } else {
        v00 = L::gather(p, index[0]);
        v01 = L::gather(p, index[1]);
        v10 = L::gather(p, index[2]);
        v11 = L::gather(p, index[3]);
    }
}

// The group's elements from element e of the row on; with `gradient`, Wx
// and Wy beside them from the same coefficients.
template <typename L, bool consecutive, bool gradient>
VELMORA_KERNEL_INLINE void sampleElements(const RowInputs& in, const ElementGroup<L>& g,
                                          typename L::Vector s, typename L::Vector t,
                                          std::int64_t e) {
    using V = typename L::Vector;
    const Powers<L> powers = powersOf<L>(s, t);
    const Constants<L> k = constants<L>();
    GradientPowers<L> factors;
    if constexpr (gradient) factors = gradientPowersOf<L>(powers, k);
    PatchSums<L> sums;
    GradientSums<L> gs;
    V v00, v01, v10, v11;
    loadRowCorners<L, consecutive>(in.frame, g.corner, v00, v01, v10, v11);
    addF(sums, k, v00, v01, v10, v11);
    loadRowCorners<L, consecutive>(in.dx, g.corner, v00, v01, v10, v11);
    addFx(sums, k, powers, v00, v01, v10, v11);
    if constexpr (gradient) gradientFx(gs, sums, factors, v00, v10);
    loadRowCorners<L, consecutive>(in.dy, g.corner, v00, v01, v10, v11);
    addFy(sums, k, powers, v00, v01, v10, v11);
    if constexpr (gradient) gradientFy(gs, sums, factors, v00, v01);
    loadRowCorners<L, consecutive>(in.dxy, g.corner, v00, v01, v10, v11);
    const V value = addFxy(sums, k, powers, v00, v01, v10, v11);
    storeLanes<L>(in.result + e, value, g.insideBits);
    if constexpr (gradient) {
        gradientFxy(gs, sums, powers, factors, v00, v01, v10);
        storeLanes<L>(in.gradientX + e, gs.wx, g.insideBits);
        storeLanes<L>(in.gradientY + e, gs.wy, g.insideBits);
    }
}

// Channels up to which the cells are found in vectors (below).
constexpr std::int64_t kVectorCellChannels = 16;

// The cells of pixels x ... x + L::kWidth - 1 of output row y, a pixel in
// each lane, the first count of them in the row (lanes past them take the
// row's last pixel again): the bits of the inside ones, the fractions, and
// each corner's element index of channel 0.
template <typename L>
VELMORA_KERNEL_INLINE unsigned pixelCells(const RowInputs& in, std::int64_t y, std::int32_t x,
                                          int count, typename L::Vector& s, typename L::Vector& t,
                                          typename L::Ints (&corner)[4]) {
    using V = typename L::Vector;
    using I = typename L::Ints;
    constexpr int W = L::kWidth;
    I pixel = L::add(L::broadcastInt(x), L::intLaneNumbers());
    V du, dv;
    if (count == W) {
        du = L::load(in.u + x);
        dv = L::load(in.v + x);
    } else {
        pixel = L::min(pixel, L::broadcastInt(x + count - 1));
        std::int32_t index[W];
        L::storeInts(index, pixel);
        du = L::gather(in.u, index);
        dv = L::gather(in.v, index);
    }
    const V X = L::toDoubles(pixel) + du;
    const V Y = L::broadcast(static_cast<double>(y)) + dv;
    const typename L::Mask outside = outsideOf<L>(X, Y, in.width, in.height);
    const unsigned inside = ~L::bits(outside) & ((1u << count) - 1);
    if (inside == 0) return 0;
    const CellOf<L> cell = cellOf<L>(X, Y, outside, in.width, in.height);
    const I x0 = cell.x0, x1 = cell.x1, y0 = cell.y0, y1 = cell.y1;
    s = cell.s;
    t = cell.t;
    // Below the frame's element count, so 32 bits hold them.
    const I rowLength = L::broadcastInt(static_cast<std::int32_t>(in.rowLength));
    const I mask = L::broadcastInt(in.rowMask);
    const I row0 = L::mul(L::bitAnd(y0, mask), rowLength);
    const I row1 = L::mul(L::bitAnd(y1, mask), rowLength);
    const I C = L::broadcastInt(in.channels);
    const I column0 = L::mul(x0, C), column1 = L::mul(x1, C);
    corner[0] = L::add(row0, column0);
    corner[1] = L::add(row1, column0);
    corner[2] = L::add(row0, column1);
    corner[3] = L::add(row1, column1);
    return inside;
}

// Pixels first ... end - 1 of output row y, L::kWidth elements at a time.
template <typename L, bool gradient>
VELMORA_KERNEL_INLINE void sampleRowOf(const RowInputs& in, std::int64_t y, std::int32_t first,
                                     std::int32_t end) {
    using V = typename L::Vector;
    using I = typename L::Ints;
    constexpr int W = L::kWidth;
    const std::int64_t C = in.channels;
    const std::int64_t last = static_cast<std::int64_t>(end) * C;
    const unsigned all = (1u << W) - 1;
    ElementGroup<L> g;
    if (C <= kVectorCellChannels) {
        // The cells of W pixels at a time, found in pixel lanes, then handed
        // to the C element vectors of those pixels: lane l of vector j is
        // element j * W + l of the group, of pixel pixelOf[j * W + l] and
        // channel channelOf[j * W + l].
        std::int32_t pixelOf[kVectorCellChannels * W], channelIndex[kVectorCellChannels * W];
        double channelOf[kVectorCellChannels * W];
        for (std::int32_t e = 0, pixel = 0, c = 0; e < C * W; ++e) {
            pixelOf[e] = pixel;
            channelIndex[e] = c;
            channelOf[e] = c;
            if (++c == C) {
                c = 0;
                ++pixel;
            }
        }
        const I pixelStep = L::mul(L::intLaneNumbers(), L::broadcastInt(static_cast<std::int32_t>(C)));
        for (std::int64_t x = first; x < end; x += W) {
            const int count = end - x < W ? static_cast<int>(end - x) : W;
            V s, t;
            I corner[4];
            const unsigned inside = pixelCells<L>(in, y, static_cast<std::int32_t>(x), count, s, t, corner);
            if (inside == 0) continue;
            // Every pixel inside, in one cell row, its cell column one past
            // the previous pixel's (most groups of a smooth flow): every
            // element vector's corners lie side by side.
            bool whole = inside == all;
            for (int k = 0; k < 4 && whole; ++k) {
                whole = L::equalBits(corner[k], L::add(L::firstInt(corner[k]), pixelStep)) == all;
            }
            if (whole) {
                std::int32_t base[4][W];
                for (int k = 0; k < 4; ++k) L::storeInts(base[k], corner[k]);
                g.insideBits = all;
                for (std::int64_t j = 0; j < C; ++j) {
                    const std::int32_t* lanes = pixelOf + j * W;
                    const std::int32_t c = channelIndex[j * W];
                    for (int k = 0; k < 4; ++k) g.corner[k][0] = base[k][lanes[0]] + c;
                    sampleElements<L, true, gradient>(in, g, L::pick(s, lanes),
                                                      L::pick(t, lanes), x * C + j * W);
                }
                continue;
            }
            const std::int64_t elements = count * C;
            for (std::int64_t j = 0; j * W < elements; ++j) {
                const std::int32_t* lanes = pixelOf + j * W;
                const std::int64_t rest = elements - j * W;
                const int n = rest < W ? static_cast<int>(rest) : W;
                unsigned bits = all;
                if (inside != all || n < W) {
                    bits = 0;
                    for (int l = 0; l < n; ++l) bits |= (inside >> lanes[l] & 1u) << l;
                    if (bits == 0) continue;
                }
                g.insideBits = bits;
                g.consecutive = n == W;
                const I c = L::truncate(L::load(channelOf + j * W));
                for (int k = 0; k < 4; ++k) {
                    const I index = L::add(L::pickInts(corner[k], lanes), c);
                    L::storeInts(g.corner[k], index);
                    const I side = L::add(L::firstInt(index), L::intLaneNumbers());
                    if (L::equalBits(index, side) != all) g.consecutive = false;
                }
                const std::int64_t out = x * C + j * W;
                if (g.consecutive) {
                    sampleElements<L, true, gradient>(in, g, L::pick(s, lanes), L::pick(t, lanes),
                                                      out);
                } else {
                    sampleElements<L, false, gradient>(in, g, L::pick(s, lanes), L::pick(t, lanes),
                                                       out);
                }
            }
        }
        return;
    }
    // Many channels: each lane's cell from its pixel's, found once.
    std::int64_t x = first, c = 0;  // the pixel and channel of the next element
    PixelCell cell = pixelCell<L>(in, x, y);
    for (std::int64_t e = static_cast<std::int64_t>(first) * C; e < last; e += W) {
        const std::int64_t rest = last - e;
        const int count = rest < W ? static_cast<int>(rest) : W;
        g.insideBits = 0;
        g.consecutive = count == W;
        for (int l = 0; l < count; ++l) {
            if (c == C) {
                c = 0;
                cell = pixelCell<L>(in, ++x, y);
            }
            g.s[l] = cell.s;
            g.t[l] = cell.t;
            for (int k = 0; k < 4; ++k) {
                const std::int32_t index = cell.corner[k] + static_cast<std::int32_t>(c);
                if (l > 0 && index != g.corner[k][l - 1] + 1) g.consecutive = false;
                g.corner[k][l] = index;
            }
            g.insideBits |= static_cast<unsigned>(cell.inside) << l;
            ++c;
        }
        for (int l = count; l < W; ++l) {
            g.s[l] = g.s[count - 1];
            g.t[l] = g.t[count - 1];
            for (int k = 0; k < 4; ++k) g.corner[k][l] = g.corner[k][count - 1];
        }
        if (g.insideBits == 0) continue;
        if (g.consecutive) {
            sampleElements<L, true, gradient>(in, g, L::load(g.s), L::load(g.t), e);
        } else {
            sampleElements<L, false, gradient>(in, g, L::load(g.s), L::load(g.t), e);
        }
    }
}

template <typename L>
VELMORA_KERNEL_INLINE void sampleRow(const RowInputs& in, std::int64_t y, std::int32_t first,
                                     std::int32_t end) {
    if (in.gradientX != nullptr) {
        sampleRowOf<L, true>(in, y, first, end);
    } else {
        sampleRowOf<L, false>(in, y, first, end);
    }
}

// ---------------------------------------------------------------------------
// The derivative rows (WarpPaths.h, DxRowKernel and DyRowKernel): the taps of
// the column kernels, element by element, W elements at a time.

template <typename L>
VELMORA_KERNEL_INLINE void dxRow(const double* f, double* dx, std::int32_t width,
                                 std::int32_t channels) {
    using V = typename L::Vector;
    constexpr std::int64_t W = L::kWidth;
    const double* k = kCentralDifference;
    const std::int64_t C = channels, last = (static_cast<std::int64_t>(width) - 1) * C;
    for (std::int64_t c = 0; c < C; ++c) dx[c] = threeTapsOf<L>(k, f[c], f[c], f[width > 1 ? C + c : c]);
    const V k0 = L::broadcast(k[0]), k1 = L::broadcast(k[1]), k2 = L::broadcast(k[2]);
    std::int64_t e = C;
    for (; e + W <= last; e += W) {
        L::store(dx + e, threeTaps<L>(k0, k1, k2, L::load(f + e - C), L::load(f + e), L::load(f + e + C)));
    }
    for (; e < last; ++e) dx[e] = threeTapsOf<L>(k, f[e - C], f[e], f[e + C]);
    if (width > 1) {
        for (e = last; e < last + C; ++e) dx[e] = threeTapsOf<L>(k, f[e - C], f[e], f[e]);
    }
}

template <typename L>
VELMORA_KERNEL_INLINE void dyRow(const double* above, const double* at, const double* below,
                                 const double* dxAbove, const double* dxAt, const double* dxBelow,
                                 std::int64_t length, double* dy, double* dxy) {
    using V = typename L::Vector;
    constexpr std::int64_t W = L::kWidth;
    const double* k = kCentralDifference;
    const V k0 = L::broadcast(k[0]), k1 = L::broadcast(k[1]), k2 = L::broadcast(k[2]);
    std::int64_t e = 0;
    for (; e + W <= length; e += W) {
        L::store(dy + e, threeTaps<L>(k0, k1, k2, L::load(above + e), L::load(at + e), L::load(below + e)));
        L::store(dxy + e, threeTaps<L>(k0, k1, k2, L::load(dxAbove + e), L::load(dxAt + e),
                                       L::load(dxBelow + e)));
    }
    for (; e < length; ++e) {
        dy[e] = threeTapsOf<L>(k, above[e], at[e], below[e]);
        dxy[e] = threeTapsOf<L>(k, dxAbove[e], dxAt[e], dxBelow[e]);
    }
}

// ---------------------------------------------------------------------------
// The inside test of a row's pixels (WarpPaths.h, OutsideRowKernel), as the
// samplers make it; the reach kept as the least and greatest Y of the inside
// lanes, NaN counted as 0, truncated at the end (as outsideRows keeps X).
template <typename L>
VELMORA_KERNEL_INLINE void outsideRow(const double* u, const double* v, std::int64_t y,
                                      std::int32_t first, std::int32_t count,
                                      std::int32_t width, std::int32_t height,
                                      std::uint64_t* outside, RowReach& reach) {
    using V = typename L::Vector;
    using I = typename L::Ints;
    constexpr std::int32_t W = L::kWidth;
    for (std::int32_t word = 0; word < (count + 63) / 64; ++word) outside[word] = 0;
    const V row = L::broadcast(static_cast<double>(y)), zero = L::broadcast(0.0);
    const V noLeast = L::broadcast(height), noGreatest = L::broadcast(-2.0);
    V least = noLeast, greatest = noGreatest;
    const I lastPixel = L::broadcastInt(first + count - 1);
    std::int32_t index[W];
    for (std::int32_t k = 0; k < count; k += W) {
        const std::int32_t rest = count - k < W ? count - k : W;
        const I pixel = L::min(L::add(L::broadcastInt(first + k), L::intLaneNumbers()), lastPixel);
        V du, dv;
        if (rest == W) {
            du = L::load(u + first + k);
            dv = L::load(v + first + k);
        } else {
            L::storeInts(index, pixel);
            du = L::gather(u, index);
            dv = L::gather(v, index);
        }
        const V X = L::toDoubles(pixel) + du;
        const V Y = row + dv;
        const typename L::Mask out = outsideOf<L>(X, Y, width, height);
        const unsigned lanes = (1u << rest) - 1;
        outside[k / 64] |= static_cast<std::uint64_t>(L::bits(out) & lanes) << (k % 64);
        const V start = L::select(L::isNaN(Y), zero, Y);
        least = L::min(least, L::select(out, noLeast, start));
        greatest = L::max(greatest, L::select(out, noGreatest, start));
    }
    widenReach<L>(least, greatest, height - 1, reach);
}

}  // namespace lanes
}  // namespace velmora

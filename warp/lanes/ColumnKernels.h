// The column kernels of a warp path (WarpPaths.h), written once over a lane
// type L: the sampler of one output column (SampleColumn.h), the derivative
// images of one column and the inside test of a column's rows. The lanes
// hold L::kWidth consecutive rows of the column. This file is the column
// addressing -- cells, corner indexes, how a group's corners are loaded,
// tails and stores -- around the coefficient schedule (PatchSchedule.h).
// Include after VELMORA_KERNEL_TARGET (KernelTarget.h); a vector unit's file
// (warp/vectorised/) wraps these in its entry points.
#pragma once

#include <cstdint>

#include "warp/lanes/CellAndTaps.h"
#include "warp/lanes/KernelTarget.h"
#include "warp/lanes/PatchSchedule.h"
#include "warp/paths/SampleColumn.h"
#include "warp/paths/WarpPaths.h"

namespace velmora {
namespace lanes {

enum Corner { k00 = 0, k01 = 1, k10 = 2, k11 = 3 };

// How a group's sixteen corner vectors are read.
enum Loads {
    kWhole,  // every lane's corners lie side by side: one vector load each
    kSpan,   // every lane in one column, its rows within L::kSpan rows from
             // lane 0's: the span loaded whole, each lane's corners picked
             // from it (lane types with kSpanLoads only)
    kPairs,  // corners (x, y0) and (x, y1 = y0 + 1) of a lane lie side by side
    kSingle  // one element at a time
};

// The cells of the rows y ... y + L::kWidth - 1 of one output column. The
// fractions are kept as doubles, not vectors, so that no local needs more
// than a double's alignment (mingw-w64 does not realign its stack).
template <typename L>
struct Cells {
    static constexpr int W = L::kWidth;
    unsigned insideBits;  // bit l set when row y + l exists and is inside
    Loads loads;
    double s[W], t[W];    // column and row fractions
    // Element index of channel 0 of each corner and lane, in B and in the
    // derivatives: [corner][lane].
    std::int32_t frame[4][W];
    std::int32_t derivative[4][W];
    std::int32_t span[W];  // kSpan: each lane's y0 less lane 0's
};

// W values from p on; lanes past the column's end (count < W) repeat its
// last row.
template <typename L>
VELMORA_KERNEL_INLINE typename L::Vector rowValues(const double* p, std::int32_t count) {
    if (count == L::kWidth) return L::load(p);
    double lanes[L::kWidth];
    for (int l = 0; l < L::kWidth; ++l) lanes[l] = p[l < count ? l : count - 1];
    return L::load(lanes);
}

// The rows y + l as doubles, likewise.
template <typename L>
VELMORA_KERNEL_INLINE typename L::Vector rowNumbers(std::int64_t y, std::int32_t count) {
    if (count == L::kWidth) return L::broadcast(static_cast<double>(y)) + L::laneNumbers();
    double lanes[L::kWidth];
    for (int l = 0; l < L::kWidth; ++l) lanes[l] = l < count ? l : count - 1;
    return L::broadcast(static_cast<double>(y)) + L::load(lanes);
}

// The cell: x0 by truncation, 0 for NaN (and, never used, for outside
// lanes); x1 = min(x0 + 1, W - 1); s = X - x0; likewise rows. Corner index
// (column & mask) * H + row, in 32-bit integers: each lies below the plane's
// size; B and the derivatives each with their own mask.
template <typename L>
VELMORA_KERNEL_INLINE void cellsOf(const ColumnInputs& in, std::int32_t x, std::int64_t y,
                                   std::int32_t count, Cells<L>& q) {
    using V = typename L::Vector;
    using I = typename L::Ints;
    const V X = L::broadcast(x) + rowValues<L>(in.u + y, count);
    const V Y = rowNumbers<L>(y, count) + rowValues<L>(in.v + y, count);
    const typename L::Mask outside = outsideOf<L>(X, Y, in.width, in.height);
    const unsigned lanes = (1u << count) - 1;
    q.insideBits = ~L::bits(outside) & lanes;
    if (q.insideBits == 0) return;

    const CellOf<L> cell = cellOf<L>(X, Y, outside, in.width, in.height);
    const I x0 = cell.x0, x1 = cell.x1, y0 = cell.y0, y1 = cell.y1;
    const I one = L::broadcastInt(1);
    L::store(q.s, cell.s);
    L::store(q.t, cell.t);

    const I height = L::broadcastInt(in.height);
    const I mask = L::broadcastInt(in.derivativeColumnMask);
    const I frameMask = L::broadcastInt(in.frameColumnMask);
    const I column0 = L::mul(L::bitAnd(x0, frameMask), height);
    const I column1 = L::mul(L::bitAnd(x1, frameMask), height);
    const I slot0 = L::mul(L::bitAnd(x0, mask), height);
    const I slot1 = L::mul(L::bitAnd(x1, mask), height);
    L::storeInts(q.frame[k00], L::add(column0, y0));
    L::storeInts(q.frame[k01], L::add(column0, y1));
    L::storeInts(q.frame[k10], L::add(column1, y0));
    L::storeInts(q.frame[k11], L::add(column1, y1));
    L::storeInts(q.derivative[k00], L::add(slot0, y0));
    L::storeInts(q.derivative[k01], L::add(slot0, y1));
    L::storeInts(q.derivative[k10], L::add(slot1, y0));
    L::storeInts(q.derivative[k11], L::add(slot1, y1));
    // Side by side: every lane in one column (so x1 is one column too), rows
    // y0 consecutive, and y1 = y0 + 1 in each lane (a cell that is no cell
    // of the last row). Then every corner's indexes, in B and in the
    // derivatives, are consecutive.
    const unsigned all = (1u << L::kWidth) - 1;
    const unsigned pairs = L::equalBits(L::add(y0, one), y1);
    const unsigned oneColumn = L::equalBits(x0, L::firstInt(x0));
    const unsigned consecutive = L::equalBits(y0, L::add(L::firstInt(y0), L::intLaneNumbers()));
    if ((pairs & oneColumn & consecutive) == all) {
        q.loads = kWhole;
        return;
    }
    q.loads = pairs == all ? kPairs : kSingle;
    if constexpr (L::kSpanLoads) {
        // One column, y0 from lane 0's to L::kSpan - 2 rows below it, and the
        // span inside the column (so inside every image's column).
        const I first = L::firstInt(y0);
        const unsigned below = L::equalBits(L::min(y0, first), first);
        const unsigned within = L::equalBits(L::min(y0, L::add(first, L::broadcastInt(L::kSpan - 2))), y0);
        if (q.loads == kPairs && (oneColumn & below & within) == all) {
            std::int32_t rows[L::kWidth];
            L::storeInts(rows, y0);
            if (rows[0] + L::kSpan <= in.height) {
                for (int l = 0; l < L::kWidth; ++l) q.span[l] = rows[l] - rows[0];
                q.loads = kSpan;
            }
        }
    }
}

// What a group's loads need besides the indexes: for kSpan, the lane type's
// form of the lanes' rows within the span (an empty one without span loads).
template <typename L, bool spans = L::kSpanLoads>
struct SpanRows {
    VELMORA_KERNEL_INLINE explicit SpanRows(const std::int32_t*) {}
};
template <typename L>
struct SpanRows<L, true> {
    typename L::SpanIndex rows;
    VELMORA_KERNEL_INLINE explicit SpanRows(const std::int32_t* span) : rows(L::spanIndex(span)) {}
};

// The four corner vectors of one image (B or a derivative) and channel.
template <typename L, Loads loads, typename V = typename L::Vector>
VELMORA_KERNEL_INLINE void loadCorners(const double* p, const std::int32_t (*index)[L::kWidth],
                                       const SpanRows<L>& span, V& v00, V& v01, V& v10, V& v11) {
    if constexpr (loads == kSpan) {
        if constexpr (L::kSpanLoads) {
            L::loadSpan(p + index[k00][0], span.rows, v00, v01);
            L::loadSpan(p + index[k10][0], span.rows, v10, v11);
        }
    } else if (loads == kWhole) {
        v00 = L::load(p + index[k00][0]);
        v01 = L::load(p + index[k01][0]);
        v10 = L::load(p + index[k10][0]);
        v11 = L::load(p + index[k11][0]);
    } else if (loads == kPairs) {
        L::loadPairs(p, index[k00], v00, v01);
        L::loadPairs(p, index[k10], v10, v11);
    } else {
        v00 = L::gather(p, index[k00]);
        v01 = L::gather(p, index[k01]);
        v10 = L::gather(p, index[k10]);
        v11 = L::gather(p, index[k11]);
    }
}

// Stores a group's lanes from out on: every lane, or the inside ones.
template <typename L>
VELMORA_KERNEL_INLINE void storeLanes(double* out, typename L::Vector value, unsigned insideBits) {
    const unsigned all = (1u << L::kWidth) - 1;
    if (insideBits == all) {
        L::store(out, value);
    } else {
        L::storeSome(out, value, L::storeMask(insideBits));
    }
}

// Every channel of the group's inside rows, into the column from row y on;
// with `gradient`, Wx and Wy beside them from the same coefficients.
template <typename L, Loads loads, bool gradient>
VELMORA_KERNEL_INLINE void sampleGroup(const ColumnInputs& in, const Cells<L>& q, std::int64_t y) {
    using V = typename L::Vector;
    const Powers<L> powers = powersOf<L>(L::load(q.s), L::load(q.t));
    const Constants<L> k = constants<L>();
    GradientPowers<L> factors;
    if constexpr (gradient) factors = gradientPowersOf<L>(powers, k);
    const SpanRows<L> span(q.span);
    for (std::int32_t c = 0; c < in.channels; ++c) {
        const std::int64_t d = c * in.derivativeChannelStride;
        PatchSums<L> sums;
        GradientSums<L> g;
        V v00, v01, v10, v11;
        loadCorners<L, loads>(in.frame + c * in.frameChannelStride, q.frame, span, v00, v01, v10, v11);
        addF(sums, k, v00, v01, v10, v11);
        loadCorners<L, loads>(in.dx + d, q.derivative, span, v00, v01, v10, v11);
        addFx(sums, k, powers, v00, v01, v10, v11);
        if constexpr (gradient) gradientFx(g, sums, factors, v00, v10);
        loadCorners<L, loads>(in.dy + d, q.derivative, span, v00, v01, v10, v11);
        addFy(sums, k, powers, v00, v01, v10, v11);
        if constexpr (gradient) gradientFy(g, sums, factors, v00, v01);
        loadCorners<L, loads>(in.dxy + d, q.derivative, span, v00, v01, v10, v11);
        const V value = addFxy(sums, k, powers, v00, v01, v10, v11);
        const std::int64_t element = y + c * in.resultChannelStride;
        storeLanes<L>(in.result + element, value, q.insideBits);
        if constexpr (gradient) {
            gradientFxy(g, sums, powers, factors, v00, v01, v10);
            storeLanes<L>(in.gradientX + element, g.wx, q.insideBits);
            storeLanes<L>(in.gradientY + element, g.wy, q.insideBits);
        }
    }
}

// The sampler: a group of W rows at a time, the cells of the next group
// found before the current one is evaluated, so that their index arithmetic
// overlaps the sums. The caller is a noinline entry point of its own, so
// the loop's registers are its own.
template <typename L, bool gradient>
VELMORA_KERNEL_INLINE void sampleColumnOf(const ColumnInputs& in, std::int32_t x) {
    constexpr std::int32_t W = L::kWidth;
    const std::int64_t H = in.height;
    if (H <= 0) return;
    Cells<L> cells[2];
    int current = 0;
    cellsOf<L>(in, x, 0, H < W ? static_cast<std::int32_t>(H) : W, cells[0]);
    for (std::int64_t y = 0; y < H; y += W, current ^= 1) {
        if (y + W < H) {
            const std::int64_t rest = H - y - W;
            cellsOf<L>(in, x, y + W, rest < W ? static_cast<std::int32_t>(rest) : W,
                       cells[current ^ 1]);
        }
        const Cells<L>& q = cells[current];
        if (q.insideBits == 0) continue;
        if (q.loads == kWhole) {
            sampleGroup<L, kWhole, gradient>(in, q, y);
        } else if (L::kSpanLoads && q.loads == kSpan) {
            sampleGroup<L, kSpan, gradient>(in, q, y);
        } else if (q.loads == kPairs) {
            sampleGroup<L, kPairs, gradient>(in, q, y);
        } else {
            sampleGroup<L, kSingle, gradient>(in, q, y);
        }
    }
}

template <typename L>
VELMORA_KERNEL_INLINE void sampleColumn(const ColumnInputs& in, std::int32_t x) {
    if (in.gradientX != nullptr) {
        sampleColumnOf<L, true>(in, x);
    } else {
        sampleColumnOf<L, false>(in, x);
    }
}

// ---------------------------------------------------------------------------
// The derivative images of one column (WarpPaths.h, DerivativeColumnKernel).

// One sweep down the column, W rows at a time: Dx of the next W rows is made
// before Dy and Dxy of the current W, which take their neighbouring rows of
// B and of Dx from registers (no load straddles two cache lines). Row 0's neighbour above is itself, as the clamped
// border has it; the last rows (those whose neighbours below lie in the last
// W) go one at a time.
template <typename L>
VELMORA_KERNEL_INLINE void derivativeColumn(const double* left, const double* middle,
                                            const double* right, std::int32_t rows, double* dx,
                                            double* dy, double* dxy, const double* kernel) {
    using V = typename L::Vector;
    constexpr std::int64_t W = L::kWidth;
    const std::int64_t n = rows;
    if (n < 2 * W) {
        derivativeRows<L>(left, middle, right, n, 0, dx, dy, dxy, kernel);
        return;
    }
    const V k0 = L::broadcast(kernel[0]), k1 = L::broadcast(kernel[1]), k2 = L::broadcast(kernel[2]);
    // The middle column's rows and Dx's, the W before (row 0's above is
    // itself), at and after the current ones.
    V middleBefore = L::broadcast(middle[0]), middleAt = L::load(middle);
    V before = L::broadcast(threeTapsOf<L>(kernel, left[0], middle[0], right[0]));
    V at = threeTaps<L>(k0, k1, k2, L::load(left), middleAt, L::load(right));
    std::int64_t y = 0;
    for (;;) {
        const V middleAfter = L::load(middle + y + W);
        const V after = threeTaps<L>(k0, k1, k2, L::load(left + y + W), middleAfter,
                                     L::load(right + y + W));
        L::store(dx + y, at);
        L::store(dy + y, threeTaps<L>(k0, k1, k2, L::rowsAbove(middleBefore, middleAt), middleAt,
                                      L::rowsBelow(middleAt, middleAfter)));
        L::store(dxy + y, threeTaps<L>(k0, k1, k2, L::rowsAbove(before, at), at,
                                       L::rowsBelow(at, after)));
        before = at;
        at = after;
        middleBefore = middleAt;
        middleAt = middleAfter;
        y += W;
        if (y + 2 * W > n) break;
    }
    derivativeRows<L>(left, middle, right, n, y, dx, dy, dxy, kernel);
}

// Widens reach by the cells of a block's inside lanes, kept as the least and
// greatest position of those lanes (see outsideRows): the least cell start is
// the truncated least position, the greatest cell end min(trunc(greatest) +
// 1, last). Reach: a ColumnReach of columns, or a RowReach of rows.
template <typename L, typename Reach>
VELMORA_KERNEL_INLINE void widenReach(typename L::Vector least, typename L::Vector greatest,
                                      std::int32_t last, Reach& reach) {
    constexpr std::int32_t W = L::kWidth;
    double lows[W], highs[W];
    L::store(lows, least);
    L::store(highs, greatest);
    double low = lows[0], high = highs[0];
    for (std::int32_t l = 1; l < W; ++l) {
        if (lows[l] < low) low = lows[l];
        if (highs[l] > high) high = highs[l];
    }
    const std::int32_t start = static_cast<std::int32_t>(low);
    std::int32_t end = static_cast<std::int32_t>(high) + 1;
    if (end > last) end = last;
    if (start < reach.first) reach.first = start;
    if (end > reach.last) reach.last = end;
}

// ---------------------------------------------------------------------------
// The inside test of a column's rows (WarpPaths.h, OutsideRowsKernel).
//
// The comparisons as the sampler makes them. The reach is kept as the least
// and greatest X of the inside lanes, NaN counted as 0, and truncated at the
// end: truncation keeps the order, so the least x0 is the truncated least X,
// and the greatest x1 is min(trunc(greatest X) + 1, width - 1). Outside
// lanes take W and -2, which leave the reach as it is (-2 gives x1 = -1).
template <typename L>
VELMORA_KERNEL_INLINE void outsideRows(const double* u, const double* v, std::int32_t x,
                                       std::int64_t first, std::int32_t count, std::int32_t width,
                                       std::int32_t height, std::uint64_t* outside,
                                       ColumnReach& reach) {
    using V = typename L::Vector;
    constexpr std::int32_t W = L::kWidth;
    for (std::int32_t word = 0; word < (count + 63) / 64; ++word) outside[word] = 0;
    const V column = L::broadcast(x), zero = L::broadcast(0.0);
    const V noLeast = L::broadcast(width), noGreatest = L::broadcast(-2.0);
    V least = noLeast, greatest = noGreatest;
    for (std::int32_t k = 0; k < count; k += W) {
        const std::int64_t y = first + k;
        const std::int32_t rest = count - k < W ? count - k : W;
        const V X = column + rowValues<L>(u + y, rest);
        const V Y = rowNumbers<L>(y, rest) + rowValues<L>(v + y, rest);
        const typename L::Mask out = outsideOf<L>(X, Y, width, height);
        const unsigned lanes = (1u << rest) - 1;
        outside[k / 64] |= static_cast<std::uint64_t>(L::bits(out) & lanes) << (k % 64);
        const V start = L::select(L::isNaN(X), zero, X);
        least = L::min(least, L::select(out, noLeast, start));
        greatest = L::max(greatest, L::select(out, noGreatest, start));
    }
    widenReach<L>(least, greatest, width - 1, reach);
}

}  // namespace lanes
}  // namespace velmora

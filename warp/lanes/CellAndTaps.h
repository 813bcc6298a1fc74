// The arithmetic every path shares (NumericContract.h, items 2 to 4),
// written once over a lane type L -- a vector unit's, or one element
// (OneOf<L>, LanesScalar.h): the inside test of a moved position, its cell
// and fractions, and the three taps of the derivative filters. The scalar
// path and every vector kernel call these and nothing else for it.
// Include after VELMORA_KERNEL_TARGET (KernelTarget.h).
#pragma once

#include <cstdint>

#include "warp/lanes/KernelTarget.h"
#include "warp/lanes/LanesScalar.h"

namespace velmora {
namespace lanes {

// X = x + u, Y = y + v; outside when X < 0, X > W - 1, Y < 0 or Y > H - 1,
// ordered (NaN counts as inside).
template <typename L>
VELMORA_KERNEL_INLINE typename L::Mask outsideOf(typename L::Vector X, typename L::Vector Y,
                                                 std::int32_t width, std::int32_t height) {
    const typename L::Vector zero = L::broadcast(0.0);
    return L::either(L::either(L::less(X, zero), L::greater(X, L::broadcast(width - 1))),
                     L::either(L::less(Y, zero), L::greater(Y, L::broadcast(height - 1))));
}

template <typename L>
struct CellOf {
    typename L::Ints x0, x1, y0, y1;
    typename L::Vector s, t;
};

// The cell: x0 by truncation, 0 for NaN (and, never used, for outside
// lanes); x1 = min(x0 + 1, W - 1); s = X - x0; likewise rows.
template <typename L>
VELMORA_KERNEL_INLINE CellOf<L> cellOf(typename L::Vector X, typename L::Vector Y,
                                       typename L::Mask outside, std::int32_t width,
                                       std::int32_t height) {
    const typename L::Vector zero = L::broadcast(0.0);
    const typename L::Ints one = L::broadcastInt(1);
    CellOf<L> cell;
    cell.x0 = L::truncate(L::select(L::either(outside, L::isNaN(X)), zero, X));
    cell.y0 = L::truncate(L::select(L::either(outside, L::isNaN(Y)), zero, Y));
    cell.x1 = L::min(L::add(cell.x0, one), L::broadcastInt(width - 1));
    cell.y1 = L::min(L::add(cell.y0, one), L::broadcastInt(height - 1));
    cell.s = X - L::toDoubles(cell.x0);
    cell.t = Y - L::toDoubles(cell.y0);
    return cell;
}

// acc = k0 * a + 0.0, then k1 * b + acc, then k2 * c + acc.
template <typename L, typename V = typename L::Vector>
VELMORA_KERNEL_INLINE V threeTaps(V k0, V k1, V k2, V a, V b, V c) {
    V acc = k0 * a + L::broadcast(0.0);
    acc = k1 * b + acc;
    acc = k2 * c + acc;
    return acc;
}

// One element as a lane type, of a type of its own for each unit L: its
// uses here are built for L's target, so they must not be shared with
// another unit's file.
template <typename L>
struct OneOf : scalar::Lanes {};

// threeTaps of one element with the kernel k.
template <typename L>
VELMORA_KERNEL_INLINE double threeTapsOf(const double* k, double a, double b, double c) {
    return threeTaps<OneOf<L>>(k[0], k[1], k[2], a, b, c);
}

// Dx, Dy and Dxy of rows first ... n - 1 of one column, one at a time, Dx of
// row first - 1 (if any) already in dx: left, middle and right are B's
// columns x - 1, x and x + 1; rows y - 1, y + 1 clamped to [0, n - 1].
template <typename L>
VELMORA_KERNEL_INLINE void derivativeRows(const double* left, const double* middle,
                                          const double* right, std::int64_t n, std::int64_t first,
                                          double* dx, double* dy, double* dxy, const double* kernel) {
    for (std::int64_t y = first; y < n; ++y) dx[y] = threeTapsOf<L>(kernel, left[y], middle[y], right[y]);
    for (std::int64_t y = first; y < n; ++y) {
        const std::int64_t above = y > 0 ? y - 1 : 0, below = y + 1 < n ? y + 1 : n - 1;
        dy[y] = threeTapsOf<L>(kernel, middle[above], middle[y], middle[below]);
        dxy[y] = threeTapsOf<L>(kernel, dx[above], dx[y], dx[below]);
    }
}

}  // namespace lanes
}  // namespace velmora

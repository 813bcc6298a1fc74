/*
 * Makes the x, y and mixed derivatives of one column of samples with a three-tap kernel. The x
 * pass combines the same row of three columns, the y pass runs down the middle column, and the
 * mixed pass runs down the x result, so it has to come after it. Passes go four rows at a time and
 * finish leftover rows singly.
 */
#include "warp/DerivativeColumnAvx2.h"

#include "warp/Avx2Support.h"

#if VELMORA_AVX2_PATH

namespace velmora {
namespace avx2 {
namespace {

double threeTaps(const double* k, double a, double b, double c) {
    // Adding 0.0 turns a -0.0 product into +0.0, as a sum started from zero would; the lane
    // version does the same.
    double acc = k[0] * a + 0.0;
    acc = k[1] * b + acc;
    acc = k[2] * c + acc;
    return acc;
}

VELMORA_AVX2_INLINE Lanes threeTaps(Lanes k0, Lanes k1, Lanes k2, Lanes a, Lanes b, Lanes c) {
    Lanes acc = k0 * a + broadcast(0.0);
    acc = k1 * b + acc;
    acc = k2 * c + acc;
    return acc;
}

// out[y] = taps over in[y - 1], in[y], in[y + 1], rows clamped to [0, n - 1].
VELMORA_AVX2 void alongColumn(const double* in, double* out, std::int64_t n, const double* kernel) {
    const Lanes k0 = broadcast(kernel[0]), k1 = broadcast(kernel[1]), k2 = broadcast(kernel[2]);
    // A single row stands in for both neighbours; the edge lines below would read in[1] and
    // in[-1].
    if (n == 1) {
        out[0] = threeTaps(kernel, in[0], in[0], in[0]);
        return;
    }
    out[0] = threeTaps(kernel, in[0], in[0], in[1]);
    std::int64_t y = 1;
    // The last lane reads in[y + 4], which may be at most row n - 1: with n = 6 one block writes
    // rows 1 to 4 and reads rows 0 to 5.
    for (; y + 4 <= n - 1; y += 4) {
        storeLanes(out + y, threeTaps(k0, k1, k2, loadLanes(in + y - 1), loadLanes(in + y),
                                      loadLanes(in + y + 1)));
    }
    for (; y < n - 1; ++y) out[y] = threeTaps(kernel, in[y - 1], in[y], in[y + 1]);
    out[n - 1] = threeTaps(kernel, in[n - 2], in[n - 1], in[n - 1]);
}

}  // namespace

VELMORA_AVX2 void derivativeColumn(const double* left, const double* middle, const double* right,
                                   std::int32_t rows, double* dx, double* dy, double* dxy,
                                   const double* kernel) {
    const std::int64_t n = rows;
    if (n <= 0) return;
    const Lanes k0 = broadcast(kernel[0]), k1 = broadcast(kernel[1]), k2 = broadcast(kernel[2]);
    std::int64_t y = 0;
    for (; y + 4 <= n; y += 4) {
        storeLanes(dx + y, threeTaps(k0, k1, k2, loadLanes(left + y), loadLanes(middle + y),
                                     loadLanes(right + y)));
    }
    for (; y < n; ++y) dx[y] = threeTaps(kernel, left[y], middle[y], right[y]);
    alongColumn(middle, dy, n, kernel);
    alongColumn(dx, dxy, n, kernel);
}

}  // namespace avx2
}  // namespace velmora

#endif  // VELMORA_AVX2_PATH

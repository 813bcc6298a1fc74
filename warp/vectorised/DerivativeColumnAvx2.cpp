#include "warp/vectorised/DerivativeColumnAvx2.h"

#include "warp/vectorised/Avx2Support.h"

#if VELMORA_AVX2_PATH

namespace velmora {
namespace avx2 {
namespace {

double threeTaps(const double* k, double a, double b, double c) {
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

// Rows y - 1 ... y + 2 from the rows y - 4 ... y - 1 (before) and
// y ... y + 3 (at), and rows y + 1 ... y + 4 from y ... y + 3 (at) and
// y + 4 ... y + 7 (after).
VELMORA_AVX2_INLINE Lanes rowsAbove(Lanes before, Lanes at) {
    const __m256d middle = _mm256_permute2f128_pd(before.v, at.v, 0x21);
    return {_mm256_shuffle_pd(middle, at.v, 0x5)};
}
VELMORA_AVX2_INLINE Lanes rowsBelow(Lanes at, Lanes after) {
    const __m256d middle = _mm256_permute2f128_pd(at.v, after.v, 0x21);
    return {_mm256_shuffle_pd(at.v, middle, 0x5)};
}

// Rows first ... n - 1 one at a time, Dx of row first - 1 (if any) already
// in dx.
void scalarRows(const double* left, const double* middle, const double* right, std::int64_t n,
                std::int64_t first, double* dx, double* dy, double* dxy, const double* kernel) {
    for (std::int64_t y = first; y < n; ++y) dx[y] = threeTaps(kernel, left[y], middle[y], right[y]);
    for (std::int64_t y = first; y < n; ++y) {
        const std::int64_t above = y > 0 ? y - 1 : 0, below = y + 1 < n ? y + 1 : n - 1;
        dy[y] = threeTaps(kernel, middle[above], middle[y], middle[below]);
        dxy[y] = threeTaps(kernel, dx[above], dx[y], dx[below]);
    }
}

}  // namespace

// One sweep down the column, four rows at a time: Dx of the next four rows
// is made before Dy and Dxy of the current four, which take their
// neighbouring rows of Dx from registers. Row 0's neighbour above is itself,
// as the clamped border has it; the last rows (those whose neighbours below
// lie in the last four) go one at a time.
VELMORA_AVX2 void derivativeColumn(const double* left, const double* middle, const double* right,
                                   std::int32_t rows, double* dx, double* dy, double* dxy,
                                   const double* kernel) {
    const std::int64_t n = rows;
    if (n < 8) {
        scalarRows(left, middle, right, n, 0, dx, dy, dxy, kernel);
        return;
    }
    const Lanes k0 = broadcast(kernel[0]), k1 = broadcast(kernel[1]), k2 = broadcast(kernel[2]);
    Lanes at = threeTaps(k0, k1, k2, loadLanes(left), loadLanes(middle), loadLanes(right));
    Lanes before = {_mm256_permute4x64_pd(at.v, 0)};
    Lanes middleAbove = rowsAbove(broadcast(middle[0]), loadLanes(middle));
    std::int64_t y = 0;
    for (;;) {
        const Lanes after = threeTaps(k0, k1, k2, loadLanes(left + y + 4), loadLanes(middle + y + 4),
                                      loadLanes(right + y + 4));
        storeLanes(dx + y, at);
        storeLanes(dy + y, threeTaps(k0, k1, k2, middleAbove, loadLanes(middle + y),
                                     loadLanes(middle + y + 1)));
        storeLanes(dxy + y, threeTaps(k0, k1, k2, rowsAbove(before, at), at, rowsBelow(at, after)));
        before = at;
        at = after;
        y += 4;
        if (y + 8 > n) break;
        middleAbove = loadLanes(middle + y - 1);
    }
    scalarRows(left, middle, right, n, y, dx, dy, dxy, kernel);
}

}  // namespace avx2
}  // namespace velmora

#endif  // VELMORA_AVX2_PATH

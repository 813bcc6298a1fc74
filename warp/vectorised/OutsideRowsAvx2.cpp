#include "warp/vectorised/OutsideRowsAvx2.h"

#include "warp/vectorised/Avx2Support.h"

#if VELMORA_AVX2_PATH

namespace velmora {
namespace avx2 {

// The comparisons as the sampler makes them (ordered, so NaN is inside).
// The reach is kept as the least and greatest X of the inside lanes, NaN
// counted as 0, and truncated at the end: truncation keeps the order, so
// the least x0 is the truncated least X, and the greatest x1 is
// min(trunc(greatest X) + 1, width - 1). Outside lanes take W and -2, which
// leave the reach as it is (-2 gives x1 = -1).
VELMORA_AVX2 void outsideRows(const double* u, const double* v, std::int32_t x,
                              std::int64_t first, std::int32_t count, std::int32_t width,
                              std::int32_t height, std::uint64_t* outside, ColumnReach& reach) {
    for (std::int32_t word = 0; word < (count + 63) / 64; ++word) outside[word] = 0;
    const __m256d column = _mm256_set1_pd(x);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d lastColumn = _mm256_set1_pd(width - 1), lastRow = _mm256_set1_pd(height - 1);
    const __m256d noLeast = _mm256_set1_pd(width), noGreatest = _mm256_set1_pd(-2.0);
    __m256d least = noLeast, greatest = noGreatest;
    __m256d rows = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(first)),
                                 _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    const __m256d four = _mm256_set1_pd(4.0);
    for (std::int32_t k = 0; k < count; k += 4) {
        const std::int64_t y = first + k;
        __m256d X, Y;
        int lanes = 0xf;
        if (k + 4 <= count) {
            X = _mm256_add_pd(column, _mm256_loadu_pd(u + y));
            Y = _mm256_add_pd(rows, _mm256_loadu_pd(v + y));
        } else {
            // The last rows: the lanes past them repeat the last row.
            const std::int32_t rest = count - k;
            const std::int64_t l1 = rest > 1 ? 1 : 0, l2 = rest > 2 ? 2 : l1;
            X = _mm256_add_pd(column, _mm256_setr_pd(u[y], u[y + l1], u[y + l2], u[y + l2]));
            const __m256d tailRows = _mm256_add_pd(
                _mm256_set1_pd(static_cast<double>(y)),
                _mm256_setr_pd(0.0, static_cast<double>(l1), static_cast<double>(l2),
                               static_cast<double>(l2)));
            Y = _mm256_add_pd(tailRows, _mm256_setr_pd(v[y], v[y + l1], v[y + l2], v[y + l2]));
            lanes = (1 << rest) - 1;
        }
        rows = _mm256_add_pd(rows, four);
        const __m256d out = _mm256_or_pd(
            _mm256_or_pd(_mm256_cmp_pd(X, zero, _CMP_LT_OQ), _mm256_cmp_pd(X, lastColumn, _CMP_GT_OQ)),
            _mm256_or_pd(_mm256_cmp_pd(Y, zero, _CMP_LT_OQ), _mm256_cmp_pd(Y, lastRow, _CMP_GT_OQ)));
        outside[k / 64] |= static_cast<std::uint64_t>(_mm256_movemask_pd(out) & lanes) << (k % 64);
        const __m256d start = _mm256_blendv_pd(X, zero, _mm256_cmp_pd(X, X, _CMP_UNORD_Q));
        least = _mm256_min_pd(least, _mm256_blendv_pd(start, noLeast, out));
        greatest = _mm256_max_pd(greatest, _mm256_blendv_pd(start, noGreatest, out));
    }
    __m128d low = _mm_min_pd(_mm256_castpd256_pd128(least), _mm256_extractf128_pd(least, 1));
    low = _mm_min_sd(low, _mm_unpackhi_pd(low, low));
    __m128d high = _mm_max_pd(_mm256_castpd256_pd128(greatest), _mm256_extractf128_pd(greatest, 1));
    high = _mm_max_sd(high, _mm_unpackhi_pd(high, high));
    const std::int32_t x0 = static_cast<std::int32_t>(_mm_cvtsd_f64(low));
    std::int32_t x1 = static_cast<std::int32_t>(_mm_cvtsd_f64(high)) + 1;
    if (x1 > width - 1) x1 = width - 1;
    if (x0 < reach.first) reach.first = x0;
    if (x1 > reach.last) reach.last = x1;
}

}  // namespace avx2
}  // namespace velmora

#endif  // VELMORA_AVX2_PATH

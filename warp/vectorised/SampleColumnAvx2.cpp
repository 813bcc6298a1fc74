#include "warp/vectorised/SampleColumnAvx2.h"

#include "warp/vectorised/Avx2Support.h"

#if VELMORA_AVX2_PATH

// The benchmarks build this file a second time under another namespace,
// without the options warp/CMakeLists.txt gives it.
#ifndef VELMORA_SAMPLER_NAMESPACE
#define VELMORA_SAMPLER_NAMESPACE avx2
#endif

namespace velmora {
namespace VELMORA_SAMPLER_NAMESPACE {
namespace {

using namespace velmora::avx2;

enum Corner { k00 = 0, k01 = 1, k10 = 2, k11 = 3 };

struct Powers {
    Lanes s, s2, s3, t, t2, t3;
};

// A constant the compiler cannot see into: left visible, 2.0 * x would be
// turned into x + x (the same bits), moving work from the multipliers to the
// adders, which the coefficient sums keep busier.
VELMORA_AVX2_INLINE Lanes opaque(double value) {
    __m256d v = _mm256_set1_pd(value);
    __asm__("" : "+x"(v));
    return Lanes{v};
}

struct Constants {
    Lanes _2, _3, _4, _6, _9;
};

VELMORA_AVX2_INLINE Constants constants() {
    return {opaque(2.0), opaque(3.0), opaque(4.0), opaque(6.0), opaque(9.0)};
}

// The patch coefficients c[0] ... c[15] of a cell and its value are formed
// from the sixteen corner vectors in stream order: the four corners of one
// image (f, then fx, fy, fxy) are loaded once and each goes at once into
// every coefficient that uses it, one term of each. Every coefficient is
// still formed exactly as patchCoefficients forms it (every constant * value
// product rounded, then added or subtracted left to right, which is the
// order f00, f10, f01, f11, fx00, ... of the long ones), and the value is
// c[0] + term 1 + ... + term 15, term k = (c[k] * s^i) * t^j, summed in
// increasing k; its terms are added between the coefficients' steps as soon
// as the coefficients are complete. Only the order in which independent
// operations are issued differs from the scalar code. c11 and c14 share
// their first four terms.
struct PatchSums {
    Lanes value;                      // c0 + ... so far
    Lanes c2, c3, c6, c7, c8, c9, c12, c13;  // the short coefficients in progress
    Lanes c10, c11, c14, c15;                // the sixteen-term ones
    Lanes term4, term8, term12;              // terms waiting for their turn
};

VELMORA_AVX2_INLINE void addF(PatchSums& p, const Constants& k, Lanes f00, Lanes f01, Lanes f10,
                              Lanes f11) {
    p.value = f00;  // c0
    p.c10 = k._9 * f00 - k._9 * f10;
    p.c11 = k._6 * f10 - k._6 * f00;
    p.c15 = k._4 * f00 - k._4 * f10;
    p.c8 = k._3 * f10 - k._3 * f00;
    p.c12 = k._2 * f00 - k._2 * f10;
    p.c2 = k._3 * f01 - k._3 * f00;
    p.c3 = k._2 * f00 - k._2 * f01;
    p.c10 = p.c10 - k._9 * f01;
    p.c11 = p.c11 + k._6 * f01;
    p.c15 = p.c15 - k._4 * f01;
    p.c10 = p.c10 + k._9 * f11;
    p.c11 = p.c11 - k._6 * f11;
    p.c15 = p.c15 + k._4 * f11;
    p.c14 = p.c11;
}

VELMORA_AVX2_INLINE void addFx(PatchSums& p, const Constants& k, const Powers& q, Lanes fx00,
                               Lanes fx01, Lanes fx10, Lanes fx11) {
    p.term4 = fx00 * q.s;  // c4 = fx00
    p.c10 = p.c10 + k._6 * fx00;
    p.c11 = p.c11 - k._4 * fx00;
    p.c14 = p.c14 - k._3 * fx00;
    p.c15 = p.c15 + k._2 * fx00;
    p.c8 = p.c8 - k._2 * fx00;
    p.c12 = p.c12 + fx00;
    p.c6 = k._3 * fx01 - k._3 * fx00;
    p.c7 = k._2 * fx00 - k._2 * fx01;
    p.c10 = p.c10 + k._3 * fx10;
    p.c11 = p.c11 - k._2 * fx10;
    p.c14 = p.c14 - k._3 * fx10;
    p.c15 = p.c15 + k._2 * fx10;
    p.term8 = (p.c8 - fx10) * q.s2;
    p.term12 = (p.c12 + fx10) * q.s3;
    p.c10 = p.c10 - k._6 * fx01;
    p.c11 = p.c11 + k._4 * fx01;
    p.c14 = p.c14 + k._3 * fx01;
    p.c15 = p.c15 - k._2 * fx01;
    p.c10 = p.c10 - k._3 * fx11;
    p.c11 = p.c11 + k._2 * fx11;
    p.c14 = p.c14 + k._3 * fx11;
    p.c15 = p.c15 - k._2 * fx11;
}

VELMORA_AVX2_INLINE void addFy(PatchSums& p, const Constants& k, const Powers& q, Lanes fy00,
                               Lanes fy01, Lanes fy10, Lanes fy11) {
    p.value = p.value + fy00 * q.t;  // c1 = fy00
    p.c10 = p.c10 + k._6 * fy00;
    p.c11 = p.c11 - k._3 * fy00;
    p.c14 = p.c14 - k._4 * fy00;
    p.c15 = p.c15 + k._2 * fy00;
    p.c2 = p.c2 - k._2 * fy00;
    p.c3 = p.c3 + fy00;
    p.c9 = k._3 * fy10 - k._3 * fy00;
    p.c13 = k._2 * fy00 - k._2 * fy10;
    p.c10 = p.c10 - k._6 * fy10;
    p.c11 = p.c11 + k._3 * fy10;
    p.c14 = p.c14 + k._4 * fy10;
    p.c15 = p.c15 - k._2 * fy10;
    p.value = p.value + (p.c2 - fy01) * q.t2;
    p.c10 = p.c10 + k._3 * fy01;
    p.c11 = p.c11 - k._3 * fy01;
    p.c14 = p.c14 - k._2 * fy01;
    p.c15 = p.c15 + k._2 * fy01;
    p.value = p.value + (p.c3 + fy01) * q.t3;
    p.c10 = p.c10 - k._3 * fy11;
    p.c11 = p.c11 + k._3 * fy11;
    p.c14 = p.c14 + k._2 * fy11;
    p.c15 = p.c15 - k._2 * fy11;
    p.value = p.value + p.term4;
}

// The last image completes every coefficient; the value's remaining terms.
VELMORA_AVX2_INLINE Lanes addFxy(PatchSums& p, const Constants& k, const Powers& q, Lanes fxy00,
                                 Lanes fxy01, Lanes fxy10, Lanes fxy11) {
    p.value = p.value + (fxy00 * q.s) * q.t;  // c5 = fxy00
    p.c10 = p.c10 + k._4 * fxy00;
    p.c11 = p.c11 - k._2 * fxy00;
    p.c14 = p.c14 - k._2 * fxy00;
    p.c15 = p.c15 + fxy00;
    p.c6 = p.c6 - k._2 * fxy00;
    p.c7 = p.c7 + fxy00;
    p.c9 = p.c9 - k._2 * fxy00;
    p.c13 = p.c13 + fxy00;
    p.c10 = p.c10 + k._2 * fxy10;
    p.c11 = p.c11 - fxy10;
    p.c14 = p.c14 - k._2 * fxy10;
    p.c15 = p.c15 + fxy10;
    p.value = p.value + ((p.c6 - fxy01) * q.s) * q.t2;
    p.c10 = p.c10 + k._2 * fxy01;
    p.c11 = p.c11 - k._2 * fxy01;
    p.c14 = p.c14 - fxy01;
    p.c15 = p.c15 + fxy01;
    p.value = p.value + ((p.c7 + fxy01) * q.s) * q.t3;
    p.c10 = p.c10 + fxy11;
    p.c11 = p.c11 - fxy11;
    p.c14 = p.c14 - fxy11;
    p.c15 = p.c15 + fxy11;
    p.value = p.value + p.term8;
    p.value = p.value + ((p.c9 - fxy10) * q.s2) * q.t;
    p.value = p.value + (p.c10 * q.s2) * q.t2;
    p.value = p.value + (p.c11 * q.s2) * q.t3;
    p.value = p.value + p.term12;
    p.value = p.value + ((p.c13 + fxy10) * q.s3) * q.t;
    p.value = p.value + (p.c14 * q.s3) * q.t2;
    p.value = p.value + (p.c15 * q.s3) * q.t3;
    return p.value;
}

// ---------------------------------------------------------------------------
// The cells of four consecutive rows y ... y + 3 of one output column.

// s, s2 = s * s, s3 = s2 * s, and likewise t, as the scalar cell has them.
VELMORA_AVX2_INLINE Powers powersOf(__m256d s, __m256d t) {
    Powers q;
    q.s = Lanes{s};
    q.s2 = q.s * q.s;
    q.s3 = q.s2 * q.s;
    q.t = Lanes{t};
    q.t2 = q.t * q.t;
    q.t3 = q.t2 * q.t;
    return q;
}

// How a group's sixteen corner vectors are read.
enum Loads {
    kWhole,  // the four lanes' corners lie side by side: one vector load each
    kPairs,  // corners (x, y0) and (x, y1 = y0 + 1) of a lane lie side by side
    kSingle  // one element at a time
};

struct Cells {
    int insideBits;  // bit k set when row y + k exists and is inside
    Loads loads;
    __m256i store;   // lanes of all ones where insideBits is set
    __m256d s, t;    // column and row fractions
    // Element index of channel 0 of each corner and lane, in B and in the
    // derivatives: [corner][lane].
    alignas(16) std::int32_t frame[4][4];
    alignas(16) std::int32_t derivative[4][4];
};

// Four displacements from row y on; lanes past the column's end (count < 4)
// repeat its last row.
VELMORA_AVX2_INLINE __m256d flowLanes(const double* flow, std::int32_t count) {
    if (count == 4) return _mm256_loadu_pd(flow);
    const std::int32_t l1 = count > 1 ? 1 : 0, l2 = count > 2 ? 2 : l1;
    return _mm256_setr_pd(flow[0], flow[l1], flow[l2], flow[l2]);
}

VELMORA_AVX2_INLINE __m256d rowLanes(std::int64_t y, std::int32_t count) {
    const double first = static_cast<double>(y);
    if (count == 4) return _mm256_add_pd(_mm256_set1_pd(first), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    const double l1 = count > 1 ? 1.0 : 0.0, l2 = count > 2 ? 2.0 : l1;
    return _mm256_add_pd(_mm256_set1_pd(first), _mm256_setr_pd(0.0, l1, l2, l2));
}

VELMORA_AVX2_INLINE bool allLanes(__m128i equal) { return _mm_movemask_epi8(equal) == 0xffff; }

// X = x + u, Y = y + v; the inside test with ordered comparisons (NaN counts
// as inside); x0 by truncation, 0 for NaN (and, never used, for outside
// lanes); x1 = min(x0 + 1, W - 1); s = X - x0; likewise rows. Corner index
// column * H + row, in 32-bit integers: each lies below the plane's size.
VELMORA_AVX2_INLINE void cellsOf(const ColumnInputs& in, std::int32_t x, std::int64_t y,
                                 std::int32_t count, Cells& q) {
    const __m256d X = _mm256_add_pd(_mm256_set1_pd(x), flowLanes(in.u + y, count));
    const __m256d Y = _mm256_add_pd(rowLanes(y, count), flowLanes(in.v + y, count));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d outside = _mm256_or_pd(
        _mm256_or_pd(_mm256_cmp_pd(X, zero, _CMP_LT_OQ),
                     _mm256_cmp_pd(X, _mm256_set1_pd(in.width - 1), _CMP_GT_OQ)),
        _mm256_or_pd(_mm256_cmp_pd(Y, zero, _CMP_LT_OQ),
                     _mm256_cmp_pd(Y, _mm256_set1_pd(in.height - 1), _CMP_GT_OQ)));
    q.insideBits = ~_mm256_movemask_pd(outside) & ((1 << count) - 1);
    if (q.insideBits == 0) return;
    const __m256i lane = _mm256_setr_epi64x(0, 1, 2, 3);
    q.store = _mm256_andnot_si256(_mm256_castpd_si256(outside),
                                  _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), lane));

    const __m256d xStart =
        _mm256_blendv_pd(X, zero, _mm256_or_pd(outside, _mm256_cmp_pd(X, X, _CMP_UNORD_Q)));
    const __m256d yStart =
        _mm256_blendv_pd(Y, zero, _mm256_or_pd(outside, _mm256_cmp_pd(Y, Y, _CMP_UNORD_Q)));
    const __m128i x0 = _mm256_cvttpd_epi32(xStart);
    const __m128i y0 = _mm256_cvttpd_epi32(yStart);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i x1 = _mm_min_epi32(_mm_add_epi32(x0, one), _mm_set1_epi32(in.width - 1));
    const __m128i y1 = _mm_min_epi32(_mm_add_epi32(y0, one), _mm_set1_epi32(in.height - 1));
    q.s = _mm256_sub_pd(X, _mm256_cvtepi32_pd(x0));
    q.t = _mm256_sub_pd(Y, _mm256_cvtepi32_pd(y0));

    const __m128i height = _mm_set1_epi32(in.height);
    const __m128i mask = _mm_set1_epi32(in.derivativeColumnMask);
    const __m128i frameMask = _mm_set1_epi32(in.frameColumnMask);
    const __m128i column0 = _mm_mullo_epi32(_mm_and_si128(x0, frameMask), height);
    const __m128i column1 = _mm_mullo_epi32(_mm_and_si128(x1, frameMask), height);
    const __m128i slot0 = _mm_mullo_epi32(_mm_and_si128(x0, mask), height);
    const __m128i slot1 = _mm_mullo_epi32(_mm_and_si128(x1, mask), height);
    const __m128i frame[4] = {_mm_add_epi32(column0, y0), _mm_add_epi32(column0, y1),
                              _mm_add_epi32(column1, y0), _mm_add_epi32(column1, y1)};
    const __m128i derivative[4] = {_mm_add_epi32(slot0, y0), _mm_add_epi32(slot0, y1),
                                   _mm_add_epi32(slot1, y0), _mm_add_epi32(slot1, y1)};
    for (int corner = 0; corner < 4; ++corner) {
        _mm_store_si128(reinterpret_cast<__m128i*>(q.frame[corner]), frame[corner]);
        _mm_store_si128(reinterpret_cast<__m128i*>(q.derivative[corner]), derivative[corner]);
    }
    // Side by side: every lane in one column (so x1 is one column too), rows
    // y0 consecutive, and y1 = y0 + 1 in each lane (a cell that is no cell
    // of the last row). Then every corner's four indexes, in B and in the
    // derivatives, are consecutive.
    const __m128i pairs = _mm_cmpeq_epi32(_mm_add_epi32(y0, one), y1);
    const __m128i oneColumn = _mm_cmpeq_epi32(x0, _mm_shuffle_epi32(x0, 0));
    const __m128i consecutive =
        _mm_cmpeq_epi32(y0, _mm_add_epi32(_mm_shuffle_epi32(y0, 0), _mm_setr_epi32(0, 1, 2, 3)));
    if (allLanes(_mm_and_si128(pairs, _mm_and_si128(oneColumn, consecutive)))) {
        q.loads = kWhole;
    } else {
        q.loads = allLanes(pairs) ? kPairs : kSingle;
    }
}

// The elements at index[l] and index[l] + 1 of the four lanes.
VELMORA_AVX2_INLINE void pickPairs(const double* p, const std::int32_t* index, Lanes& first,
                                   Lanes& second) {
    const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + index[0])),
                                              _mm_loadu_pd(p + index[2]), 1);
    const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + index[1])),
                                             _mm_loadu_pd(p + index[3]), 1);
    first = Lanes{_mm256_unpacklo_pd(even, odd)};
    second = Lanes{_mm256_unpackhi_pd(even, odd)};
}

// The element at index[l] of each lane.
VELMORA_AVX2_INLINE Lanes pick(const double* p, const std::int32_t* index) {
    const __m128d low = _mm_loadh_pd(_mm_load_sd(p + index[0]), p + index[1]);
    const __m128d high = _mm_loadh_pd(_mm_load_sd(p + index[2]), p + index[3]);
    return Lanes{_mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1)};
}

// The four corner vectors of one image (B or a derivative) and channel.
template <Loads loads>
VELMORA_AVX2_INLINE void loadCorners(const double* p, const std::int32_t (*index)[4], Lanes& v00,
                                     Lanes& v01, Lanes& v10, Lanes& v11) {
    if (loads == kWhole) {
        v00 = loadLanes(p + index[k00][0]);
        v01 = loadLanes(p + index[k01][0]);
        v10 = loadLanes(p + index[k10][0]);
        v11 = loadLanes(p + index[k11][0]);
    } else if (loads == kPairs) {
        pickPairs(p, index[k00], v00, v01);
        pickPairs(p, index[k10], v10, v11);
    } else {
        v00 = pick(p, index[k00]);
        v01 = pick(p, index[k01]);
        v10 = pick(p, index[k10]);
        v11 = pick(p, index[k11]);
    }
}

// Every channel of the group's inside rows, into the column from row y on.
template <Loads loads>
VELMORA_AVX2_INLINE void sampleGroup(const ColumnInputs& in, const Cells& q, std::int64_t y) {
    const Powers powers = powersOf(q.s, q.t);
    const Constants k = constants();
    for (std::int32_t c = 0; c < in.channels; ++c) {
        const std::int64_t d = c * in.derivativeChannelStride;
        PatchSums sums;
        Lanes v00, v01, v10, v11;
        loadCorners<loads>(in.frame + c * in.frameChannelStride, q.frame, v00, v01, v10, v11);
        addF(sums, k, v00, v01, v10, v11);
        loadCorners<loads>(in.dx + d, q.derivative, v00, v01, v10, v11);
        addFx(sums, k, powers, v00, v01, v10, v11);
        loadCorners<loads>(in.dy + d, q.derivative, v00, v01, v10, v11);
        addFy(sums, k, powers, v00, v01, v10, v11);
        loadCorners<loads>(in.dxy + d, q.derivative, v00, v01, v10, v11);
        const __m256d value = addFxy(sums, k, powers, v00, v01, v10, v11).v;
        double* out = in.result + y + c * in.resultChannelStride;
        if (q.insideBits == 0xf) {
            _mm256_storeu_pd(out, value);
        } else {
            _mm256_maskstore_pd(out, q.store, value);
        }
    }
}

}  // namespace

// Not inlined into its callers, and the groups' three forms each inlined
// here: the loop's registers are then its own.
__attribute__((noinline)) VELMORA_AVX2 void sampleColumn(const ColumnInputs& in, std::int32_t x) {
    const std::int64_t H = in.height;
    if (H <= 0) return;
    // The cells of the next four rows are found before the current four are
    // evaluated, so that their index arithmetic overlaps the sums.
    Cells cells[2];
    int current = 0;
    cellsOf(in, x, 0, H < 4 ? static_cast<std::int32_t>(H) : 4, cells[0]);
    for (std::int64_t y = 0; y < H; y += 4, current ^= 1) {
        if (y + 4 < H) {
            const std::int64_t rest = H - y - 4;
            cellsOf(in, x, y + 4, rest < 4 ? static_cast<std::int32_t>(rest) : 4,
                    cells[current ^ 1]);
        }
        const Cells& q = cells[current];
        if (q.insideBits == 0) continue;
        if (q.loads == kWhole) {
            sampleGroup<kWhole>(in, q, y);
        } else if (q.loads == kPairs) {
            sampleGroup<kPairs>(in, q, y);
        } else {
            sampleGroup<kSingle>(in, q, y);
        }
    }
}

}  // namespace VELMORA_SAMPLER_NAMESPACE
}  // namespace velmora

#endif  // VELMORA_AVX2_PATH

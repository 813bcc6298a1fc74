#include "warp/SampleColumnAvx2.h"

#include <initializer_list>

#include "warp/Avx2Support.h"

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

// The sixteen values of one cell: f, fx, fy, fxy at 00, 01, 10, 11.
struct CornerValues {
    Lanes f00, f01, f10, f11;
    Lanes fx00, fx01, fx10, fx11;
    Lanes fy00, fy01, fy10, fy11;
    Lanes fxy00, fxy01, fxy10, fxy11;
};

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

// The patch coefficients c[0] ... c[15] of the cell, each formed exactly as
// patchCoefficients forms it (every constant * value product rounded, then
// added or subtracted left to right), and the value c[0] + term 1 + ... +
// term 15, term k = (c[k] * s^i) * t^j, summed in increasing k, lane by
// lane. Only the order of the operations in the instruction stream differs
// from the scalar code, so that independent work fills the gaps of the long
// dependent chains: the four sixteen-term coefficients (c10, c11, c14, c15)
// advance one term at a time side by side, and the first ten terms of the
// value are summed between their steps. c11 and c14 share their first four
// terms.
VELMORA_AVX2_INLINE Lanes patchValue(const CornerValues& k, const Powers& q) {
    const Lanes _2 = opaque(2.0), _3 = opaque(3.0), _4 = opaque(4.0);
    const Lanes _6 = opaque(6.0), _9 = opaque(9.0);
    const Lanes &f00 = k.f00, &f01 = k.f01, &f10 = k.f10, &f11 = k.f11;
    const Lanes &fx00 = k.fx00, &fx01 = k.fx01, &fx10 = k.fx10, &fx11 = k.fx11;
    const Lanes &fy00 = k.fy00, &fy01 = k.fy01, &fy10 = k.fy10, &fy11 = k.fy11;
    const Lanes &fxy00 = k.fxy00, &fxy01 = k.fxy01, &fxy10 = k.fxy10, &fxy11 = k.fxy11;
    const Lanes &s = q.s, &s2 = q.s2, &s3 = q.s3, &t = q.t, &t2 = q.t2, &t3 = q.t3;

    Lanes c10 = _9 * f00 - _9 * f10;
    Lanes c11 = _6 * f10 - _6 * f00;
    Lanes c15 = _4 * f00 - _4 * f10;
    Lanes value = f00;                                     // c0
    value = value + fy00 * t;                              // c1 = fy00
    c10 = c10 - _9 * f01;
    c11 = c11 + _6 * f01;
    c15 = c15 - _4 * f01;
    const Lanes c2 = _3 * f01 - _3 * f00 - _2 * fy00 - fy01;
    c10 = c10 + _9 * f11;
    c11 = c11 - _6 * f11;
    c15 = c15 + _4 * f11;
    value = value + c2 * t2;
    Lanes c14 = c11;
    const Lanes c3 = _2 * f00 - _2 * f01 + fy00 + fy01;
    c10 = c10 + _6 * fx00;
    c11 = c11 - _4 * fx00;
    c14 = c14 - _3 * fx00;
    c15 = c15 + _2 * fx00;
    value = value + c3 * t3;
    value = value + fx00 * s;                              // c4 = fx00
    c10 = c10 + _3 * fx10;
    c11 = c11 - _2 * fx10;
    c14 = c14 - _3 * fx10;
    c15 = c15 + _2 * fx10;
    value = value + (fxy00 * s) * t;                       // c5 = fxy00
    const Lanes c6 = _3 * fx01 - _3 * fx00 - _2 * fxy00 - fxy01;
    c10 = c10 - _6 * fx01;
    c11 = c11 + _4 * fx01;
    c14 = c14 + _3 * fx01;
    c15 = c15 - _2 * fx01;
    value = value + (c6 * s) * t2;
    const Lanes c7 = _2 * fx00 - _2 * fx01 + fxy00 + fxy01;
    c10 = c10 - _3 * fx11;
    c11 = c11 + _2 * fx11;
    c14 = c14 + _3 * fx11;
    c15 = c15 - _2 * fx11;
    value = value + (c7 * s) * t3;
    const Lanes c8 = _3 * f10 - _3 * f00 - _2 * fx00 - fx10;
    c10 = c10 + _6 * fy00;
    c11 = c11 - _3 * fy00;
    c14 = c14 - _4 * fy00;
    c15 = c15 + _2 * fy00;
    value = value + c8 * s2;
    const Lanes c9 = _3 * fy10 - _3 * fy00 - _2 * fxy00 - fxy10;
    c10 = c10 - _6 * fy10;
    c11 = c11 + _3 * fy10;
    c14 = c14 + _4 * fy10;
    c15 = c15 - _2 * fy10;
    value = value + (c9 * s2) * t;
    const Lanes c12 = _2 * f00 - _2 * f10 + fx00 + fx10;
    c10 = c10 + _3 * fy01;
    c11 = c11 - _3 * fy01;
    c14 = c14 - _2 * fy01;
    c15 = c15 + _2 * fy01;
    const Lanes c13 = _2 * fy00 - _2 * fy10 + fxy00 + fxy10;
    c10 = c10 - _3 * fy11;
    c11 = c11 + _3 * fy11;
    c14 = c14 + _2 * fy11;
    c15 = c15 - _2 * fy11;
    c10 = c10 + _4 * fxy00;
    c11 = c11 - _2 * fxy00;
    c14 = c14 - _2 * fxy00;
    c15 = c15 + fxy00;
    c10 = c10 + _2 * fxy10;
    c11 = c11 - fxy10;
    c14 = c14 - _2 * fxy10;
    c15 = c15 + fxy10;
    c10 = c10 + _2 * fxy01;
    c11 = c11 - _2 * fxy01;
    c14 = c14 - fxy01;
    c15 = c15 + fxy01;
    c10 = c10 + fxy11;
    c11 = c11 - fxy11;
    c14 = c14 - fxy11;
    c15 = c15 + fxy11;
    value = value + (c10 * s2) * t2;
    value = value + (c11 * s2) * t3;
    value = value + c12 * s3;
    value = value + (c13 * s3) * t;
    value = value + (c14 * s3) * t2;
    value = value + (c15 * s3) * t3;
    return value;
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
    const __m128i column0 = _mm_mullo_epi32(x0, height);
    const __m128i column1 = _mm_mullo_epi32(x1, height);
    const __m128i slot0 = _mm_mullo_epi32(_mm_and_si128(x0, mask), height);
    const __m128i slot1 = _mm_mullo_epi32(_mm_and_si128(x1, mask), height);
    const __m128i frame[4] = {_mm_add_epi32(column0, y0), _mm_add_epi32(column0, y1),
                              _mm_add_epi32(column1, y0), _mm_add_epi32(column1, y1)};
    const __m128i derivative[4] = {_mm_add_epi32(slot0, y0), _mm_add_epi32(slot0, y1),
                                   _mm_add_epi32(slot1, y0), _mm_add_epi32(slot1, y1)};
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    __m128i whole = _mm_set1_epi32(-1);
    for (int corner = 0; corner < 4; ++corner) {
        _mm_store_si128(reinterpret_cast<__m128i*>(q.frame[corner]), frame[corner]);
        _mm_store_si128(reinterpret_cast<__m128i*>(q.derivative[corner]), derivative[corner]);
        for (const __m128i index : {frame[corner], derivative[corner]}) {
            const __m128i first = _mm_shuffle_epi32(index, 0);
            whole = _mm_and_si128(whole, _mm_cmpeq_epi32(index, _mm_add_epi32(first, steps)));
        }
    }
    if (allLanes(whole)) {
        q.loads = kWhole;
    } else {
        q.loads = allLanes(_mm_cmpeq_epi32(_mm_add_epi32(y0, one), y1)) ? kPairs : kSingle;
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
    for (std::int32_t c = 0; c < in.channels; ++c) {
        const std::int64_t d = c * in.derivativeChannelStride;
        CornerValues k;
        loadCorners<loads>(in.frame + c * in.frameChannelStride, q.frame, k.f00, k.f01, k.f10,
                           k.f11);
        loadCorners<loads>(in.dx + d, q.derivative, k.fx00, k.fx01, k.fx10, k.fx11);
        loadCorners<loads>(in.dy + d, q.derivative, k.fy00, k.fy01, k.fy10, k.fy11);
        loadCorners<loads>(in.dxy + d, q.derivative, k.fxy00, k.fxy01, k.fxy10, k.fxy11);
        const __m256d value = patchValue(k, powers).v;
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

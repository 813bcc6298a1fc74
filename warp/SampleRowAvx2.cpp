#include "warp/SampleRowAvx2.h"

#include <initializer_list>

#include "warp/Avx2Support.h"

#if VELMORA_AVX2_PATH

namespace velmora {
namespace avx2 {
namespace {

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
// The cells of four consecutive pixels of a row.

// Four values at p, p + stride, ... straight into the lanes (never through a
// stack array, whose separate stores a vector load could not forward from).
VELMORA_AVX2_INLINE __m256d stridedLanes(const double* p, std::int64_t stride) {
    const __m128d low = _mm_loadh_pd(_mm_load_sd(p), p + stride);
    const __m128d high = _mm_loadh_pd(_mm_load_sd(p + 2 * stride), p + 3 * stride);
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
}

// The displacement samples of pixels x ... x + 3 of a row; lanes past the end
// of the row (count < 4) repeat its last pixel.
VELMORA_AVX2_INLINE __m256d flowLanes(const double* flow, std::int64_t stride, std::int32_t count) {
    if (count == 4) return stride == 1 ? _mm256_loadu_pd(flow) : stridedLanes(flow, stride);
    const std::int64_t l1 = count > 1 ? stride : 0, l2 = count > 2 ? 2 * stride : l1;
    return _mm256_setr_pd(flow[0], flow[l1], flow[l2], flow[l2]);
}

VELMORA_AVX2_INLINE __m256d columnLanes(std::int32_t x, std::int32_t count) {
    if (count == 4) return _mm256_add_pd(_mm256_set1_pd(x), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    const std::int32_t l1 = count > 1 ? 1 : 0, l2 = count > 2 ? 2 : l1;
    return _mm256_setr_pd(x, x + l1, x + l2, x + l2);
}

struct Cells {
    int insideBits;  // bit k set when pixel k is inside
    // Every corner's four element indices (in B and in the derivatives) are
    // lane 0's plus 0, C, 2C, 3C: the group's corners lie side by side, and
    // each corner vector can be loaded whole.
    bool consecutive;
    __m256d inside;  // lanes of all ones where the pixel is inside
    __m256d s, t;    // column and row fractions
    // Per corner: element index of channel 0 in B, and in the derivatives.
    __m128i frame[4];
    __m128i derivative[4];
};

// X = x + u, Y = y + v; the inside test with ordered comparisons (NaN counts
// as inside); x0 by truncation, 0 for NaN (and, never used, for outside
// lanes); x1 = min(x0 + 1, W - 1); s = X - x0; likewise rows. Corner index
// (row * W + column) * C, formed as row * (W * C) + column * C: the same
// 32-bit integers, as every partial sum lies below the element count.
VELMORA_AVX2_INLINE void cellsOf(const SampleInputs& in, std::int32_t y, std::int32_t x,
                                 std::int32_t count, Cells& q) {
    const std::int64_t p = static_cast<std::int64_t>(y - in.firstRow) * in.flowWidth + x;
    const __m256d X = _mm256_add_pd(columnLanes(x, count),
                                    flowLanes(in.u + p * in.uStride, in.uStride, count));
    const __m256d Y = _mm256_add_pd(_mm256_set1_pd(y),
                                    flowLanes(in.v + p * in.vStride, in.vStride, count));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d outside = _mm256_or_pd(
        _mm256_or_pd(_mm256_cmp_pd(X, zero, _CMP_LT_OQ),
                     _mm256_cmp_pd(X, _mm256_set1_pd(in.width - 1), _CMP_GT_OQ)),
        _mm256_or_pd(_mm256_cmp_pd(Y, zero, _CMP_LT_OQ),
                     _mm256_cmp_pd(Y, _mm256_set1_pd(in.height - 1), _CMP_GT_OQ)));
    q.insideBits = ~_mm256_movemask_pd(outside) & 0xf;
    if (q.insideBits == 0) return;
    q.inside = _mm256_andnot_pd(outside, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));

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

    const __m128i rowLength = _mm_set1_epi32(in.width * in.channels);
    const __m128i channels = _mm_set1_epi32(in.channels);
    const __m128i mask = _mm_set1_epi32(in.derivativeRowMask);
    const __m128i column0 = _mm_mullo_epi32(x0, channels);
    const __m128i column1 = _mm_mullo_epi32(x1, channels);
    const __m128i row0 = _mm_mullo_epi32(y0, rowLength);
    const __m128i row1 = _mm_mullo_epi32(y1, rowLength);
    const __m128i slot0 = _mm_mullo_epi32(_mm_and_si128(y0, mask), rowLength);
    const __m128i slot1 = _mm_mullo_epi32(_mm_and_si128(y1, mask), rowLength);
    q.frame[k00] = _mm_add_epi32(row0, column0);
    q.frame[k01] = _mm_add_epi32(row1, column0);
    q.frame[k10] = _mm_add_epi32(row0, column1);
    q.frame[k11] = _mm_add_epi32(row1, column1);
    q.derivative[k00] = _mm_add_epi32(slot0, column0);
    q.derivative[k01] = _mm_add_epi32(slot1, column0);
    q.derivative[k10] = _mm_add_epi32(slot0, column1);
    q.derivative[k11] = _mm_add_epi32(slot1, column1);

    const __m128i steps = _mm_mullo_epi32(_mm_setr_epi32(0, 1, 2, 3), channels);
    __m128i same = _mm_set1_epi32(-1);
    for (int corner = 0; corner < 4; ++corner) {
        for (const __m128i index : {q.frame[corner], q.derivative[corner]}) {
            const __m128i first = _mm_shuffle_epi32(index, 0);
            same = _mm_and_si128(same, _mm_cmpeq_epi32(index, _mm_add_epi32(first, steps)));
        }
    }
    q.consecutive = _mm_movemask_epi8(same) == 0xffff;
}

// The corner indices as scalars: [corner][lane].
struct CornerIndices {
    alignas(16) std::int32_t frame[4][4];
    alignas(16) std::int32_t derivative[4][4];
};

VELMORA_AVX2_INLINE void spillIndices(const Cells& q, CornerIndices& i) {
    for (int corner = 0; corner < 4; ++corner) {
        _mm_store_si128(reinterpret_cast<__m128i*>(i.frame[corner]), q.frame[corner]);
        _mm_store_si128(reinterpret_cast<__m128i*>(i.derivative[corner]), q.derivative[corner]);
    }
}

// Lane selection across the 256-bit vector (vpermpd).
template <int l0, int l1, int l2, int l3>
VELMORA_AVX2_INLINE __m256d lanes(__m256d a) {
    return _mm256_permute4x64_pd(a, l0 | (l1 << 2) | (l2 << 4) | (l3 << 6));
}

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

// ---------------------------------------------------------------------------
// Three channels: four pixels make twelve elements, three vectors in flight:
// (p0c0 p0c1 p0c2 p1c0) (p1c1 p1c2 p2c0 p2c1) (p2c2 p3c0 p3c1 p3c2).

// Vector j of the three: channels 0 ... 2 of four corner elements (p0 ... p3)
// spread as above; only elements of the twelve are read.
template <int j>
VELMORA_AVX2_INLINE __m256d triplePart(const double* base, const std::int32_t* index) {
    const double *p0 = base + index[0], *p1 = base + index[1];
    const double *p2 = base + index[2], *p3 = base + index[3];
    if (j == 0) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p0)),
                                    _mm_loadh_pd(_mm_load_sd(p0 + 2), p1), 1);
    }
    if (j == 1) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p1 + 1)),
                                    _mm_loadu_pd(p2), 1);
    }
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadh_pd(_mm_load_sd(p2 + 2), p3)),
                                _mm_loadu_pd(p3 + 1), 1);
}

// The pixel of each lane of vector j: (0 0 0 1), (1 1 2 2), (2 3 3 3).
template <int j>
VELMORA_AVX2_INLINE __m256d pixelLanes(__m256d a) {
    return j == 0 ? lanes<0, 0, 0, 1>(a) : (j == 1 ? lanes<1, 1, 2, 2>(a) : lanes<2, 3, 3, 3>(a));
}

// Vector j of a corner whose four pixels lie side by side: twelve
// consecutive elements from lane 0's index on.
template <int j, bool consecutive>
VELMORA_AVX2_INLINE __m256d cornerPart(const double* base, const std::int32_t* index) {
    return consecutive ? _mm256_loadu_pd(base + index[0] + 4 * j) : triplePart<j>(base, index);
}

template <int j, bool consecutive>
VELMORA_AVX2_INLINE __m256d threeChannelVector(const SampleInputs& in, const Cells& q,
                                               const CornerIndices& i) {
    CornerValues k;
    k.f00 = Lanes{cornerPart<j, consecutive>(in.frame, i.frame[k00])};
    k.f01 = Lanes{cornerPart<j, consecutive>(in.frame, i.frame[k01])};
    k.f10 = Lanes{cornerPart<j, consecutive>(in.frame, i.frame[k10])};
    k.f11 = Lanes{cornerPart<j, consecutive>(in.frame, i.frame[k11])};
    k.fx00 = Lanes{cornerPart<j, consecutive>(in.dx, i.derivative[k00])};
    k.fx01 = Lanes{cornerPart<j, consecutive>(in.dx, i.derivative[k01])};
    k.fx10 = Lanes{cornerPart<j, consecutive>(in.dx, i.derivative[k10])};
    k.fx11 = Lanes{cornerPart<j, consecutive>(in.dx, i.derivative[k11])};
    k.fy00 = Lanes{cornerPart<j, consecutive>(in.dy, i.derivative[k00])};
    k.fy01 = Lanes{cornerPart<j, consecutive>(in.dy, i.derivative[k01])};
    k.fy10 = Lanes{cornerPart<j, consecutive>(in.dy, i.derivative[k10])};
    k.fy11 = Lanes{cornerPart<j, consecutive>(in.dy, i.derivative[k11])};
    k.fxy00 = Lanes{cornerPart<j, consecutive>(in.dxy, i.derivative[k00])};
    k.fxy01 = Lanes{cornerPart<j, consecutive>(in.dxy, i.derivative[k01])};
    k.fxy10 = Lanes{cornerPart<j, consecutive>(in.dxy, i.derivative[k10])};
    k.fxy11 = Lanes{cornerPart<j, consecutive>(in.dxy, i.derivative[k11])};
    return patchValue(k, powersOf(pixelLanes<j>(q.s), pixelLanes<j>(q.t))).v;
}

// The cells of the (up to) four pixels of row y from column x on, with their
// corner indices spilled when any of them is inside.
VELMORA_AVX2_INLINE void cellsFrom(const SampleInputs& in, std::int32_t y, std::int32_t x,
                                   Cells& q, CornerIndices& i) {
    const std::int32_t rest = in.flowWidth - x;
    cellsOf(in, y, x, rest < 4 ? rest : 4, q);
    if (q.insideBits != 0) spillIndices(q, i);
}

VELMORA_AVX2 void sampleThreeChannels(const SampleInputs& in, std::int32_t y) {
    const std::int32_t W = in.flowWidth;
    const std::int64_t rowStart = static_cast<std::int64_t>(y - in.firstRow) * W;
    // The cells of the next four pixels are found before the current four
    // are evaluated, so that their index arithmetic overlaps the sums.
    Cells cells[2];
    CornerIndices indices[2];
    int current = 0;
    if (W > 0) cellsFrom(in, y, 0, cells[0], indices[0]);
    for (std::int32_t x = 0; x < W; x += 4, current ^= 1) {
        const std::int32_t count = W - x < 4 ? W - x : 4;
        if (x + 4 < W) cellsFrom(in, y, x + 4, cells[current ^ 1], indices[current ^ 1]);
        const Cells& q = cells[current];
        const CornerIndices& i = indices[current];
        double* out = in.result + (rowStart + x) * 3;
        if (q.insideBits == 0) continue;
        __m256d value[3];
        if (q.consecutive) {
            value[0] = threeChannelVector<0, true>(in, q, i);
            value[1] = threeChannelVector<1, true>(in, q, i);
            value[2] = threeChannelVector<2, true>(in, q, i);
        } else {
            value[0] = threeChannelVector<0, false>(in, q, i);
            value[1] = threeChannelVector<1, false>(in, q, i);
            value[2] = threeChannelVector<2, false>(in, q, i);
        }
        if (count == 4 && q.insideBits == 0xf) {
            for (int j = 0; j < 3; ++j) _mm256_storeu_pd(out + 4 * j, value[j]);
            continue;
        }
        if (count == 4) {
            const __m256d inside[3] = {pixelLanes<0>(q.inside), pixelLanes<1>(q.inside),
                                       pixelLanes<2>(q.inside)};
            for (int j = 0; j < 3; ++j) {
                _mm256_storeu_pd(out + 4 * j, _mm256_blendv_pd(_mm256_loadu_pd(out + 4 * j),
                                                               value[j], inside[j]));
            }
            continue;
        }
        alignas(32) double values[12];
        for (int j = 0; j < 3; ++j) _mm256_store_pd(values + 4 * j, value[j]);
        for (std::int32_t e = 0; e < count * 3; ++e) {
            if ((q.insideBits >> (e / 3)) & 1) out[e] = values[e];
        }
    }
}

// ---------------------------------------------------------------------------
// One channel: each lane is a pixel, three groups of four pixels in flight.

// One value per lane from four element indices (plus a channel offset).
VELMORA_AVX2_INLINE __m256d pick(const double* p, const std::int32_t* index, std::int32_t c) {
    const __m128d low = _mm_loadh_pd(_mm_load_sd(p + index[0] + c), p + index[1] + c);
    const __m128d high = _mm_loadh_pd(_mm_load_sd(p + index[2] + c), p + index[3] + c);
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
}

// The elements at index[l] and index[l] + 1 of four lanes: the corners at x0
// and x1 = x0 + 1 of one row, for a single-channel image.
VELMORA_AVX2_INLINE void pickPairs(const double* p, const std::int32_t* index, Lanes& first,
                                   Lanes& second) {
    const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + index[0])),
                                              _mm_loadu_pd(p + index[2]), 1);
    const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + index[1])),
                                             _mm_loadu_pd(p + index[3]), 1);
    first = Lanes{_mm256_unpacklo_pd(even, odd)};
    second = Lanes{_mm256_unpackhi_pd(even, odd)};
}

// The sixteen corner values of four pixels of a single-channel frame.
VELMORA_AVX2_INLINE void loadOneChannel(const SampleInputs& in, const Cells& q,
                                        const CornerIndices& i, CornerValues& k) {
    if (q.consecutive) {
        const std::int32_t f0 = i.frame[k00][0], f1 = i.frame[k01][0];
        const std::int32_t d0 = i.derivative[k00][0], d1 = i.derivative[k01][0];
        const std::int32_t g0 = i.frame[k10][0], g1 = i.frame[k11][0];
        const std::int32_t e0 = i.derivative[k10][0], e1 = i.derivative[k11][0];
        k.f00 = loadLanes(in.frame + f0);
        k.f01 = loadLanes(in.frame + f1);
        k.f10 = loadLanes(in.frame + g0);
        k.f11 = loadLanes(in.frame + g1);
        k.fx00 = loadLanes(in.dx + d0);
        k.fx01 = loadLanes(in.dx + d1);
        k.fx10 = loadLanes(in.dx + e0);
        k.fx11 = loadLanes(in.dx + e1);
        k.fy00 = loadLanes(in.dy + d0);
        k.fy01 = loadLanes(in.dy + d1);
        k.fy10 = loadLanes(in.dy + e0);
        k.fy11 = loadLanes(in.dy + e1);
        k.fxy00 = loadLanes(in.dxy + d0);
        k.fxy01 = loadLanes(in.dxy + d1);
        k.fxy10 = loadLanes(in.dxy + e0);
        k.fxy11 = loadLanes(in.dxy + e1);
        return;
    }
    // Outside lanes hold x0 = 0 and x1 = min(1, W - 1): adjacent unless W = 1.
    const __m128i next = _mm_add_epi32(q.frame[k00], _mm_set1_epi32(1));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(next, q.frame[k10])) == 0xffff) {
        pickPairs(in.frame, i.frame[k00], k.f00, k.f10);
        pickPairs(in.frame, i.frame[k01], k.f01, k.f11);
        pickPairs(in.dx, i.derivative[k00], k.fx00, k.fx10);
        pickPairs(in.dx, i.derivative[k01], k.fx01, k.fx11);
        pickPairs(in.dy, i.derivative[k00], k.fy00, k.fy10);
        pickPairs(in.dy, i.derivative[k01], k.fy01, k.fy11);
        pickPairs(in.dxy, i.derivative[k00], k.fxy00, k.fxy10);
        pickPairs(in.dxy, i.derivative[k01], k.fxy01, k.fxy11);
        return;
    }
    k.f00 = Lanes{pick(in.frame, i.frame[k00], 0)};
    k.f01 = Lanes{pick(in.frame, i.frame[k01], 0)};
    k.f10 = Lanes{pick(in.frame, i.frame[k10], 0)};
    k.f11 = Lanes{pick(in.frame, i.frame[k11], 0)};
    k.fx00 = Lanes{pick(in.dx, i.derivative[k00], 0)};
    k.fx01 = Lanes{pick(in.dx, i.derivative[k01], 0)};
    k.fx10 = Lanes{pick(in.dx, i.derivative[k10], 0)};
    k.fx11 = Lanes{pick(in.dx, i.derivative[k11], 0)};
    k.fy00 = Lanes{pick(in.dy, i.derivative[k00], 0)};
    k.fy01 = Lanes{pick(in.dy, i.derivative[k01], 0)};
    k.fy10 = Lanes{pick(in.dy, i.derivative[k10], 0)};
    k.fy11 = Lanes{pick(in.dy, i.derivative[k11], 0)};
    k.fxy00 = Lanes{pick(in.dxy, i.derivative[k00], 0)};
    k.fxy01 = Lanes{pick(in.dxy, i.derivative[k01], 0)};
    k.fxy10 = Lanes{pick(in.dxy, i.derivative[k10], 0)};
    k.fxy11 = Lanes{pick(in.dxy, i.derivative[k11], 0)};
}

VELMORA_AVX2 void sampleOneChannel(const SampleInputs& in, std::int32_t y) {
    const std::int32_t W = in.flowWidth;
    const std::int64_t rowStart = static_cast<std::int64_t>(y - in.firstRow) * W;
    Cells q;
    CornerIndices i;
    for (std::int32_t x = 0; x < W; x += 4) {
        const std::int32_t count = W - x < 4 ? W - x : 4;
        double* out = in.result + rowStart + x;
        cellsOf(in, y, x, count, q);
        if (q.insideBits == 0) continue;
        spillIndices(q, i);
        CornerValues k;
        loadOneChannel(in, q, i, k);
        const __m256d value = patchValue(k, powersOf(q.s, q.t)).v;
        if (count == 4) {
            _mm256_storeu_pd(out, _mm256_blendv_pd(_mm256_loadu_pd(out), value, q.inside));
            continue;
        }
        alignas(32) double values[4];
        _mm256_store_pd(values, value);
        for (std::int32_t lane = 0; lane < count; ++lane) {
            if ((q.insideBits >> lane) & 1) out[lane] = values[lane];
        }
    }
}

// ---------------------------------------------------------------------------
// Two, or four and more channels: the lanes are four channels of one pixel.
// Loads read four channels whole, also for a last group of fewer than four,
// whose extra lanes read the next elements (and are never stored); only a
// pixel so close to the end of a buffer that this would read past it takes
// masked loads.

template <bool masked>
VELMORA_AVX2_INLINE __m256d loadChannels(const double* p, __m256i mask) {
    return masked ? _mm256_maskload_pd(p, mask) : _mm256_loadu_pd(p);
}

// The first `count` lanes of a vector.
VELMORA_AVX2_INLINE void storeFirst(double* out, __m256d value, std::int32_t count) {
    const __m128d low = _mm256_castpd256_pd128(value);
    if (count == 4) {
        _mm256_storeu_pd(out, value);
    } else if (count == 3) {
        _mm_storeu_pd(out, low);
        _mm_store_sd(out + 2, _mm256_extractf128_pd(value, 1));
    } else if (count == 2) {
        _mm_storeu_pd(out, low);
    } else {
        _mm_store_sd(out, low);
    }
}

// Channels c ... c + count - 1 of one pixel, whose corner element indices
// (channel 0) are b in B and d in the derivatives.
template <bool masked>
VELMORA_AVX2_INLINE void sampleChannelGroup(const SampleInputs& in, const std::int32_t* b,
                                            const std::int32_t* d, const Powers& q,
                                            std::int32_t c, __m256i mask, std::int32_t count,
                                            double* out) {
    CornerValues k;
    k.f00 = Lanes{loadChannels<masked>(in.frame + b[k00] + c, mask)};
    k.f01 = Lanes{loadChannels<masked>(in.frame + b[k01] + c, mask)};
    k.f10 = Lanes{loadChannels<masked>(in.frame + b[k10] + c, mask)};
    k.f11 = Lanes{loadChannels<masked>(in.frame + b[k11] + c, mask)};
    k.fx00 = Lanes{loadChannels<masked>(in.dx + d[k00] + c, mask)};
    k.fx01 = Lanes{loadChannels<masked>(in.dx + d[k01] + c, mask)};
    k.fx10 = Lanes{loadChannels<masked>(in.dx + d[k10] + c, mask)};
    k.fx11 = Lanes{loadChannels<masked>(in.dx + d[k11] + c, mask)};
    k.fy00 = Lanes{loadChannels<masked>(in.dy + d[k00] + c, mask)};
    k.fy01 = Lanes{loadChannels<masked>(in.dy + d[k01] + c, mask)};
    k.fy10 = Lanes{loadChannels<masked>(in.dy + d[k10] + c, mask)};
    k.fy11 = Lanes{loadChannels<masked>(in.dy + d[k11] + c, mask)};
    k.fxy00 = Lanes{loadChannels<masked>(in.dxy + d[k00] + c, mask)};
    k.fxy01 = Lanes{loadChannels<masked>(in.dxy + d[k01] + c, mask)};
    k.fxy10 = Lanes{loadChannels<masked>(in.dxy + d[k10] + c, mask)};
    k.fxy11 = Lanes{loadChannels<masked>(in.dxy + d[k11] + c, mask)};
    storeFirst(out + c, patchValue(k, q).v, count);
}

VELMORA_AVX2 void sampleAcrossChannels(const SampleInputs& in, std::int32_t y) {
    const std::int32_t C = in.channels, W = in.flowWidth;
    const std::int64_t rowStart = static_cast<std::int64_t>(y - in.firstRow) * W;
    // The last channel group starts at channel lastGroup of a pixel; its four
    // lanes stay inside a buffer when the pixel's index is at most the limit.
    const std::int32_t lastGroup = (C - 1) / 4 * 4;
    const std::int32_t rest = C - lastGroup;
    const __m128i frameLimit = _mm_set1_epi32(in.frameElements - 4 - lastGroup);
    const __m128i derivativeLimit = _mm_set1_epi32(in.derivativeElements - 4 - lastGroup);
    const __m256i all = _mm256_set1_epi64x(-1);
    const __m256i restMask =
        _mm256_cmpgt_epi64(_mm256_set1_epi64x(rest), _mm256_setr_epi64x(0, 1, 2, 3));
    Cells q;
    CornerIndices i;
    for (std::int32_t x = 0; x < W; x += 4) {
        const std::int32_t count = W - x < 4 ? W - x : 4;
        cellsOf(in, y, x, count, q);
        alignas(32) double s[4], t[4];
        alignas(16) std::int32_t nearEnd[4];
        if (q.insideBits != 0) {
            _mm256_store_pd(s, q.s);
            _mm256_store_pd(t, q.t);
            spillIndices(q, i);
            __m128i beyond = _mm_setzero_si128();
            for (int corner = 0; corner < 4; ++corner) {
                beyond = _mm_or_si128(beyond, _mm_cmpgt_epi32(q.frame[corner], frameLimit));
                beyond = _mm_or_si128(beyond,
                                      _mm_cmpgt_epi32(q.derivative[corner], derivativeLimit));
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(nearEnd), beyond);
        }
        for (std::int32_t lane = 0; lane < count; ++lane) {
            double* out = in.result + (rowStart + x + lane) * C;
            if (((q.insideBits >> lane) & 1) == 0) continue;
            const std::int32_t b[4] = {i.frame[k00][lane], i.frame[k01][lane],
                                       i.frame[k10][lane], i.frame[k11][lane]};
            const std::int32_t d[4] = {i.derivative[k00][lane], i.derivative[k01][lane],
                                       i.derivative[k10][lane], i.derivative[k11][lane]};
            const Powers powers = powersOf(_mm256_set1_pd(s[lane]), _mm256_set1_pd(t[lane]));
            for (std::int32_t c = 0; c < lastGroup; c += 4) {
                sampleChannelGroup<false>(in, b, d, powers, c, all, 4, out);
            }
            if (nearEnd[lane] == 0) {
                sampleChannelGroup<false>(in, b, d, powers, lastGroup, all, rest, out);
            } else {
                sampleChannelGroup<true>(in, b, d, powers, lastGroup, restMask, rest, out);
            }
        }
    }
}

}  // namespace

VELMORA_AVX2 void sampleRow(const SampleInputs& in, std::int32_t y) {
    if (in.channels == 1) {
        sampleOneChannel(in, y);
    } else if (in.channels == 3) {
        sampleThreeChannels(in, y);
    } else {
        sampleAcrossChannels(in, y);
    }
}

}  // namespace avx2
}  // namespace velmora

#endif  // VELMORA_AVX2_PATH

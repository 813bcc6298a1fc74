// The AVX-512 lane type: eight doubles (AVX-512F, VL and DQ), 32 registers.
// Each operation is one IEEE operation per lane; FMA is never asked for
// (AVX-512F implies the FMA instructions, which only contraction, off in
// every build, or an FMA intrinsic, never used, would emit).
//
// Compiled where the AVX2 path is (VELMORA_AVX2_PATH, LanesAvx2.h), run only
// after the path table's CPU test. Mingw-w64's g++ does not realign the
// stack for 64-byte vectors, so nothing here keeps one in memory: every load
// and store is unaligned, and the kernels keep no vector in a local array.
#pragma once

#include "warp/lanes/LanesAvx2.h"

#if VELMORA_AVX2_PATH

#include <immintrin.h>

#include <cstdint>

#define VELMORA_AVX512_TARGET __attribute__((target("avx512f,avx512vl,avx512dq")))
#define VELMORA_AVX512_INLINE \
    __attribute__((target("avx512f,avx512vl,avx512dq"), always_inline)) inline

namespace velmora {
namespace avx512 {

struct Vector {
    __m512d v;
};

VELMORA_AVX512_INLINE Vector operator+(Vector a, Vector b) { return {_mm512_add_pd(a.v, b.v)}; }
VELMORA_AVX512_INLINE Vector operator-(Vector a, Vector b) { return {_mm512_sub_pd(a.v, b.v)}; }
VELMORA_AVX512_INLINE Vector operator*(Vector a, Vector b) { return {_mm512_mul_pd(a.v, b.v)}; }

struct Lanes {
    static constexpr int kWidth = 8;
    using Vector = avx512::Vector;
    using Mask = __mmask8;
    using Ints = __m256i;  // eight 32-bit integers
    using StoreMask = __mmask8;

    static VELMORA_AVX512_INLINE Vector load(const double* p) { return {_mm512_loadu_pd(p)}; }
    static VELMORA_AVX512_INLINE void store(double* p, Vector a) { _mm512_storeu_pd(p, a.v); }
    static VELMORA_AVX512_INLINE Vector broadcast(double value) { return {_mm512_set1_pd(value)}; }
    static VELMORA_AVX512_INLINE Vector opaque(double value) {
        __m512d v = _mm512_set1_pd(value);
        __asm__("" : "+v"(v));
        return {v};
    }
    static VELMORA_AVX512_INLINE Vector laneNumbers() {
        return {_mm512_setr_pd(0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0)};
    }
    static VELMORA_AVX512_INLINE Vector min(Vector a, Vector b) { return {_mm512_min_pd(a.v, b.v)}; }
    static VELMORA_AVX512_INLINE Vector max(Vector a, Vector b) { return {_mm512_max_pd(a.v, b.v)}; }

    static VELMORA_AVX512_INLINE Mask less(Vector a, Vector b) {
        return _mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ);
    }
    static VELMORA_AVX512_INLINE Mask greater(Vector a, Vector b) {
        return _mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ);
    }
    static VELMORA_AVX512_INLINE Mask isNaN(Vector a) { return _mm512_cmp_pd_mask(a.v, a.v, _CMP_UNORD_Q); }
    static VELMORA_AVX512_INLINE Mask either(Mask a, Mask b) { return static_cast<Mask>(a | b); }
    static VELMORA_AVX512_INLINE unsigned bits(Mask m) { return m; }
    static VELMORA_AVX512_INLINE Vector select(Mask m, Vector ifSet, Vector otherwise) {
        return {_mm512_mask_blend_pd(m, otherwise.v, ifSet.v)};
    }

    static VELMORA_AVX512_INLINE Ints truncate(Vector a) { return _mm512_cvttpd_epi32(a.v); }
    static VELMORA_AVX512_INLINE Vector toDoubles(Ints a) { return {_mm512_cvtepi32_pd(a)}; }
    static VELMORA_AVX512_INLINE Ints broadcastInt(std::int32_t value) { return _mm256_set1_epi32(value); }
    static VELMORA_AVX512_INLINE Ints intLaneNumbers() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static VELMORA_AVX512_INLINE Ints firstInt(Ints a) {
        return _mm256_broadcastd_epi32(_mm256_castsi256_si128(a));
    }
    static VELMORA_AVX512_INLINE Ints add(Ints a, Ints b) { return _mm256_add_epi32(a, b); }
    static VELMORA_AVX512_INLINE Ints mul(Ints a, Ints b) { return _mm256_mullo_epi32(a, b); }
    static VELMORA_AVX512_INLINE Ints min(Ints a, Ints b) { return _mm256_min_epi32(a, b); }
    static VELMORA_AVX512_INLINE Ints bitAnd(Ints a, Ints b) { return _mm256_and_si256(a, b); }
    static VELMORA_AVX512_INLINE unsigned equalBits(Ints a, Ints b) {
        return _mm256_cmpeq_epi32_mask(a, b);
    }
    static VELMORA_AVX512_INLINE void storeInts(std::int32_t* p, Ints a) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a);
    }

    // Lane l of the result holds lane lanes[l] of a (each below kWidth).
    static VELMORA_AVX512_INLINE Vector pick(Vector a, const std::int32_t* lanes) {
        const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
        return {_mm512_permutexvar_pd(_mm512_cvtepu32_epi64(index), a.v)};
    }
    static VELMORA_AVX512_INLINE Ints pickInts(Ints a, const std::int32_t* lanes) {
        return _mm256_permutevar8x32_epi32(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes)));
    }

    static VELMORA_AVX512_INLINE StoreMask storeMask(unsigned laneBits) {
        return static_cast<StoreMask>(laneBits);
    }
    static VELMORA_AVX512_INLINE void storeSome(double* p, Vector a, StoreMask m) {
        _mm512_mask_storeu_pd(p, m, a.v);
    }

    // [before[7], at[0 ... 6]] and [at[1 ... 7], after[0]].
    static VELMORA_AVX512_INLINE Vector rowsAbove(Vector before, Vector at) {
        return {_mm512_castsi512_pd(
            _mm512_alignr_epi64(_mm512_castpd_si512(at.v), _mm512_castpd_si512(before.v), 7))};
    }
    static VELMORA_AVX512_INLINE Vector rowsBelow(Vector at, Vector after) {
        return {_mm512_castsi512_pd(
            _mm512_alignr_epi64(_mm512_castpd_si512(after.v), _mm512_castpd_si512(at.v), 1))};
    }

    // Span loads: rows 0 ... 15 from p, lane l picking rows[l] and rows[l] + 1.
    static constexpr bool kSpanLoads = true;
    static constexpr int kSpan = 16;
    struct SpanIndex {
        __m512i first, second;
    };
    static VELMORA_AVX512_INLINE SpanIndex spanIndex(const std::int32_t* rows) {
        const __m512i first =
            _mm512_cvtepi32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows)));
        return {first, _mm512_add_epi64(first, _mm512_set1_epi64(1))};
    }
    static VELMORA_AVX512_INLINE void loadSpan(const double* p, const SpanIndex& rows,
                                               Vector& first, Vector& second) {
        const __m512d low = _mm512_loadu_pd(p), high = _mm512_loadu_pd(p + 8);
        first = {_mm512_permutex2var_pd(low, rows.first, high)};
        second = {_mm512_permutex2var_pd(low, rows.second, high)};
    }

    // Lane l holds p[index[l]] in first and p[index[l] + 1] in second: the
    // pairs of lanes 0, 2, 4, 6 and of 1, 3, 5, 7 side by side, then
    // interleaved.
    static VELMORA_AVX512_INLINE void loadPairs(const double* p, const std::int32_t* index,
                                                Vector& first, Vector& second) {
        __m512d even = _mm512_castpd128_pd512(_mm_loadu_pd(p + index[0]));
        even = _mm512_insertf64x2(even, _mm_loadu_pd(p + index[2]), 1);
        even = _mm512_insertf64x2(even, _mm_loadu_pd(p + index[4]), 2);
        even = _mm512_insertf64x2(even, _mm_loadu_pd(p + index[6]), 3);
        __m512d odd = _mm512_castpd128_pd512(_mm_loadu_pd(p + index[1]));
        odd = _mm512_insertf64x2(odd, _mm_loadu_pd(p + index[3]), 1);
        odd = _mm512_insertf64x2(odd, _mm_loadu_pd(p + index[5]), 2);
        odd = _mm512_insertf64x2(odd, _mm_loadu_pd(p + index[7]), 3);
        first = {_mm512_unpacklo_pd(even, odd)};
        second = {_mm512_unpackhi_pd(even, odd)};
    }
    static VELMORA_AVX512_INLINE Vector gather(const double* p, const std::int32_t* index) {
        return {_mm512_i32gather_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(index)), p, 8)};
    }
};

}  // namespace avx512
}  // namespace velmora

#endif  // VELMORA_AVX2_PATH

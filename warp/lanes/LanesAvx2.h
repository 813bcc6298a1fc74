// The AVX2 lane type: four doubles, the rows of a column in the lanes. Each
// operation is one IEEE operation per lane; FMA is never asked for.
//
// Its functions carry the AVX2 target themselves (the file is built for the
// baseline CPU, so nothing it shares with other files through headers ever
// holds AVX2 code). VELMORA_AVX2_PATH, decided here and nowhere else, is 1
// where the AVX2 and AVX-512 paths are compiled (g++ or clang for x86).
#pragma once

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define VELMORA_AVX2_PATH 1
#else
#define VELMORA_AVX2_PATH 0
#endif

#if VELMORA_AVX2_PATH

#include <immintrin.h>

#include <cstdint>

#define VELMORA_AVX2_TARGET __attribute__((target("avx2")))
#define VELMORA_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace velmora {
namespace avx2 {

struct Vector {
    __m256d v;
};

VELMORA_AVX2_INLINE Vector operator+(Vector a, Vector b) { return {_mm256_add_pd(a.v, b.v)}; }
VELMORA_AVX2_INLINE Vector operator-(Vector a, Vector b) { return {_mm256_sub_pd(a.v, b.v)}; }
VELMORA_AVX2_INLINE Vector operator*(Vector a, Vector b) { return {_mm256_mul_pd(a.v, b.v)}; }

struct Lanes {
    static constexpr int kWidth = 4;
    using Vector = avx2::Vector;
    using Mask = __m256d;   // all ones in the lanes where it holds
    using Ints = __m128i;   // four 32-bit integers
    using StoreMask = __m256i;

    static VELMORA_AVX2_INLINE Vector load(const double* p) { return {_mm256_loadu_pd(p)}; }
    static VELMORA_AVX2_INLINE void store(double* p, Vector a) { _mm256_storeu_pd(p, a.v); }
    static VELMORA_AVX2_INLINE Vector broadcast(double value) { return {_mm256_set1_pd(value)}; }
    // A constant the compiler cannot see into (the schedule's multipliers).
    static VELMORA_AVX2_INLINE Vector opaque(double value) {
        __m256d v = _mm256_set1_pd(value);
        __asm__("" : "+x"(v));
        return {v};
    }
    static VELMORA_AVX2_INLINE Vector laneNumbers() { return {_mm256_setr_pd(0.0, 1.0, 2.0, 3.0)}; }
    static VELMORA_AVX2_INLINE Vector min(Vector a, Vector b) { return {_mm256_min_pd(a.v, b.v)}; }
    static VELMORA_AVX2_INLINE Vector max(Vector a, Vector b) { return {_mm256_max_pd(a.v, b.v)}; }

    // Ordered comparisons: false where either side is NaN.
    static VELMORA_AVX2_INLINE Mask less(Vector a, Vector b) { return _mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ); }
    static VELMORA_AVX2_INLINE Mask greater(Vector a, Vector b) { return _mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ); }
    static VELMORA_AVX2_INLINE Mask isNaN(Vector a) { return _mm256_cmp_pd(a.v, a.v, _CMP_UNORD_Q); }
    static VELMORA_AVX2_INLINE Mask either(Mask a, Mask b) { return _mm256_or_pd(a, b); }
    static VELMORA_AVX2_INLINE unsigned bits(Mask m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
    // ifSet where m holds, else otherwise.
    static VELMORA_AVX2_INLINE Vector select(Mask m, Vector ifSet, Vector otherwise) {
        return {_mm256_blendv_pd(otherwise.v, ifSet.v, m)};
    }

    // Truncation towards zero of values known to fit.
    static VELMORA_AVX2_INLINE Ints truncate(Vector a) { return _mm256_cvttpd_epi32(a.v); }
    static VELMORA_AVX2_INLINE Vector toDoubles(Ints a) { return {_mm256_cvtepi32_pd(a)}; }
    static VELMORA_AVX2_INLINE Ints broadcastInt(std::int32_t value) { return _mm_set1_epi32(value); }
    static VELMORA_AVX2_INLINE Ints intLaneNumbers() { return _mm_setr_epi32(0, 1, 2, 3); }
    static VELMORA_AVX2_INLINE Ints firstInt(Ints a) { return _mm_shuffle_epi32(a, 0); }
    static VELMORA_AVX2_INLINE Ints add(Ints a, Ints b) { return _mm_add_epi32(a, b); }
    static VELMORA_AVX2_INLINE Ints mul(Ints a, Ints b) { return _mm_mullo_epi32(a, b); }
    static VELMORA_AVX2_INLINE Ints min(Ints a, Ints b) { return _mm_min_epi32(a, b); }
    static VELMORA_AVX2_INLINE Ints bitAnd(Ints a, Ints b) { return _mm_and_si128(a, b); }
    static VELMORA_AVX2_INLINE unsigned equalBits(Ints a, Ints b) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))));
    }
    static VELMORA_AVX2_INLINE void storeInts(std::int32_t* p, Ints a) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a);
    }

    // Lane l of the result holds lane lanes[l] of a (each below kWidth):
    // a double as the two 32-bit halves 2 * lanes[l] and 2 * lanes[l] + 1.
    static VELMORA_AVX2_INLINE Vector pick(Vector a, const std::int32_t* lanes) {
        const __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
        const __m256i low = _mm256_cvtepu32_epi64(_mm_add_epi32(index, index));
        const __m256i halves =
            _mm256_or_si256(low, _mm256_slli_epi64(_mm256_add_epi64(low, _mm256_set1_epi64x(1)), 32));
        return {_mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(a.v), halves))};
    }
    static VELMORA_AVX2_INLINE Ints pickInts(Ints a, const std::int32_t* lanes) {
        const __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
        return _mm_castps_si128(_mm_permutevar_ps(_mm_castsi128_ps(a), index));
    }

    // The lanes whose bit is set, stored; the others left as they are.
    static VELMORA_AVX2_INLINE StoreMask storeMask(unsigned laneBits) {
        const __m256i bit = _mm256_setr_epi64x(1, 2, 4, 8);
        return _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(laneBits), bit), bit);
    }
    static VELMORA_AVX2_INLINE void storeSome(double* p, Vector a, StoreMask m) {
        _mm256_maskstore_pd(p, m, a.v);
    }

    // The lanes' rows y - 1 from the rows before (y - 4 ... y - 1) and at
    // (y ... y + 3), and rows y + 1 from at and after (y + 4 ... y + 7).
    static VELMORA_AVX2_INLINE Vector rowsAbove(Vector before, Vector at) {
        const __m256d middle = _mm256_permute2f128_pd(before.v, at.v, 0x21);
        return {_mm256_shuffle_pd(middle, at.v, 0x5)};
    }
    static VELMORA_AVX2_INLINE Vector rowsBelow(Vector at, Vector after) {
        const __m256d middle = _mm256_permute2f128_pd(at.v, after.v, 0x21);
        return {_mm256_shuffle_pd(at.v, middle, 0x5)};
    }

    // No span loads (ColumnKernels.h): no one-instruction pick of four lanes
    // from two vectors.
    static constexpr bool kSpanLoads = false;

    // The corner loads: p[index[l]] and p[index[l] + 1] of each lane, and
    // p[index[l]] alone.
    static VELMORA_AVX2_INLINE void loadPairs(const double* p, const std::int32_t* index,
                                              Vector& first, Vector& second) {
        const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + index[0])),
                                                  _mm_loadu_pd(p + index[2]), 1);
        const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + index[1])),
                                                 _mm_loadu_pd(p + index[3]), 1);
        first = {_mm256_unpacklo_pd(even, odd)};
        second = {_mm256_unpackhi_pd(even, odd)};
    }
    static VELMORA_AVX2_INLINE Vector gather(const double* p, const std::int32_t* index) {
        const __m128d low = _mm_loadh_pd(_mm_load_sd(p + index[0]), p + index[1]);
        const __m128d high = _mm_loadh_pd(_mm_load_sd(p + index[2]), p + index[3]);
        return {_mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1)};
    }
};

}  // namespace avx2
}  // namespace velmora

#endif  // VELMORA_AVX2_PATH

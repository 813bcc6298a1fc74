// Shared by the AVX2 files of the warp: the attribute that compiles one
// function for AVX2 (the files themselves are built for the baseline CPU, so
// nothing they share with other files through headers ever contains AVX2
// code), and a 4-lane double vector whose operators are single IEEE
// operations, one per lane, so that an expression written with it performs
// exactly the scalar expression's operations in the same order. FMA is never
// enabled: a product is always rounded before it is added.
//
// VELMORA_AVX2_PATH, decided here and nowhere else, is 1 where the AVX2 path
// is compiled (g++ or clang for x86); elsewhere the AVX2 files compile to
// nothing and the path table (WarpPaths.cpp) has no AVX2 row.
#pragma once

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define VELMORA_AVX2_PATH 1
#else
#define VELMORA_AVX2_PATH 0
#endif

#if VELMORA_AVX2_PATH

#include <immintrin.h>

#define VELMORA_AVX2 __attribute__((target("avx2")))
#define VELMORA_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace velmora {
namespace avx2 {

struct Lanes {
    __m256d v;
};

VELMORA_AVX2_INLINE Lanes operator+(Lanes a, Lanes b) { return {_mm256_add_pd(a.v, b.v)}; }
VELMORA_AVX2_INLINE Lanes operator-(Lanes a, Lanes b) { return {_mm256_sub_pd(a.v, b.v)}; }
VELMORA_AVX2_INLINE Lanes operator*(Lanes a, Lanes b) { return {_mm256_mul_pd(a.v, b.v)}; }

VELMORA_AVX2_INLINE Lanes broadcast(double value) { return {_mm256_set1_pd(value)}; }
VELMORA_AVX2_INLINE Lanes loadLanes(const double* p) { return {_mm256_loadu_pd(p)}; }
VELMORA_AVX2_INLINE void storeLanes(double* p, Lanes a) { _mm256_storeu_pd(p, a.v); }

}  // namespace avx2
}  // namespace velmora

#endif  // VELMORA_AVX2_PATH

// The NEON lane type of 64-bit ARM: two doubles, 32 registers. Each
// operation is one IEEE operation per lane; no fused multiply-add (every
// build has contraction off, and no fmla intrinsic is used), which
// tests/hosts/check-no-fused-multiply-add.sh checks in the module.
//
// VELMORA_NEON_PATH, decided here and nowhere else, is 1 where the NEON path
// is compiled: g++ or clang for aarch64, where NEON is part of the base
// instruction set, so the path runs on every CPU of the build's target.
#pragma once

#if (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__)
#define VELMORA_NEON_PATH 1
#else
#define VELMORA_NEON_PATH 0
#endif

#if VELMORA_NEON_PATH

#include <arm_neon.h>

#include <cstdint>

#define VELMORA_NEON_INLINE __attribute__((always_inline)) inline

namespace velmora {
namespace neon {

struct Vector {
    float64x2_t v;
};

VELMORA_NEON_INLINE Vector operator+(Vector a, Vector b) { return {vaddq_f64(a.v, b.v)}; }
VELMORA_NEON_INLINE Vector operator-(Vector a, Vector b) { return {vsubq_f64(a.v, b.v)}; }
VELMORA_NEON_INLINE Vector operator*(Vector a, Vector b) { return {vmulq_f64(a.v, b.v)}; }

struct Lanes {
    static constexpr int kWidth = 2;
    using Vector = neon::Vector;
    using Mask = uint64x2_t;  // all ones in the lanes where it holds
    using Ints = int32x2_t;
    using StoreMask = unsigned;

    static VELMORA_NEON_INLINE Vector load(const double* p) { return {vld1q_f64(p)}; }
    static VELMORA_NEON_INLINE void store(double* p, Vector a) { vst1q_f64(p, a.v); }
    static VELMORA_NEON_INLINE Vector broadcast(double value) { return {vdupq_n_f64(value)}; }
    static VELMORA_NEON_INLINE Vector opaque(double value) {
        float64x2_t v = vdupq_n_f64(value);
        __asm__("" : "+w"(v));
        return {v};
    }
    static VELMORA_NEON_INLINE Vector laneNumbers() {
        return {vcombine_f64(vdup_n_f64(0.0), vdup_n_f64(1.0))};
    }
    // a < b ? a : b and a > b ? a : b, as the x86 units have them (no NaN
    // reaches them).
    static VELMORA_NEON_INLINE Vector min(Vector a, Vector b) {
        return {vbslq_f64(vcltq_f64(a.v, b.v), a.v, b.v)};
    }
    static VELMORA_NEON_INLINE Vector max(Vector a, Vector b) {
        return {vbslq_f64(vcgtq_f64(a.v, b.v), a.v, b.v)};
    }

    static VELMORA_NEON_INLINE Mask less(Vector a, Vector b) { return vcltq_f64(a.v, b.v); }
    static VELMORA_NEON_INLINE Mask greater(Vector a, Vector b) { return vcgtq_f64(a.v, b.v); }
    static VELMORA_NEON_INLINE Mask isNaN(Vector a) {
        return vreinterpretq_u64_u32(vmvnq_u32(vreinterpretq_u32_u64(vceqq_f64(a.v, a.v))));
    }
    static VELMORA_NEON_INLINE Mask either(Mask a, Mask b) { return vorrq_u64(a, b); }
    static VELMORA_NEON_INLINE unsigned bits(Mask m) {
        return static_cast<unsigned>((vgetq_lane_u64(m, 0) & 1u) | (vgetq_lane_u64(m, 1) & 2u));
    }
    static VELMORA_NEON_INLINE Vector select(Mask m, Vector ifSet, Vector otherwise) {
        return {vbslq_f64(m, ifSet.v, otherwise.v)};
    }

    static VELMORA_NEON_INLINE Ints truncate(Vector a) { return vmovn_s64(vcvtq_s64_f64(a.v)); }
    static VELMORA_NEON_INLINE Vector toDoubles(Ints a) { return {vcvtq_f64_s64(vmovl_s32(a))}; }
    static VELMORA_NEON_INLINE Ints broadcastInt(std::int32_t value) { return vdup_n_s32(value); }
    static VELMORA_NEON_INLINE Ints intLaneNumbers() { return vset_lane_s32(1, vdup_n_s32(0), 1); }
    static VELMORA_NEON_INLINE Ints firstInt(Ints a) { return vdup_lane_s32(a, 0); }
    static VELMORA_NEON_INLINE Ints add(Ints a, Ints b) { return vadd_s32(a, b); }
    static VELMORA_NEON_INLINE Ints mul(Ints a, Ints b) { return vmul_s32(a, b); }
    static VELMORA_NEON_INLINE Ints min(Ints a, Ints b) { return vmin_s32(a, b); }
    static VELMORA_NEON_INLINE Ints bitAnd(Ints a, Ints b) { return vand_s32(a, b); }
    static VELMORA_NEON_INLINE unsigned equalBits(Ints a, Ints b) {
        const uint32x2_t equal = vceq_s32(a, b);
        return (vget_lane_u32(equal, 0) & 1u) | (vget_lane_u32(equal, 1) & 2u);
    }
    static VELMORA_NEON_INLINE void storeInts(std::int32_t* p, Ints a) { vst1_s32(p, a); }

    // Lane l of the result holds lane lanes[l] of a (each 0 or 1).
    static VELMORA_NEON_INLINE Vector pick(Vector a, const std::int32_t* lanes) {
        const float64x2_t swapped = vextq_f64(a.v, a.v, 1);
        const float64x2_t first = lanes[0] == 0 ? a.v : swapped;
        const float64x2_t second = lanes[1] == 1 ? a.v : swapped;
        return {vcopyq_laneq_f64(first, 1, second, 1)};
    }
    static VELMORA_NEON_INLINE Ints pickInts(Ints a, const std::int32_t* lanes) {
        const int32x2_t swapped = vrev64_s32(a);
        const int32x2_t first = lanes[0] == 0 ? a : swapped;
        const int32x2_t second = lanes[1] == 1 ? a : swapped;
        return vcopy_lane_s32(first, 1, second, 1);
    }

    static VELMORA_NEON_INLINE StoreMask storeMask(unsigned laneBits) { return laneBits; }
    static VELMORA_NEON_INLINE void storeSome(double* p, Vector a, StoreMask m) {
        if ((m & 1u) != 0) vst1q_lane_f64(p, a.v, 0);
        if ((m & 2u) != 0) vst1q_lane_f64(p + 1, a.v, 1);
    }

    // [before[1], at[0]] and [at[1], after[0]].
    static VELMORA_NEON_INLINE Vector rowsAbove(Vector before, Vector at) {
        return {vextq_f64(before.v, at.v, 1)};
    }
    static VELMORA_NEON_INLINE Vector rowsBelow(Vector at, Vector after) {
        return {vextq_f64(at.v, after.v, 1)};
    }

    // No span loads (ColumnKernels.h): two lanes gain nothing from them.
    static constexpr bool kSpanLoads = false;

    static VELMORA_NEON_INLINE void loadPairs(const double* p, const std::int32_t* index,
                                              Vector& first, Vector& second) {
        const float64x2_t a = vld1q_f64(p + index[0]), b = vld1q_f64(p + index[1]);
        first = {vzip1q_f64(a, b)};
        second = {vzip2q_f64(a, b)};
    }
    static VELMORA_NEON_INLINE Vector gather(const double* p, const std::int32_t* index) {
        return {vcombine_f64(vld1_f64(p + index[0]), vld1_f64(p + index[1]))};
    }
};

}  // namespace neon
}  // namespace velmora

#endif  // VELMORA_NEON_PATH

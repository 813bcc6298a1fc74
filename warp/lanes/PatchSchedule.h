// The coefficient schedule of the bicubic patch, written once over a lane
// type L (LanesAvx2.h and its siblings): each lane one output element, the
// sixteen coefficients c[0] ... c[15] of its cell and the value formed from
// the sixteen corner vectors in stream order. The four corners of one image
// (f, then fx, fy, fxy) go, as they arrive, into every coefficient that uses
// them, one term of each. Every coefficient is still formed exactly as
// patchCoefficients forms it (every constant * value product rounded, then
// added or subtracted left to right, in the order f00, f10, f01, f11, fx00,
// ... of the long ones), and the value is c[0] + term 1 + ... + term 15,
// term k = (c[k] * s^i) * t^j, summed in increasing k (NumericContract.h);
// its terms are added between the coefficients' steps as soon as the
// coefficients are complete. Only the order in which independent operations
// are issued differs from the scalar code. c11 and c14 share their first
// four terms.
//
// The derivatives of the patch (NumericContract.h, item 6) are formed from
// the same coefficients as each of them completes: gradientFx, gradientFy
// and gradientFxy follow addFx, addFy and addFxy with the corners those
// took, and read the coefficients the schedule has left in its sums.
//
// It knows nothing of where the corners lie: an addressing (the column
// kernels of ColumnKernels.h, or any other) loads them and calls addF,
// addFx, addFy and addFxy in that order. Include after
// VELMORA_KERNEL_TARGET (KernelTarget.h).
#pragma once

#include "warp/lanes/KernelTarget.h"

namespace velmora {
namespace lanes {

// s, s2 = s * s, s3 = s2 * s, and likewise t, as the scalar cell has them.
template <typename L>
struct Powers {
    typename L::Vector s, s2, s3, t, t2, t3;
};

template <typename L>
VELMORA_KERNEL_INLINE Powers<L> powersOf(typename L::Vector s, typename L::Vector t) {
    Powers<L> q;
    q.s = s;
    q.s2 = q.s * q.s;
    q.s3 = q.s2 * q.s;
    q.t = t;
    q.t2 = q.t * q.t;
    q.t3 = q.t2 * q.t;
    return q;
}

// The multipliers, hidden from the compiler: left visible, 2.0 * x would be
// turned into x + x (the same bits), moving work from the multipliers to the
// adders, which the coefficient sums keep busier.
template <typename L>
struct Constants {
    typename L::Vector _2, _3, _4, _6, _9;
};

template <typename L>
VELMORA_KERNEL_INLINE Constants<L> constants() {
    return {L::opaque(2.0), L::opaque(3.0), L::opaque(4.0), L::opaque(6.0), L::opaque(9.0)};
}

template <typename L>
struct PatchSums {
    using V = typename L::Vector;
    V value;                           // c0 + ... so far
    V c2, c3, c6, c7, c8, c9, c12, c13;  // the short coefficients in progress
    V c10, c11, c14, c15;                // the sixteen-term ones
    V term4, term8, term12;              // terms waiting for their turn
};

template <typename L, typename V = typename L::Vector>
VELMORA_KERNEL_INLINE void addF(PatchSums<L>& p, const Constants<L>& k, V f00, V f01, V f10,
                                V f11) {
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

template <typename L, typename V = typename L::Vector>
VELMORA_KERNEL_INLINE void addFx(PatchSums<L>& p, const Constants<L>& k, const Powers<L>& q,
                                 V fx00, V fx01, V fx10, V fx11) {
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

template <typename L, typename V = typename L::Vector>
VELMORA_KERNEL_INLINE void addFy(PatchSums<L>& p, const Constants<L>& k, const Powers<L>& q,
                                 V fy00, V fy01, V fy10, V fy11) {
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
template <typename L, typename V = typename L::Vector>
VELMORA_KERNEL_INLINE V addFxy(PatchSums<L>& p, const Constants<L>& k, const Powers<L>& q,
                               V fxy00, V fxy01, V fxy10, V fxy11) {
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

// The lane factors of the derivatives: 2s, 3s2, 2t, 3t2, shared by every
// channel of a group.
template <typename L>
struct GradientPowers {
    typename L::Vector twoS, threeS2, twoT, threeT2;
};

template <typename L>
VELMORA_KERNEL_INLINE GradientPowers<L> gradientPowersOf(const Powers<L>& q, const Constants<L>& k) {
    return {k._2 * q.s, k._3 * q.s2, k._2 * q.t, k._3 * q.t2};
}

// Wx and Wy so far: Wx = ((R0 + R1 t) + R2 t2) + R3 t3 and Wy = ((S0 + S1 s)
// + S2 s2) + S3 s3 (NumericContract.h).
template <typename L>
struct GradientSums {
    typename L::Vector wx, wy;
};

// R0 = (c4 + c8 * 2s) + c12 * 3s2, once addFx has taken fx.
template <typename L, typename V = typename L::Vector>
VELMORA_KERNEL_INLINE void gradientFx(GradientSums<L>& g, const PatchSums<L>& p,
                                      const GradientPowers<L>& a, V fx00, V fx10) {
    const V c8 = p.c8 - fx10, c12 = p.c12 + fx10;
    g.wx = (fx00 + c8 * a.twoS) + c12 * a.threeS2;
}

// S0 = (c1 + c2 * 2t) + c3 * 3t2, once addFy has taken fy.
template <typename L, typename V = typename L::Vector>
VELMORA_KERNEL_INLINE void gradientFy(GradientSums<L>& g, const PatchSums<L>& p,
                                      const GradientPowers<L>& a, V fy00, V fy01) {
    const V c2 = p.c2 - fy01, c3 = p.c3 + fy01;
    g.wy = (fy00 + c2 * a.twoT) + c3 * a.threeT2;
}

// The other terms, once addFxy has completed every coefficient.
template <typename L, typename V = typename L::Vector>
VELMORA_KERNEL_INLINE void gradientFxy(GradientSums<L>& g, const PatchSums<L>& p,
                                       const Powers<L>& q, const GradientPowers<L>& a, V fxy00,
                                       V fxy01, V fxy10) {
    const V c5 = fxy00, c6 = p.c6 - fxy01, c7 = p.c7 + fxy01;
    const V c9 = p.c9 - fxy10, c13 = p.c13 + fxy10;
    g.wx = g.wx + ((c5 + c9 * a.twoS) + c13 * a.threeS2) * q.t;
    g.wy = g.wy + ((c5 + c6 * a.twoT) + c7 * a.threeT2) * q.s;
    g.wx = g.wx + ((c6 + p.c10 * a.twoS) + p.c14 * a.threeS2) * q.t2;
    g.wy = g.wy + ((c9 + p.c10 * a.twoT) + p.c11 * a.threeT2) * q.s2;
    g.wx = g.wx + ((c7 + p.c11 * a.twoS) + p.c15 * a.threeS2) * q.t3;
    g.wy = g.wy + ((c13 + p.c14 * a.twoT) + p.c15 * a.threeT2) * q.s3;
}

}  // namespace lanes
}  // namespace velmora

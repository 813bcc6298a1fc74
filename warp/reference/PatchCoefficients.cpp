/*
 * Builds the bicubic coefficients by applying the one-dimensional cubic Hermite rule twice, first
 * along t and then along s. The rule turns two end values p0, p1 and slopes m0, m1 into p0, m0,
 * 3p1 - 3p0 - 2m0 - m1 and 2p0 - 2p1 + m0 + m1. The results feed evaluatePatch in the scalar
 * samplers.
 */
#include "warp/reference/PatchCoefficients.h"

namespace velmora {

void patchCoefficients(double* c, const double* f, const double* fx, const double* fy,
                       const double* fxy, const std::int32_t* corners) {
    // Suffix ab: column offset a, row offset b within the cell.
    const double f00 = f[corners[0]], f01 = f[corners[1]];
    const double f10 = f[corners[2]], f11 = f[corners[3]];
    const double fx00 = fx[corners[0]], fx01 = fx[corners[1]];
    const double fx10 = fx[corners[2]], fx11 = fx[corners[3]];
    const double fy00 = fy[corners[0]], fy01 = fy[corners[1]];
    const double fy10 = fy[corners[2]], fy11 = fy[corners[3]];
    const double fxy00 = fxy[corners[0]], fxy01 = fxy[corners[1]];
    const double fxy10 = fxy[corners[2]], fxy11 = fxy[corners[3]];

    c[0] = f00;
    c[1] = fy00;
    // With f00 = 2, f01 = 5 and zero slopes, c[2] = 9 and c[3] = -6, so at s = 0, t = 1 the sum 2
    // + 0 + 9 - 6 returns f01.
    c[2] = 3.0 * f01 - 3.0 * f00 - 2.0 * fy00 - fy01;
    c[3] = 2.0 * f00 - 2.0 * f01 + fy00 + fy01;
    c[4] = fx00;
    c[5] = fxy00;
    c[6] = 3.0 * fx01 - 3.0 * fx00 - 2.0 * fxy00 - fxy01;
    c[7] = 2.0 * fx00 - 2.0 * fx01 + fxy00 + fxy01;
    c[8] = 3.0 * f10 - 3.0 * f00 - 2.0 * fx00 - fx10;
    c[9] = 3.0 * fy10 - 3.0 * fy00 - 2.0 * fxy00 - fxy10;
    // The four mixed coefficients are the s rule applied to the t rule, written out flat.
    // Factoring out the 3s and 2s would change the intermediate roundings and so the last bits.
    c[10] = 9.0 * f00 - 9.0 * f10 - 9.0 * f01 + 9.0 * f11 + 6.0 * fx00 + 3.0 * fx10 -
            6.0 * fx01 - 3.0 * fx11 + 6.0 * fy00 - 6.0 * fy10 + 3.0 * fy01 - 3.0 * fy11 +
            4.0 * fxy00 + 2.0 * fxy10 + 2.0 * fxy01 + fxy11;
    c[11] = 6.0 * f10 - 6.0 * f00 + 6.0 * f01 - 6.0 * f11 - 4.0 * fx00 - 2.0 * fx10 +
            4.0 * fx01 + 2.0 * fx11 - 3.0 * fy00 + 3.0 * fy10 - 3.0 * fy01 + 3.0 * fy11 -
            2.0 * fxy00 - fxy10 - 2.0 * fxy01 - fxy11;
    c[12] = 2.0 * f00 - 2.0 * f10 + fx00 + fx10;
    c[13] = 2.0 * fy00 - 2.0 * fy10 + fxy00 + fxy10;
    c[14] = 6.0 * f10 - 6.0 * f00 + 6.0 * f01 - 6.0 * f11 - 3.0 * fx00 - 3.0 * fx10 +
            3.0 * fx01 + 3.0 * fx11 - 4.0 * fy00 + 4.0 * fy10 - 2.0 * fy01 + 2.0 * fy11 -
            2.0 * fxy00 - 2.0 * fxy10 - fxy01 - fxy11;
    c[15] = 4.0 * f00 - 4.0 * f10 - 4.0 * f01 + 4.0 * f11 + 2.0 * fx00 + 2.0 * fx10 -
            2.0 * fx01 - 2.0 * fx11 + 2.0 * fy00 - 2.0 * fy10 + 2.0 * fy01 - 2.0 * fy11 +
            fxy00 + fxy10 + fxy01 + fxy11;
}

}  // namespace velmora

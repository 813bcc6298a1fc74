// Flow warp of Image<double>: frame B (the record invoked on) sampled with
// bicubic interpolation at every pixel moved by its displacement (u, v);
// where the moved position leaves B the fallback frame A's pixel is taken.
//
// Contract:
//   - Shapes: A, U and V have B's width, height and channel count C (the
//     caller's guarantee; nothing is checked). The result is reshaped to U's
//     width and height and B's channels only when its shape differs; every
//     element is then written exactly once. B is never changed.
//   - Displacement of pixel p = y * W + x: U's and V's first channel of that
//     pixel, element p * channels; their other channels are not read.
//   - warpFrame makes Dx = filterRows(B), Dy = filterColumns(B) and
//     Dxy = filterColumns(Dx) with the kernel (-0.5, 0.0, 0.5), half-width 1,
//     clamped borders; these three records are its only allocations.
//   - sampleWarp, per pixel: X = x + u, Y = y + v. Outside when X < 0,
//     X > W - 1, Y < 0 or Y > H - 1 (strict ordered comparisons, so a NaN
//     coordinate is inside); outside copies A's pixel at (x, y), all channels.
//     Inside: x0 = trunc(X), x1 = min(x0 + 1, W - 1), likewise y0, y1; a NaN
//     coordinate gives cell index 0. s = X - x0, t = Y - y0, s2 = s * s,
//     s3 = s2 * s (t alike). Per channel the patch coefficients c[] of the
//     cell are computed and p(s, t) is summed as c[0] + term 1 + ... + term
//     15, term k = (c[k] * s^(k div 4)) * t^(k mod 4), a power 0 adding no
//     factor; all terms always, value stored unclamped.
//   - The sampler allocates nothing. Built with FMA contraction off.
#pragma once

#include "image/Image.h"
#include "warp/PatchCoefficients.h"
#include "warp/SeparableFilters.h"

namespace velmora {

template <>
void Image<double>::warpFrame(const Image<double>& fallback, Image<double>& result,
                              const Image<double>& u, const Image<double>& v) const;

template <>
void Image<double>::sampleWarp(const Image<double>& fallback, Image<double>& result,
                               const Image<double>& dx, const Image<double>& dy,
                               const Image<double>& dxy, const Image<double>& u,
                               const Image<double>& v) const;

}  // namespace velmora

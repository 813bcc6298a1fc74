// patchCoefficients: the sixteen coefficients of the bicubic polynomial of
// one cell and one channel.
//
// Contract:
//   - Inputs: values f, horizontal derivatives fx, vertical derivatives fy and
//     mixed derivatives fxy, four buffers of one shape, only read. corners[]
//     holds four element indices of one channel, valid in all four buffers,
//     in the order (x0, y0), (x0, y1), (x1, y0), (x1, y1); exactly these
//     sixteen elements are read. Coinciding corners are not detected.
//   - Output: c[4i + j] multiplies s^i * t^j (s the column fraction, t the
//     row fraction). The polynomial matches f, fx, fy and fxy at the four
//     corners of the unit square; derivatives are taken per pixel.
//   - Order: each coefficient is one fixed expression, every constant *
//     value product rounded first, the terms then added and subtracted left
//     to right. c[0], c[1], c[4], c[5] are copies of f00, fy00, fx00, fxy00.
//     Non-finite inputs propagate into every coefficient that uses them.
//   - No loops, branches, allocation or state. Built with FMA contraction
//     off, so no product is fused into the following add.
#pragma once

#include <cstdint>

namespace velmora {

// f: values; fx, fy, fxy: horizontal, vertical and mixed derivatives; c: 16 outputs.
void patchCoefficients(double* c, const double* f, const double* fx, const double* fy,
                       const double* fxy, const std::int32_t* corners);

}  // namespace velmora

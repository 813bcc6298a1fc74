// The scalar kernels: the reference reading of the arithmetic stated in
// SampleColumn.h, SampleRow.h and WarpPaths.h, one element at a time. The
// inside test, the cell and the taps are the ones every path runs
// (warp/lanes/CellAndTaps.h), here over one element.
#include <cstdint>

#include "warp/reference/PatchCoefficients.h"
#include "warp/paths/WarpPaths.h"

#define VELMORA_KERNEL_TARGET
#include "warp/lanes/CellAndTaps.h"

namespace velmora {
namespace {

using One = scalar::Lanes;

// Has to come before cellAt, which takes inside positions: cell indices are 32-bit, and a far
// displacement would not fit them.
bool leavesFrame(double X, double Y, std::int32_t width, std::int32_t height) {
    return lanes::outsideOf<One>(X, Y, width, height);
}

// One cell of the sampled frame, shared by all channels of a pixel.
struct Cell {
    std::int32_t x0, x1, y0, y1;
    // Fractions and their powers depend on the position alone, so they are formed once per pixel
    // and reused for each channel.
    double s, s2, s3, t, t2, t3;
};

// The cell of an inside position.
Cell cellAt(double X, double Y, std::int32_t width, std::int32_t height) {
    const lanes::CellOf<One> at = lanes::cellOf<One>(X, Y, false, width, height);
    Cell cell;
    cell.x0 = at.x0;
    cell.x1 = at.x1;
    cell.y0 = at.y0;
    cell.y1 = at.y1;
    cell.s = at.s;
    cell.s2 = cell.s * cell.s;
    // The cube is (s * s) * s, rounded after each product. Another grouping could change the last
    // bit, and the other paths have to give the same bits.
    cell.s3 = cell.s2 * cell.s;
    cell.t = at.t;
    cell.t2 = cell.t * cell.t;
    cell.t3 = cell.t2 * cell.t;
    return cell;
}

// c[0] + term 1 + ... + term 15, term k = (c[k] * s^i) * t^j, in increasing k.
double evaluatePatch(const double* c, const Cell& q) {
    // Coefficient k belongs to i = k / 4 and j = k % 4, so c[11] goes with s2 and t3. The sum is
    // written out term by term, not nested as in Horner's rule, because the order of additions
    // fixes the rounding.
    double value = c[0];
    value = value + c[1] * q.t;
    value = value + c[2] * q.t2;
    value = value + c[3] * q.t3;
    value = value + c[4] * q.s;
    value = value + (c[5] * q.s) * q.t;
    value = value + (c[6] * q.s) * q.t2;
    value = value + (c[7] * q.s) * q.t3;
    value = value + c[8] * q.s2;
    value = value + (c[9] * q.s2) * q.t;
    value = value + (c[10] * q.s2) * q.t2;
    value = value + (c[11] * q.s2) * q.t3;
    value = value + c[12] * q.s3;
    value = value + (c[13] * q.s3) * q.t;
    value = value + (c[14] * q.s3) * q.t2;
    value = value + (c[15] * q.s3) * q.t3;
    return value;
}

// Wx and Wy of the patch: Rj and Si as NumericContract.h (item 6) writes them.
void evaluateGradient(const double* c, const Cell& q, double& wx, double& wy) {
    const double twoS = 2.0 * q.s, threeS2 = 3.0 * q.s2;
    const double twoT = 2.0 * q.t, threeT2 = 3.0 * q.t2;
    double r[4], p[4];
    // r[j] is the factor of t^j in the derivative along s, the powers of s already differentiated.
    // For s = 0.5, r[1] = c[5] + c[9] * 1.0 + c[13] * 0.75.
    for (int j = 0; j < 4; ++j) r[j] = (c[4 + j] + c[8 + j] * twoS) + c[12 + j] * threeS2;
    // p[i] is the same for the derivative along t: the factor of s^i, taken from the four
    // coefficients starting at c[4i].
    for (int i = 0; i < 4; ++i) p[i] = (c[4 * i + 1] + c[4 * i + 2] * twoT) + c[4 * i + 3] * threeT2;
    // Both slopes are per pixel of B at the sampled position; how the displacements themselves
    // vary across the output does not enter.
    wx = ((r[0] + r[1] * q.t) + r[2] * q.t2) + r[3] * q.t3;
    wy = ((p[0] + p[1] * q.s) + p[2] * q.s2) + p[3] * q.s3;
}

double threeTaps(const double* k, double a, double b, double c) {
    return lanes::threeTapsOf<One>(k, a, b, c);
}

}  // namespace

void derivativeColumnScalar(const double* left, const double* middle, const double* right,
                            std::int32_t rows, double* dx, double* dy, double* dxy,
                            const double* kernel) {
    lanes::derivativeRows<One>(left, middle, right, rows, 0, dx, dy, dxy, kernel);
}

void outsideRowsScalar(const double* u, const double* v, std::int32_t x, std::int64_t first,
                       std::int32_t count, std::int32_t width, std::int32_t height,
                       std::uint64_t* outside, ColumnReach& reach) {
    // Bits are only or-ed in below, so stale words have to be cleared first. A count of 65 clears
    // two words.
    for (std::int32_t word = 0; word < (count + 63) / 64; ++word) outside[word] = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        // Displacements are indexed by the row of the column, bits by the offset in the block:
        // with first = 256 and k = 70, row 326 sets bit 6 of outside[1].
        const std::int64_t y = first + k;
        const double X = x + u[y];
        const double Y = static_cast<double>(y) + v[y];
        if (leavesFrame(X, Y, width, height)) {
            outside[k / 64] |= std::uint64_t{1} << (k % 64);
            continue;
        }
        const Cell cell = cellAt(X, Y, width, height);
        // The reach is widened, never reset, so the caller has to initialise it and may carry it
        // over several blocks. A block with every row outside leaves it unchanged.
        if (cell.x0 < reach.first) reach.first = cell.x0;
        if (cell.x1 > reach.last) reach.last = cell.x1;
    }
}

void sampleColumnScalar(const ColumnInputs& in, std::int32_t x) {
    const std::int32_t width = in.width, height = in.height, C = in.channels;
    // The sixteen values of a cell are gathered (B and the derivatives may
    // be addressed apart) and their coefficients formed from copies.
    static const std::int32_t kGathered[4] = {0, 1, 2, 3};
    double f[4], fx[4], fy[4], fxy[4], coefficients[16];
    for (std::int64_t y = 0; y < height; ++y) {
        const double X = x + in.u[y];
        const double Y = static_cast<double>(y) + in.v[y];
        if (leavesFrame(X, Y, width, height)) continue;
        const Cell cell = cellAt(X, Y, width, height);
        // Corner order is the one patchCoefficients expects, rows varying fastest. Both arrays
        // have to change together, or values land on the wrong corners.
        const std::int32_t rows[4] = {cell.y0, cell.y1, cell.y0, cell.y1};
        const std::int32_t columns[4] = {cell.x0, cell.x0, cell.x1, cell.x1};
        for (std::int32_t c = 0; c < C; ++c) {
            const double* frame = in.frame + c * in.frameChannelStride;
            const std::int64_t d = c * in.derivativeChannelStride;
            for (int k = 0; k < 4; ++k) {
                // The mask folds the column into the window: with mask 7, column 13 is read from
                // slot 5, while -1 keeps 13. The window therefore has to hold both x0 and x1 of
                // the cell. Widening comes before the product so that large frames do not overflow
                // 32 bits.
                const std::int64_t frameIndex =
                    static_cast<std::int64_t>(columns[k] & in.frameColumnMask) * height + rows[k];
                // Derivative images have their own mask and channel stride, so B can be whole
                // while they sit in a window.
                const std::int64_t derivativeIndex =
                    static_cast<std::int64_t>(columns[k] & in.derivativeColumnMask) * height + rows[k] + d;
                f[k] = frame[frameIndex];
                fx[k] = in.dx[derivativeIndex];
                fy[k] = in.dy[derivativeIndex];
                fxy[k] = in.dxy[derivativeIndex];
            }
            patchCoefficients(coefficients, f, fx, fy, fxy, kGathered);
            const std::int64_t element = y + c * in.resultChannelStride;
            in.result[element] = evaluatePatch(coefficients, cell);
            // Only gradientX is tested, so gradientY has to be non-null whenever gradientX is.
            if (in.gradientX != nullptr) {
                evaluateGradient(coefficients, cell, in.gradientX[element], in.gradientY[element]);
            }
        }
    }
}

void sampleRowScalar(const RowInputs& in, std::int64_t y, std::int32_t first, std::int32_t end) {
    const std::int32_t width = in.width, height = in.height, C = in.channels;
    static const std::int32_t kGathered[4] = {0, 1, 2, 3};
    double f[4], fx[4], fy[4], fxy[4], coefficients[16];
    // Elements of u, v and the result are indexed by the pixel's place in the whole row, not from
    // first, so a row can be split into runs with the same pointers.
    for (std::int64_t x = first; x < end; ++x) {
        const double X = static_cast<double>(x) + in.u[x];
        const double Y = static_cast<double>(y) + in.v[x];
        if (leavesFrame(X, Y, width, height)) continue;
        const Cell cell = cellAt(X, Y, width, height);
        // Here rows are folded and columns are not, with one mask for B and its derivatives. With
        // mask 3, cell rows 7 and 8 sit in slots 3 and 0, so row1 can lie before row0 in memory.
        const std::int64_t row0 = static_cast<std::int64_t>(cell.y0 & in.rowMask) * in.rowLength;
        const std::int64_t row1 = static_cast<std::int64_t>(cell.y1 & in.rowMask) * in.rowLength;
        const std::int64_t column0 = static_cast<std::int64_t>(cell.x0) * C;
        const std::int64_t column1 = static_cast<std::int64_t>(cell.x1) * C;
        // Same corner order as in the column sampler. These are offsets of channel 0; the other
        // channels follow directly, hence the + c below.
        const std::int64_t corners[4] = {row0 + column0, row1 + column0, row0 + column1,
                                         row1 + column1};
        for (std::int32_t c = 0; c < C; ++c) {
            for (int k = 0; k < 4; ++k) {
                const std::int64_t index = corners[k] + c;
                f[k] = in.frame[index];
                fx[k] = in.dx[index];
                fy[k] = in.dy[index];
                fxy[k] = in.dxy[index];
            }
            patchCoefficients(coefficients, f, fx, fy, fxy, kGathered);
            const std::int64_t element = x * C + c;
            in.result[element] = evaluatePatch(coefficients, cell);
            if (in.gradientX != nullptr) {
                evaluateGradient(coefficients, cell, in.gradientX[element], in.gradientY[element]);
            }
        }
    }
}

void dxRowScalar(const double* f, double* dx, std::int32_t width, std::int32_t channels) {
    const double* k = kCentralDifference;
    const std::int64_t C = channels, W = width;
    for (std::int64_t x = 0; x < W; ++x) {
        // Clamping is by pixel, and neighbours lie C elements apart, so channels do not mix. A
        // one-channel row 10, 14, 20 gives 2, 5, 3: the border pixel stands in for its missing
        // neighbour and the difference is still halved.
        const std::int64_t left = x > 0 ? x - 1 : 0, right = x + 1 < W ? x + 1 : W - 1;
        for (std::int64_t c = 0; c < C; ++c) {
            dx[x * C + c] = threeTaps(k, f[left * C + c], f[x * C + c], f[right * C + c]);
        }
    }
}

void dyRowScalar(const double* above, const double* at, const double* below, const double* dxAbove,
                 const double* dxAt, const double* dxBelow, std::int64_t length, double* dy,
                 double* dxy) {
    const double* k = kCentralDifference;
    // Elements are independent, so pixels and channels need no telling apart here. On a border row
    // the caller passes the row itself as its missing neighbour.
    for (std::int64_t e = 0; e < length; ++e) {
        dy[e] = threeTaps(k, above[e], at[e], below[e]);
        // Dxy is the vertical difference of Dx, so all three Dx rows have to be complete before
        // this call.
        dxy[e] = threeTaps(k, dxAbove[e], dxAt[e], dxBelow[e]);
    }
}

void outsideRowScalar(const double* u, const double* v, std::int64_t y,
                      std::int32_t first, std::int32_t count, std::int32_t width,
                      std::int32_t height, std::uint64_t* outside, RowReach& reach) {
    for (std::int32_t word = 0; word < (count + 63) / 64; ++word) outside[word] = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        // Widened before the addition, so first + k cannot overflow 32 bits.
        const std::int64_t x = static_cast<std::int64_t>(first) + k;
        const double X = static_cast<double>(x) + u[x];
        const double Y = static_cast<double>(y) + v[x];
        if (leavesFrame(X, Y, width, height)) {
            // Pixels outside set their bit and skip the reach, so rows that no inside pixel needs
            // are not asked for.
            outside[k / 64] |= std::uint64_t{1} << (k % 64);
            continue;
        }
        const Cell cell = cellAt(X, Y, width, height);
        // The reach counts rows of B, unlike the column version, and takes both rows of the cell.
        // Starting from an empty reach, inside pixels at Y = 4.2 and 6.7 in a tall enough frame
        // give 4 ... 7.
        if (cell.y0 < reach.first) reach.first = cell.y0;
        if (cell.y1 > reach.last) reach.last = cell.y1;
    }
}

}  // namespace velmora

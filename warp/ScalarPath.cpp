// The scalar row sampler: the reference reading of the arithmetic stated in
// SampleRow.h, one pixel and one channel at a time.
#include <cstdint>

#include "warp/PatchCoefficients.h"
#include "warp/WarpPaths.h"

namespace velmora {
namespace {

// One cell of the sampled frame, shared by all channels of a pixel.
struct Cell {
    std::int32_t x0, x1, y0, y1;
    double s, s2, s3, t, t2, t3;
};

// Truncation of a position known to be in [0, last] or NaN; NaN gives 0.
std::int32_t cellStart(double position) {
    return position == position ? static_cast<std::int32_t>(position) : 0;
}

Cell cellAt(double X, double Y, std::int32_t width, std::int32_t height) {
    Cell cell;
    cell.x0 = cellStart(X);
    cell.x1 = cell.x0 + 1 < width ? cell.x0 + 1 : width - 1;
    cell.y0 = cellStart(Y);
    cell.y1 = cell.y0 + 1 < height ? cell.y0 + 1 : height - 1;
    cell.s = X - cell.x0;
    cell.s2 = cell.s * cell.s;
    cell.s3 = cell.s2 * cell.s;
    cell.t = Y - cell.y0;
    cell.t2 = cell.t * cell.t;
    cell.t3 = cell.t2 * cell.t;
    return cell;
}

// c[0] + term 1 + ... + term 15, term k = (c[k] * s^i) * t^j, in increasing k.
double evaluatePatch(const double* c, const Cell& q) {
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

}  // namespace

void sampleRowScalar(const SampleInputs& in, std::int32_t y) {
    const std::int32_t width = in.width, height = in.height, C = in.channels;
    const std::int32_t rowLength = width * C;
    const std::int64_t rowStart = static_cast<std::int64_t>(y - in.firstRow) * in.flowWidth;
    const double lastColumn = width - 1;
    const double lastRow = height - 1;
    // B is whole while the derivatives may be a window, so the sixteen values
    // of a cell are gathered and their coefficients formed from the copies.
    static const std::int32_t kGathered[4] = {0, 1, 2, 3};
    double f[4], fx[4], fy[4], fxy[4], coefficients[16];
    for (std::int32_t x = 0; x < in.flowWidth; ++x) {
        const double X = x + in.u[(rowStart + x) * in.uStride];
        const double Y = y + in.v[(rowStart + x) * in.vStride];
        if (X < 0.0 || X > lastColumn || Y < 0.0 || Y > lastRow) continue;
        const Cell cell = cellAt(X, Y, width, height);
        const std::int32_t rows[4] = {cell.y0, cell.y1, cell.y0, cell.y1};
        const std::int32_t columns[4] = {cell.x0, cell.x0, cell.x1, cell.x1};
        double* out = in.result + (rowStart + x) * C;
        for (std::int32_t c = 0; c < C; ++c) {
            for (int k = 0; k < 4; ++k) {
                const std::int32_t frameIndex = rows[k] * rowLength + columns[k] * C + c;
                const std::int32_t derivativeIndex =
                    (rows[k] & in.derivativeRowMask) * rowLength + columns[k] * C + c;
                f[k] = in.frame[frameIndex];
                fx[k] = in.dx[derivativeIndex];
                fy[k] = in.dy[derivativeIndex];
                fxy[k] = in.dxy[derivativeIndex];
            }
            patchCoefficients(coefficients, f, fx, fy, fxy, kGathered);
            out[c] = evaluatePatch(coefficients, cell);
        }
    }
}

}  // namespace velmora

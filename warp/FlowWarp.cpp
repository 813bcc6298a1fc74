#include "warp/FlowWarp.h"

#include <cstdint>

#include "warp/CpuFeatures.h"
#include "warp/WarpPaths.h"

namespace velmora {
namespace {

bool hasShape(const Image<double>& image, std::int32_t width, std::int32_t height,
              std::int32_t channels) {
    return image.width == width && image.height == height && image.channels == channels;
}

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

void warpFrameScalar(const Image<double>& frame, const Image<double>& fallback,
                     Image<double>& result, const Image<double>& u, const Image<double>& v) {
    const double kernel[3] = {-0.5, 0.0, 0.5};
    const std::int32_t width = frame.width, height = frame.height, channels = frame.channels;
    Image<double> dx;
    Image<double> dy;
    Image<double> dxy;
    if (!hasShape(dx, width, height, channels)) dx.setShape(width, height, channels);
    filterRows(frame.samples, dx.samples, width, height, channels, kernel, 1);
    if (!hasShape(dy, width, height, channels)) dy.setShape(width, height, channels);
    filterColumns(frame.samples, dy.samples, width, height, channels, kernel, 1);
    if (!hasShape(dxy, dx.width, dx.height, dx.channels)) {
        dxy.setShape(dx.width, dx.height, dx.channels);
    }
    filterColumns(dx.samples, dxy.samples, dx.width, dx.height, dx.channels, kernel, 1);
    sampleWarpScalar(frame, fallback, result, dx, dy, dxy, u, v);
}

void sampleWarpScalar(const Image<double>& frame, const Image<double>& fallback,
                      Image<double>& result, const Image<double>& dx, const Image<double>& dy,
                      const Image<double>& dxy, const Image<double>& u, const Image<double>& v) {
    const double* const samples = frame.samples;
    const std::int32_t width = frame.width, height = frame.height;
    const std::int32_t W = u.width;
    const std::int32_t H = u.height;
    const std::int32_t C = frame.channels;
    if (!hasShape(result, W, H, C)) result.setShape(W, H, C);
    // Without channels there is nothing to write, and no flow sample to read.
    if (result.elementCount <= 0) return;

    const double lastColumn = width - 1;
    const double lastRow = height - 1;
    double coefficients[16];
    std::int32_t corners[4];
    for (std::int32_t y = 0; y < H; ++y) {
        for (std::int32_t x = 0; x < W; ++x) {
            const std::int64_t p = static_cast<std::int64_t>(y) * W + x;
            double* out = result.samples + p * C;
            // A pixel's displacement is the first channel of its own flow sample.
            const double X = x + u.samples[p * u.channels];
            const double Y = y + v.samples[p * v.channels];
            if (X < 0.0 || X > lastColumn || Y < 0.0 || Y > lastRow) {
                const double* in = fallback.samples + p * C;
                for (std::int32_t c = 0; c < C; ++c) out[c] = in[c];
                continue;
            }
            const Cell cell = cellAt(X, Y, width, height);
            const std::int32_t base00 = (cell.y0 * width + cell.x0) * C;
            const std::int32_t base01 = (cell.y1 * width + cell.x0) * C;
            const std::int32_t base10 = (cell.y0 * width + cell.x1) * C;
            const std::int32_t base11 = (cell.y1 * width + cell.x1) * C;
            for (std::int32_t c = 0; c < C; ++c) {
                corners[0] = base00 + c;
                corners[1] = base01 + c;
                corners[2] = base10 + c;
                corners[3] = base11 + c;
                patchCoefficients(coefficients, samples, dx.samples, dy.samples, dxy.samples,
                                  corners);
                out[c] = evaluatePatch(coefficients, cell);
            }
        }
    }
}

// The vectorised path when the CPU runs it, else the scalar reference; asked
// per call.
template <>
void Image<double>::warpFrame(const Image<double>& fallback, Image<double>& result,
                              const Image<double>& u, const Image<double>& v) const {
    if (cpuHasAvx2()) {
        warpFrameAvx2(*this, fallback, result, u, v);
    } else {
        warpFrameScalar(*this, fallback, result, u, v);
    }
}

template <>
void Image<double>::sampleWarp(const Image<double>& fallback, Image<double>& result,
                               const Image<double>& dx, const Image<double>& dy,
                               const Image<double>& dxy, const Image<double>& u,
                               const Image<double>& v) const {
    if (cpuHasAvx2()) {
        sampleWarpAvx2(*this, fallback, result, dx, dy, dxy, u, v);
    } else {
        sampleWarpScalar(*this, fallback, result, dx, dy, dxy, u, v);
    }
}

}  // namespace velmora

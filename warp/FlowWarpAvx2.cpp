// The AVX2 path of the flow warp: the bits of warpFrameScalar, with
//   - the three derivative images made row by row in one sweep (Dx of row
//     y + 1, then Dy and Dxy of row y), each element written once;
//   - for frames taller than two windows, the derivative images kept as a
//     window of kWindowRows rows (row r at r mod kWindowRows): each output row
//     first makes the derivative rows its cells need that are not yet in the
//     window. Smooth flows thus touch each derivative row once, in cache. A
//     row whose cells span more rows than the window holds switches the call
//     to whole derivative images for the rest of it.
// The records are still three (Dx, Dy, Dxy), created and released as in the
// scalar path; a window is only a smaller shape of them.
#include <cstdint>

#include "warp/Avx2Support.h"
#include "warp/FilterPassesAvx2.h"
#include "warp/SampleRowAvx2.h"
#include "warp/SeparableFilters.h"
#include "warp/WarpPaths.h"

#if VELMORA_AVX2_PATH

namespace velmora {
namespace {

// A power of two: window slots are row & (kWindowRows - 1).
constexpr std::int32_t kWindowRows = 64;

bool hasShape(const Image<double>& image, std::int32_t width, std::int32_t height,
              std::int32_t channels) {
    return image.width == width && image.height == height && image.channels == channels;
}

void shapeLike(Image<double>& image, std::int32_t width, std::int32_t height,
               std::int32_t channels) {
    if (!hasShape(image, width, height, channels)) image.setShape(width, height, channels);
}

avx2::SampleInputs sampleInputs(const Image<double>& frame, const Image<double>& fallback,
                                Image<double>& result, const Image<double>& dx,
                                const Image<double>& dy, const Image<double>& dxy,
                                const Image<double>& u, const Image<double>& v,
                                std::int32_t rowMask) {
    avx2::SampleInputs in;
    in.frame = frame.samples;
    in.dx = dx.samples;
    in.dy = dy.samples;
    in.dxy = dxy.samples;
    in.derivativeRowMask = rowMask;
    in.frameElements = frame.elementCount;
    in.derivativeElements = dx.elementCount;
    in.width = frame.width;
    in.height = frame.height;
    in.channels = frame.channels;
    in.fallback = fallback.samples;
    in.u = u.samples;
    in.v = v.samples;
    in.uChannels = u.channels;
    in.vChannels = v.channels;
    in.flowWidth = u.width;
    in.result = result.samples;
    return in;
}

std::int32_t clampRow(std::int32_t row, std::int32_t height) {
    return row < 0 ? 0 : (row > height - 1 ? height - 1 : row);
}

// The derivative rows held by a window, made on demand.
class DerivativeWindow {
public:
    DerivativeWindow(const Image<double>& frame, Image<double>& dx, Image<double>& dy,
                     Image<double>& dxy, const double* kernel)
        : frame_(frame), dx_(dx), dy_(dy), dxy_(dxy), kernel_(kernel),
          rowLength_(static_cast<std::int64_t>(frame.width) * frame.channels) {
        for (std::int32_t slot = 0; slot < kWindowRows; ++slot) {
            dxRow_[slot] = -1;
            completeRow_[slot] = -1;
        }
    }

    // Dx, Dy and Dxy of row r; needs Dx of rows r - 1 ... r + 1 in the window.
    void provide(std::int32_t r) {
        const std::int32_t slot = r & (kWindowRows - 1);
        if (completeRow_[slot] == r) return;
        const std::int32_t height = frame_.height;
        provideDx(clampRow(r - 1, height));
        provideDx(r);
        provideDx(clampRow(r + 1, height));
        const std::int32_t length = static_cast<std::int32_t>(rowLength_);
        avx2::filterColumnRow(frame_.samples, -1, length, height, r,
                              dy_.samples + slot * rowLength_, kernel_, 1);
        avx2::filterColumnRow(dx_.samples, kWindowRows - 1, length, height, r,
                              dxy_.samples + slot * rowLength_, kernel_, 1);
        completeRow_[slot] = r;
    }

private:
    void provideDx(std::int32_t r) {
        const std::int32_t slot = r & (kWindowRows - 1);
        if (dxRow_[slot] == r) return;
        avx2::filterRow(frame_.samples + r * rowLength_, dx_.samples + slot * rowLength_,
                        frame_.width, frame_.channels, kernel_, 1);
        dxRow_[slot] = r;
        completeRow_[slot] = -1;
    }

    const Image<double>& frame_;
    Image<double>& dx_;
    Image<double>& dy_;
    Image<double>& dxy_;
    const double* kernel_;
    std::int64_t rowLength_;
    std::int32_t dxRow_[kWindowRows];
    std::int32_t completeRow_[kWindowRows];
};

void wholeDerivatives(const Image<double>& frame, Image<double>& dx, Image<double>& dy,
                      Image<double>& dxy, const double* kernel) {
    shapeLike(dx, frame.width, frame.height, frame.channels);
    shapeLike(dy, frame.width, frame.height, frame.channels);
    shapeLike(dxy, dx.width, dx.height, dx.channels);
    derivativeImagesAvx2(frame.samples, dx.samples, dy.samples, dxy.samples, frame.width,
                         frame.height, frame.channels, kernel);
}

}  // namespace

void derivativeImagesAvx2(const double* source, double* dx, double* dy, double* dxy,
                          std::int32_t width, std::int32_t height, std::int32_t channels,
                          const double* kernel) {
    if (width <= 0 || height <= 0 || channels <= 0) return;
    const std::int64_t length = static_cast<std::int64_t>(width) * channels;
    const std::int32_t rowLength = static_cast<std::int32_t>(length);
    avx2::filterRow(source, dx, width, channels, kernel, 1);
    for (std::int32_t y = 0; y < height; ++y) {
        if (y + 1 < height) {
            avx2::filterRow(source + (y + 1) * length, dx + (y + 1) * length, width, channels,
                            kernel, 1);
        }
        avx2::filterColumnRow(source, -1, rowLength, height, y, dy + y * length, kernel, 1);
        avx2::filterColumnRow(dx, -1, rowLength, height, y, dxy + y * length, kernel, 1);
    }
}

void warpFrameAvx2(const Image<double>& frame, const Image<double>& fallback,
                   Image<double>& result, const Image<double>& u, const Image<double>& v) {
    const double kernel[3] = {-0.5, 0.0, 0.5};
    Image<double> dx;
    Image<double> dy;
    Image<double> dxy;
    const bool windowed = frame.height > 2 * kWindowRows && frame.elementCount > 0;
    if (!windowed) {
        wholeDerivatives(frame, dx, dy, dxy, kernel);
        sampleWarpAvx2(frame, fallback, result, dx, dy, dxy, u, v);
        return;
    }
    for (Image<double>* image : {&dx, &dy, &dxy}) {
        image->setShape(frame.width, kWindowRows, frame.channels);
    }
    shapeLike(result, u.width, u.height, frame.channels);
    DerivativeWindow window(frame, dx, dy, dxy, kernel);
    avx2::SampleInputs in =
        sampleInputs(frame, fallback, result, dx, dy, dxy, u, v, kWindowRows - 1);
    for (std::int32_t y = 0; y < u.height; ++y) {
        std::int32_t first = 0, last = 0;
        if (in.derivativeRowMask != -1 && avx2::cellRowsOfRow(in, y, first, last)) {
            // Dxy of the rows first ... last reads Dx one row further each way.
            if (last - first + 3 <= kWindowRows) {
                for (std::int32_t r = first; r <= last; ++r) window.provide(r);
            } else {
                wholeDerivatives(frame, dx, dy, dxy, kernel);
                in = sampleInputs(frame, fallback, result, dx, dy, dxy, u, v, -1);
            }
        }
        avx2::sampleRow(in, y);
    }
}

void sampleWarpAvx2(const Image<double>& frame, const Image<double>& fallback,
                    Image<double>& result, const Image<double>& dx, const Image<double>& dy,
                    const Image<double>& dxy, const Image<double>& u, const Image<double>& v) {
    shapeLike(result, u.width, u.height, frame.channels);
    // Without channels there is nothing to write, and no flow sample to read.
    if (result.elementCount <= 0) return;
    const avx2::SampleInputs in = sampleInputs(frame, fallback, result, dx, dy, dxy, u, v, -1);
    for (std::int32_t y = 0; y < u.height; ++y) avx2::sampleRow(in, y);
}

}  // namespace velmora

#else  // no AVX2 path on this platform

namespace velmora {

void derivativeImagesAvx2(const double* source, double* dx, double* dy, double* dxy,
                          std::int32_t width, std::int32_t height, std::int32_t channels,
                          const double* kernel) {
    filterRows(source, dx, width, height, channels, kernel, 1);
    filterColumns(source, dy, width, height, channels, kernel, 1);
    filterColumns(dx, dxy, width, height, channels, kernel, 1);
}

void warpFrameAvx2(const Image<double>& frame, const Image<double>& fallback,
                   Image<double>& result, const Image<double>& u, const Image<double>& v) {
    warpFrameScalar(frame, fallback, result, u, v);
}

void sampleWarpAvx2(const Image<double>& frame, const Image<double>& fallback,
                    Image<double>& result, const Image<double>& dx, const Image<double>& dy,
                    const Image<double>& dxy, const Image<double>& u, const Image<double>& v) {
    sampleWarpScalar(frame, fallback, result, dx, dy, dxy, u, v);
}

}  // namespace velmora

#endif  // VELMORA_AVX2_PATH

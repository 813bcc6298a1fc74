// The derivative images of B a thread has made: Dx, Dy and Dxy of a window
// of B's columns, planar column-major like B. Column j, channel c, row y of
// each image is at ((j & mask) + c * slots) * height + y: a window of the
// whole frame (slots = width, mask -1) makes each column once; a smaller one
// keeps 2^k columns modulo 2^k and remakes the columns it lost.
//
// It starts at kFirstWindowColumns columns and doubles, up to the whole
// frame, when the cells of one output column reach further than it spans;
// the whole frame's images can be shared by all threads (SharedWholeImages).
// Its one buffer (the three images and the column tags) is acquired without
// exceptions; a growth that cannot be had answers false and leaves the
// window closed.
#pragma once

#include <atomic>
#include <cstdint>

#include "warp/paths/WarpPaths.h"

namespace velmora {

constexpr std::int32_t kFirstWindowColumns = 8;

// Dx, Dy and Dxy of a whole planar frame into three planar images of its
// size, column by column with the path's kernel, as a window makes them
// (with kCentralDifference; any three taps here).
void makeDerivativeImages(const WarpPath& path, const double* frame, std::int32_t width,
                          std::int32_t height, std::int32_t channels, double* dx, double* dy,
                          double* dxy, const double* kernel = kCentralDifference);

// The whole derivative images, made once for all the threads of a call by
// the first whose window must grow to the whole frame: so threads never hold
// a whole-frame window each. The others wait for it; all then read it.
class SharedWholeImages {
public:
    // Dx, then Dy and Dxy, each a whole planar image; null when they could not
    // be had.
    const double* get(const WarpPath& path, const double* frame, std::int32_t width,
                      std::int32_t height, std::int32_t channels) noexcept;
    // After every thread is done with them.
    void release() noexcept;

private:
    std::atomic<int> state_{0};  // 0 not asked for, 1 being made, 2 made, -1 refused
    double* buffer_ = nullptr;
};

class DerivativeWindow {
public:
    // B is planar: column j, channel c, row y at frame[j * height + y +
    // c * width * height].
    void configure(const WarpPath& path, const double* frame, std::int32_t width,
                   std::int32_t height, std::int32_t channels);
    // Derivative images the caller made, planar and whole: nothing to make.
    void useWhole(const double* dx, const double* dy, const double* dxy);
    // Where to take whole images from when the window must grow to the
    // whole frame, instead of growing to it alone.
    void shareWholeFrom(SharedWholeImages* whole) { whole_ = whole; }
    bool open();
    void close();

    // Makes Dx, Dy and Dxy of columns first ... last available at once;
    // false when the window had to grow and could not.
    bool cover(std::int32_t first, std::int32_t last);

    const double* dx() const { return dx_; }
    const double* dy() const { return dy_; }
    const double* dxy() const { return dxy_; }
    std::int32_t mask() const { return mask_; }
    std::int64_t channelStride() const { return static_cast<std::int64_t>(slots_) * height_; }
    std::int32_t slots() const { return slots_; }

private:
    bool resize(std::int32_t slots);
    void provide(std::int32_t column);

    const WarpPath* path_ = nullptr;
    const double* frame_ = nullptr;
    std::int32_t width_ = 0, height_ = 0, channels_ = 0;
    bool external_ = false;
    double* buffer_ = nullptr;
    const double* dx_ = nullptr;
    const double* dy_ = nullptr;
    const double* dxy_ = nullptr;
    std::int32_t* column_ = nullptr;  // the column each slot holds, or -1
    SharedWholeImages* whole_ = nullptr;
    std::int32_t slots_ = 0;
    std::int32_t mask_ = -1;
};

}  // namespace velmora

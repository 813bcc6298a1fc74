// The derivative images of B a thread has made: Dx, Dy and Dxy of a window
// of B's columns, planar column-major like a host's B. Column j, channel c,
// row y of each image is at ((j & mask) + c * slots) * height + y: a window
// of the whole frame (slots = width, mask -1) makes each column once; a
// smaller one keeps 2^k columns modulo 2^k and remakes the columns it lost.
// B is read where it lies when it is planar doubles; of any other class or
// layout its columns are made doubles in the window too, a fourth image
// addressed as the other three, so no copy of the frame is ever made: the
// ring then holds B's neighbours of the columns it makes too where it has
// room, so each column of B is converted once while the window slides over
// it; a neighbour of a ring the cover fills is made into one of two columns
// beside it.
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
#include "warp/views/SampleView.h"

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
    // Dx, then Dy and Dxy, each a whole planar image, then -- when B is not
    // planar doubles -- B's values as one; null when they could not be had.
    const double* get(const WarpPath& path, const SampleView& frame) noexcept;
    // After every thread is done with them.
    void release() noexcept;

private:
    std::atomic<int> state_{0};  // 0 not asked for, 1 being made, 2 made, -1 refused
    double* buffer_ = nullptr;
};

class DerivativeWindow {
public:
    void configure(const WarpPath& path, const SampleView& frame);
    // B planar doubles: column j, channel c, row y at frame[j * height + y +
    // c * width * height].
    void configure(const WarpPath& path, const double* frame, std::int32_t width,
                   std::int32_t height, std::int32_t channels);
    // Derivative images the caller made, planar and whole: nothing to make
    // (B must then be planar doubles).
    void useWhole(const double* dx, const double* dy, const double* dxy);
    // Where to take whole images from when the window must grow to the
    // whole frame, instead of growing to it alone.
    void shareWholeFrom(SharedWholeImages* whole) { whole_ = whole; }
    bool open();
    void close();

    // Makes Dx, Dy and Dxy (and B's doubles) of columns first ... last
    // available at once; false when the window had to grow and could not.
    bool cover(std::int32_t first, std::int32_t last);

    // B as the sampler reads it: column j, channel c, row y at
    // frame()[(j & frameMask()) * height + y + c * frameChannelStride()].
    const double* frame() const { return frame_; }
    std::int32_t frameMask() const { return frameInPlace_ ? -1 : mask_; }
    std::int64_t frameChannelStride() const {
        return frameInPlace_ ? static_cast<std::int64_t>(width_) * height_ : channelStride();
    }
    const double* dx() const { return dx_; }
    const double* dy() const { return dy_; }
    const double* dxy() const { return dxy_; }
    std::int32_t mask() const { return mask_; }
    std::int64_t channelStride() const { return static_cast<std::int64_t>(slots_) * height_; }
    std::int32_t slots() const { return slots_; }

private:
    bool resize(std::int32_t slots);
    void provideFrame(std::int32_t column);
    void provide(std::int32_t column);
    void useWholeImages(const double* images);

    const WarpPath* path_ = nullptr;
    SampleView view_{};
    bool frameInPlace_ = true;
    const double* frame_ = nullptr;
    std::int32_t width_ = 0, height_ = 0, channels_ = 0;
    bool external_ = false;
    double* buffer_ = nullptr;
    const double* dx_ = nullptr;
    const double* dy_ = nullptr;
    const double* dxy_ = nullptr;
    std::int32_t* column_ = nullptr;       // the column each slot's derivatives hold, or -1
    std::int32_t* frameColumn_ = nullptr;  // the column each slot of B holds, or -1
    double* neighbours_ = nullptr;         // two columns of B beside the ring
    SharedWholeImages* whole_ = nullptr;
    std::int32_t slots_ = 0;
    std::int32_t mask_ = -1;
};

}  // namespace velmora

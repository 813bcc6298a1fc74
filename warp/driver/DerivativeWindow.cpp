#include "warp/driver/DerivativeWindow.h"

#include <cstddef>

#include "warp/driver/SampleBuffers.h"
#include "warp/driver/WarpThreads.h"

namespace velmora {
namespace {

// Column `column` of every channel of B into the images' column `slot`; the
// images hold `slots` columns per channel.
void makeColumn(const WarpPath& path, const double* frame, std::int32_t width,
                std::int32_t height, std::int32_t channels, std::int32_t column,
                std::int32_t slot, std::int32_t slots, double* dx, double* dy, double* dxy,
                const double* kernel) {
    const std::int64_t H = height;
    const std::int64_t plane = static_cast<std::int64_t>(width) * H;
    const std::int32_t left = column > 0 ? column - 1 : 0;
    const std::int32_t right = column + 1 < width ? column + 1 : width - 1;
    for (std::int32_t c = 0; c < channels; ++c) {
        const double* channel = frame + c * plane;
        const std::int64_t at = (static_cast<std::int64_t>(c) * slots + slot) * H;
        path.derivativeColumn(channel + left * H, channel + column * H, channel + right * H,
                              height, dx + at, dy + at, dxy + at, kernel);
    }
}

}  // namespace

void makeDerivativeImages(const WarpPath& path, const double* frame, std::int32_t width,
                          std::int32_t height, std::int32_t channels, double* dx, double* dy,
                          double* dxy, const double* kernel) {
    for (std::int32_t column = 0; column < width; ++column) {
        makeColumn(path, frame, width, height, channels, column, column, width, dx, dy, dxy,
                   kernel);
    }
}

const double* SharedWholeImages::get(const WarpPath& path, const double* frame,
                                     std::int32_t width, std::int32_t height,
                                     std::int32_t channels) noexcept {
    int expected = 0;
    if (state_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        const std::size_t image = static_cast<std::size_t>(width) * height * channels;
        buffer_ = acquireBuffer<double>(3 * image);
        if (buffer_ != nullptr) {
            makeDerivativeImages(path, frame, width, height, channels, buffer_, buffer_ + image,
                                 buffer_ + 2 * image);
        }
        state_.store(buffer_ != nullptr ? 2 : -1, std::memory_order_release);
    } else {
        while (state_.load(std::memory_order_acquire) == 1) yieldThread();
    }
    return state_.load(std::memory_order_acquire) == 2 ? buffer_ : nullptr;
}

void SharedWholeImages::release() noexcept {
    releaseBuffer(buffer_);
    buffer_ = nullptr;
    state_.store(0);
}

void DerivativeWindow::configure(const WarpPath& path, const double* frame, std::int32_t width,
                                 std::int32_t height, std::int32_t channels) {
    path_ = &path;
    frame_ = frame;
    width_ = width;
    height_ = height;
    channels_ = channels;
}

void DerivativeWindow::useWhole(const double* dx, const double* dy, const double* dxy) {
    external_ = true;
    dx_ = dx;
    dy_ = dy;
    dxy_ = dxy;
    slots_ = width_;
    mask_ = -1;
}

bool DerivativeWindow::open() {
    if (external_) return true;
    return resize(kFirstWindowColumns < width_ ? kFirstWindowColumns : width_);
}

void DerivativeWindow::close() {
    if (external_) return;
    releaseBuffer(buffer_);
    buffer_ = nullptr;
    dx_ = dy_ = dxy_ = nullptr;
    column_ = nullptr;
    slots_ = 0;
}

bool DerivativeWindow::cover(std::int32_t first, std::int32_t last) {
    if (external_) return true;
    const std::int64_t needed = static_cast<std::int64_t>(last) - first + 1;
    if (needed > slots_ && slots_ < width_) {
        std::int64_t slots = static_cast<std::int64_t>(slots_) * 2;
        while (slots < needed && slots < width_) slots *= 2;
        if (slots >= width_ && whole_ != nullptr) {
            const double* images = whole_->get(*path_, frame_, width_, height_, channels_);
            close();
            if (images == nullptr) return false;
            const std::int64_t image = static_cast<std::int64_t>(width_) * height_ * channels_;
            useWhole(images, images + image, images + 2 * image);
            return true;
        }
        if (!resize(static_cast<std::int32_t>(slots < width_ ? slots : width_))) return false;
    }
    for (std::int32_t column = first; column <= last; ++column) provide(column);
    return true;
}

bool DerivativeWindow::resize(std::int32_t slots) {
    close();
    // Dx, Dy, Dxy and the tags in one buffer.
    const std::size_t image = static_cast<std::size_t>(slots) * height_ * channels_;
    const std::size_t tagDoubles = (static_cast<std::size_t>(slots) + 1) / 2;
    buffer_ = acquireBuffer<double>(3 * image + tagDoubles);
    if (buffer_ == nullptr) return false;
    dx_ = buffer_;
    dy_ = buffer_ + image;
    dxy_ = buffer_ + 2 * image;
    column_ = reinterpret_cast<std::int32_t*>(buffer_ + 3 * image);
    slots_ = slots;
    mask_ = slots == width_ ? -1 : slots - 1;
    for (std::int32_t slot = 0; slot < slots; ++slot) column_[slot] = -1;
    return true;
}

void DerivativeWindow::provide(std::int32_t column) {
    const std::int32_t slot = column & mask_;
    if (column_[slot] == column) return;
    const std::int64_t image = channelStride() * channels_;
    makeColumn(*path_, frame_, width_, height_, channels_, column, slot, slots_, buffer_,
               buffer_ + image, buffer_ + 2 * image, kCentralDifference);
    column_[slot] = column;
}

}  // namespace velmora

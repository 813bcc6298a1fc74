/*
 * Makes the central-difference derivatives of a planar, column-major frame, either for the whole
 * image or for a sliding ring of columns. A window is configured first, then opened, asked to
 * cover column ranges, and closed. Covering converts the needed frame columns to doubles when they
 * cannot be read in place, then derives the columns the ring does not yet hold. A ring that would
 * have to grow to the full width can switch to one set of whole images, which threads share
 * through an atomic state.
 */
#include "warp/driver/DerivativeWindow.h"

#include <cstddef>

#include "warp/driver/SampleBuffers.h"
#include "warp/driver/WarpThreads.h"
#include "warp/views/ViewColumns.h"

namespace velmora {
namespace {

// B's columns left, middle and right: channel c's rows at
// column + c * stride, each with its own stride.
struct FrameColumns {
    const double* left;
    const double* middle;
    const double* right;
    // The strides can differ within one call: a neighbour made beside the ring has its channels
    // one column height apart, while a column in the ring has them a whole ring apart.
    std::int64_t leftStride, middleStride, rightStride;
};

// Dx, Dy and Dxy of one column of every channel into the images' column at
// `at` (channel c at at + c * channelStride).
void makeColumn(const WarpPath& path, const FrameColumns& f, std::int32_t height,
                std::int32_t channels, double* dx, double* dy, double* dxy, std::int64_t at,
                std::int64_t channelStride, const double* kernel) {
    for (std::int32_t c = 0; c < channels; ++c) {
        const std::int64_t d = at + c * channelStride;
        path.derivativeColumn(f.left + c * f.leftStride, f.middle + c * f.middleStride,
                              f.right + c * f.rightStride, height, dx + d, dy + d, dxy + d, kernel);
    }
}

}  // namespace

void makeDerivativeImages(const WarpPath& path, const double* frame, std::int32_t width,
                          std::int32_t height, std::int32_t channels, double* dx, double* dy,
                          double* dxy, const double* kernel) {
    const std::int64_t H = height, plane = static_cast<std::int64_t>(width) * H;
    for (std::int32_t column = 0; column < width; ++column) {
        // Borders are clamped by using the edge column as its own neighbour. With width 5, column
        // 0 reads columns 0, 0, 1 and column 4 reads 3, 4, 4; with width 1 all three are column 0.
        const std::int32_t left = column > 0 ? column - 1 : 0;
        const std::int32_t right = column + 1 < width ? column + 1 : width - 1;
        const FrameColumns f{frame + left * H, frame + column * H, frame + right * H,
                             plane, plane, plane};
        makeColumn(path, f, height, channels, dx, dy, dxy, column * H, plane, kernel);
    }
}

// The state goes from 0 (nothing made) to 1 (being made), then to 2 (ready) or -1 (allocation
// failed). The thread that swaps 0 for 1 does the work and the others yield until it leaves 1. A
// failure stays, so later calls return null without trying again until release() resets the state.
const double* SharedWholeImages::get(const WarpPath& path, const SampleView& frame) noexcept {
    int expected = 0;
    if (state_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        const std::size_t image = static_cast<std::size_t>(frame.width) * frame.height * frame.channels;
        const bool inPlace = isPlanarDoubles(frame);
        // Dx, Dy and Dxy take one image each; a frame that needs conversion adds a fourth behind
        // them, where useWholeImages() expects it.
        buffer_ = acquireBuffer<double>((inPlace ? 3 : 4) * image);
        if (buffer_ != nullptr) {
            const double* planar = static_cast<const double*>(frame.data);
            if (!inPlace) {
                double* converted = buffer_ + 3 * image;
                const std::int64_t H = frame.height;
                for (std::int32_t column = 0; column < frame.width; ++column) {
                    convertFrameColumn(frame, column, converted + column * H,
                                       static_cast<std::int64_t>(frame.width) * H);
                }
                planar = converted;
            }
            makeDerivativeImages(path, planar, frame.width, frame.height, frame.channels, buffer_,
                                 buffer_ + image, buffer_ + 2 * image);
        }
        // The release store comes after the images are written, so a thread that loads 2 with
        // acquire sees both buffer_ and its finished contents.
        state_.store(buffer_ != nullptr ? 2 : -1, std::memory_order_release);
    } else {
        while (state_.load(std::memory_order_acquire) == 1) yieldThread();
    }
    return state_.load(std::memory_order_acquire) == 2 ? buffer_ : nullptr;
}

// No thread may still be in get() or reading the images, because the buffer goes away at once.
void SharedWholeImages::release() noexcept {
    releaseBuffer(buffer_);
    buffer_ = nullptr;
    state_.store(0);
}

void DerivativeWindow::configure(const WarpPath& path, const SampleView& frame) {
    path_ = &path;
    view_ = frame;
    frameInPlace_ = isPlanarDoubles(frame);
    frame_ = frameInPlace_ ? static_cast<const double*>(frame.data) : nullptr;
    width_ = frame.width;
    height_ = frame.height;
    channels_ = frame.channels;
}

void DerivativeWindow::configure(const WarpPath& path, const double* frame, std::int32_t width,
                                 std::int32_t height, std::int32_t channels) {
    configure(path, columnMajorView(frame, ElementClass::Double, false, height, width, channels));
}

// Needs configure() first, as it reads width_. The mask of -1 leaves column numbers unchanged, and
// external_ turns open(), cover() and close() into no-ops, so the images stay their owner's to
// release.
void DerivativeWindow::useWhole(const double* dx, const double* dy, const double* dxy) {
    external_ = true;
    dx_ = dx;
    dy_ = dy;
    dxy_ = dxy;
    slots_ = width_;
    mask_ = -1;
}

void DerivativeWindow::useWholeImages(const double* images) {
    const std::int64_t image = static_cast<std::int64_t>(width_) * height_ * channels_;
    useWhole(images, images + image, images + 2 * image);
    if (!frameInPlace_) frame_ = images + 3 * image;  // addressed as the derivatives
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
    // A converted frame lies inside the buffer just released, whereas one read in place belongs to
    // the caller and stays valid.
    if (!frameInPlace_) frame_ = nullptr;
    column_ = frameColumn_ = nullptr;
    neighbours_ = nullptr;
    slots_ = 0;
}

// Needs a successful open(), since growth doubles the current slot count. Growth or the switch to
// whole images replaces the buffers, so derivative addresses taken before this call may no longer
// hold.
bool DerivativeWindow::cover(std::int32_t first, std::int32_t last) {
    if (external_) return true;
    const std::int64_t needed = static_cast<std::int64_t>(last) - first + 1;
    if (needed > slots_ && slots_ < width_) {
        // With 8 slots, width 100 and 20 columns needed, this goes 16, then 32. Doubling keeps a
        // power of two, which the slot mask relies on; a count that reaches the width is cut to
        // it.
        std::int64_t slots = static_cast<std::int64_t>(slots_) * 2;
        while (slots < needed && slots < width_) slots *= 2;
        if (slots >= width_ && whole_ != nullptr) {
            close();  // first: the thread that makes the whole images holds no window too
            const double* images = whole_->get(*path_, view_);
            if (images == nullptr) return false;
            useWholeImages(images);
            return true;
        }
        if (!resize(static_cast<std::int32_t>(slots < width_ ? slots : width_))) return false;
    }
    if (!frameInPlace_) {
        // B's doubles of the covered columns' neighbours too, where the ring
        // has room for them: each column of B is then converted once as the
        // window slides over it. A ring the cover fills makes them beside it.
        const std::int32_t low = first > 0 ? first - 1 : first;
        const std::int32_t high = last + 1 < width_ ? last + 1 : last;
        // With 8 slots, covering 3 to 8 leaves room for neighbours 2 and 9. Covering 3 to 10 does
        // not: column 2 would share slot 2 with column 10 and overwrite it.
        const bool room = static_cast<std::int64_t>(high) - low + 1 <= slots_;
        for (std::int32_t column = room ? low : first; column <= (room ? high : last); ++column) {
            provideFrame(column);
        }
    }
    // Runs after all frame conversions, because each derivative column reads its neighbours from
    // the ring. Consecutive columns no more numerous than the slots never share one.
    for (std::int32_t column = first; column <= last; ++column) provide(column);
    return true;
}

// Discards everything held, tags included, so cover() makes its columns anew after growth.
bool DerivativeWindow::resize(std::int32_t slots) {
    close();
    // Dx, Dy, Dxy, B's columns when it is not read in place, and the tags, in
    // one buffer.
    const std::size_t image = static_cast<std::size_t>(slots) * height_ * channels_;
    const std::size_t images = frameInPlace_ ? 3 : 4;
    // Two columns of B beside the ring, for the neighbours of a column at
    // the ends of a ring the cover fills.
    const std::size_t column = static_cast<std::size_t>(height_) * channels_;
    const std::size_t neighbours = frameInPlace_ ? 0 : 2 * column;
    const std::size_t tagDoubles = static_cast<std::size_t>(slots);  // two int32 per slot
    buffer_ = acquireBuffer<double>(images * image + neighbours + tagDoubles);
    if (buffer_ == nullptr) return false;
    dx_ = buffer_;
    dy_ = buffer_ + image;
    dxy_ = buffer_ + 2 * image;
    if (!frameInPlace_) frame_ = buffer_ + 3 * image;
    neighbours_ = frameInPlace_ ? nullptr : buffer_ + images * image;
    column_ = reinterpret_cast<std::int32_t*>(buffer_ + images * image + neighbours);
    frameColumn_ = column_ + slots;
    slots_ = slots;
    // With 8 slots the mask is 7 and column 13 lands in slot 5. At full width every column has its
    // own slot, so any width works there.
    mask_ = slots == width_ ? -1 : slots - 1;
    // No column is numbered -1, so an empty slot never passes for a held one.
    for (std::int32_t slot = 0; slot < slots; ++slot) column_[slot] = frameColumn_[slot] = -1;
    return true;
}

void DerivativeWindow::provideFrame(std::int32_t column) {
    const std::int32_t slot = column & mask_;
    if (frameColumn_[slot] == column) return;
    // The cast is sound because this runs only for converted frames, where frame_ points into the
    // window's own buffer.
    convertFrameColumn(view_, column, const_cast<double*>(frame_) + static_cast<std::int64_t>(slot) * height_,
                       channelStride());
    frameColumn_[slot] = column;
}

// The column itself must already be in the frame ring when the frame is converted; only its left
// and right neighbours have a fallback here.
void DerivativeWindow::provide(std::int32_t column) {
    const std::int32_t slot = column & mask_;
    if (column_[slot] == column) return;
    const std::int64_t H = height_;
    const std::int32_t left = column > 0 ? column - 1 : 0;
    const std::int32_t right = column + 1 < width_ ? column + 1 : width_ - 1;
    const std::int32_t frameMask = this->frameMask();
    const std::int64_t stride = frameChannelStride();
    FrameColumns f{frame_ + (left & frameMask) * H, frame_ + (column & frameMask) * H,
                   frame_ + (right & frameMask) * H, stride, stride, stride};
    if (!frameInPlace_) {
        // A neighbour the ring does not hold is made beside it.
        if (frameColumn_[left & mask_] != left) {
            convertFrameColumn(view_, left, neighbours_, H);
            f.left = neighbours_;
            f.leftStride = H;
        }
        if (frameColumn_[right & mask_] != right) {
            // The right neighbour gets the second scratch column, since a cover of one column can
            // lack both neighbours at once.
            double* second = neighbours_ + H * channels_;
            convertFrameColumn(view_, right, second, H);
            f.right = second;
            f.rightStride = H;
        }
    }
    const std::int64_t image = channelStride() * channels_;
    makeColumn(*path_, f, height_, channels_, buffer_, buffer_ + image, buffer_ + 2 * image,
               slot * H, channelStride(), kCentralDifference);
    column_[slot] = column;
}

}  // namespace velmora

/*
 * Supplies B, Dx, Dy and Dxy by rows, either a few rows at a time in a ring or as images of the
 * whole frame. A window is configured, opened, then asked to cover a range of rows; cover enlarges
 * the ring if needed, converts rows of B and takes their Dx, and only then combines neighbouring
 * rows into Dy and Dxy. Tags record which row each slot holds, so overlapping requests reuse
 * earlier work. When the ring would reach the full height and a shared source is set, the window
 * gives up its own buffer and reads the images one thread made for all.
 */
#include "warp/driver/RowWindow.h"

#include <cstddef>

#include "warp/driver/SampleBuffers.h"
#include "warp/driver/WarpThreads.h"
#include "warp/paths/WarpPaths.h"
#include "warp/views/ViewRows.h"

namespace velmora {
namespace {

// True when B's rows are packed doubles: with width 5 and 3 channels, columnStride must be 3 and
// rowStride 15.
bool readsInPlace(const SampleView& frame) {
    return frame.elementClass == ElementClass::Double && frame.channelStride == 1 &&
           frame.columnStride == frame.channels &&
           frame.rowStride == static_cast<std::int64_t>(frame.width) * frame.channels;
}

}  // namespace

void makeWholeRows(const WarpPath& path, const SampleView& frame, double* frameRows, double* dx,
                   double* dy, double* dxy) {
    const std::int64_t W = frame.width, H = frame.height, n = W * frame.channels;
    const double* rows = frameRows != nullptr ? frameRows : static_cast<const double*>(frame.data);
    for (std::int64_t r = 0; r < H; ++r) {
        if (frameRows != nullptr) convertFrameRow(frame, static_cast<std::int32_t>(r), frameRows + r * n);
        path.rows.dxRow(rows + r * n, dx + r * n, frame.width, frame.channels);
    }
    // A second pass, because row r needs Dx of row r + 1, which the first pass makes later than
    // row r's.
    for (std::int64_t r = 0; r < H; ++r) {
        const std::int64_t above = r > 0 ? r - 1 : 0, below = r + 1 < H ? r + 1 : H - 1;
        path.rows.dyRow(rows + above * n, rows + r * n, rows + below * n, dx + above * n, dx + r * n,
                        dx + below * n, n, dy + r * n, dxy + r * n);
    }
}

WholeRows SharedWholeRows::get(const WarpPath& path, const SampleView& frame) noexcept {
    int expected = 0;
    // Only the thread that moves state_ from 0 to 1 builds; the rest take the else branch.
    if (state_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        const std::size_t image = static_cast<std::size_t>(frame.width) * frame.height * frame.channels;
        const bool inPlace = readsInPlace(frame);
        buffer_ = acquireBuffer<double>((inPlace ? 3 : 4) * image);
        if (buffer_ != nullptr) {
            double* frameRows = inPlace ? nullptr : buffer_ + 3 * image;
            makeWholeRows(path, frame, frameRows, buffer_, buffer_ + image, buffer_ + 2 * image);
            images_ = {inPlace ? static_cast<const double*>(frame.data) : frameRows, buffer_,
                       buffer_ + image, buffer_ + 2 * image};
        }
        // Stored after images_ is filled: the release pairs with the acquire loads below, so a
        // thread that sees 2 also sees the finished images.
        state_.store(buffer_ != nullptr ? 2 : -1, std::memory_order_release);
    } else {
        while (state_.load(std::memory_order_acquire) == 1) yieldThread();
    }
    if (state_.load(std::memory_order_acquire) == 2) return images_;
    return {nullptr, nullptr, nullptr, nullptr};
}

void SharedWholeRows::release() noexcept {
    releaseBuffer(buffer_);
    buffer_ = nullptr;
    images_ = {nullptr, nullptr, nullptr, nullptr};
    state_.store(0);
}

// Call after configure, since slots_ comes from frame_. From here on open, cover and close do
// nothing, and the images stay their owner's to free.
void RowWindow::useWhole(const WholeRows& images, std::int64_t rowLength) {
    external_ = true;
    images_ = images;
    rowLength_ = rowLength;
    slots_ = frame_.height;
    mask_ = -1;
}

bool RowWindow::open() {
    if (external_) return true;
    return resize(kFirstWindowRows < frame_.height ? kFirstWindowRows : frame_.height);
}

void RowWindow::close() {
    if (external_) return;
    releaseBuffer(buffer_);
    buffer_ = nullptr;
    images_ = {nullptr, nullptr, nullptr, nullptr};
    base_ = full_ = nullptr;
    slots_ = 0;
}

// Needs an open window and first <= last within the frame. With H = 100 and 8 slots, rows 10 to 18
// need 9 to 19, which is 11 rows, so the ring doubles to 16.
bool RowWindow::cover(std::int32_t first, std::int32_t last) {
    if (external_) return true;
    const std::int32_t H = frame_.height;
    const std::int32_t low = first > 0 ? first - 1 : 0;
    const std::int32_t high = last + 1 < H ? last + 1 : H - 1;
    const std::int64_t needed = static_cast<std::int64_t>(high) - low + 1;
    if (needed > slots_ && slots_ < H) {
        std::int64_t slots = static_cast<std::int64_t>(slots_) * 2;
        while (slots < needed && slots < H) slots *= 2;
        if (slots >= H && whole_ != nullptr) {
            close();  // first: the thread that makes the whole images holds no window too
            const WholeRows images = whole_->get(*path_, frame_);
            if (images.dx == nullptr) return false;
            useWhole(images, static_cast<std::int64_t>(frame_.width) * frame_.channels);
            return true;
        }
        if (!resize(static_cast<std::int32_t>(slots < H ? slots : H))) return false;
    }
    // All of B and Dx comes first, as provideFull reads the rows on both sides. The range fits in
    // the slots, so no row here overwrites another of the same range.
    for (std::int32_t row = low; row <= high; ++row) provideBase(row);
    for (std::int32_t row = first; row <= last; ++row) provideFull(row);
    return true;
}

bool RowWindow::resize(std::int32_t slots) {
    // Frees the old buffer before asking for the new one; its rows are not carried over but made
    // again on demand.
    close();
    rowLength_ = static_cast<std::int64_t>(frame_.width) * frame_.channels;
    // B, Dx, Dy, Dxy and the two tag arrays in one buffer.
    const std::size_t image = static_cast<std::size_t>(slots) * static_cast<std::size_t>(rowLength_);
    const std::size_t tagDoubles = static_cast<std::size_t>(slots);  // 2 x int32 per slot
    buffer_ = acquireBuffer<double>(4 * image + tagDoubles);
    if (buffer_ == nullptr) return false;
    images_ = {buffer_, buffer_ + image, buffer_ + 2 * image, buffer_ + 3 * image};
    base_ = reinterpret_cast<std::int32_t*>(buffer_ + 4 * image);
    full_ = base_ + slots;
    slots_ = slots;
    // The mask needs a power of two: 8 slots give mask 7, and row 13 goes to slot 5. At full
    // height, which may be any number, -1 makes the slot the row itself.
    mask_ = slots == frame_.height ? -1 : slots - 1;
    for (std::int32_t slot = 0; slot < slots; ++slot) base_[slot] = full_[slot] = -1;
    return true;
}

void RowWindow::provideBase(std::int32_t row) {
    const std::int32_t slot = row & mask_;
    if (base_[slot] == row) return;
    double* frameRow = at(images_.frame, row);
    convertFrameRow(frame_, row, frameRow);
    path_->rows.dxRow(frameRow, at(images_.dx, row), frame_.width, frame_.channels);
    base_[slot] = row;
}

// Requires B and Dx of the clamped neighbours to be in the ring already. The finished row has its
// own tag, so it stays valid after those neighbours are overwritten.
void RowWindow::provideFull(std::int32_t row) {
    const std::int32_t slot = row & mask_;
    if (full_[slot] == row) return;
    const std::int32_t H = frame_.height;
    const std::int32_t above = row > 0 ? row - 1 : 0, below = row + 1 < H ? row + 1 : H - 1;
    path_->rows.dyRow(at(images_.frame, above), at(images_.frame, row), at(images_.frame, below),
                      at(images_.dx, above), at(images_.dx, row), at(images_.dx, below),
                      rowLength_, at(images_.dy, row), at(images_.dxy, row));
    full_[slot] = row;
}

}  // namespace velmora

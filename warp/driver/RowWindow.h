// The rows of B and of its derivative images a thread of the interleaved
// route has made: B's doubles (converted from its class as they are read),
// Dx, Dy and Dxy of a window of B's rows, interleaved like a record's rows.
// Row r of each image is at ((r & mask) * rowLength): a window of the whole
// frame (mask -1) makes each row once; a smaller one keeps 2^k rows modulo
// 2^k and remakes the rows it lost.
//
// Dx of a row is made from B's row alone, Dy and Dxy from the rows above and
// below too (clamped at the frame's first and last rows), by the path's row
// kernels: the taps as the column kernels apply them (WarpPaths.h), so the
// images hold the same bits. To make rows first ... last the window holds
// B and Dx of first - 1 ... last + 1 at once.
//
// It starts at kFirstWindowRows rows and doubles, up to the whole frame,
// when the cells of one output row reach further than it spans; the whole
// frame's images are then shared by all threads (SharedWholeRows). Its one
// buffer (the four images and the row tags) is acquired without exceptions;
// a growth that cannot be had answers false and leaves the window closed.
#pragma once

#include <atomic>
#include <cstdint>

#include "warp/paths/WarpPaths.h"
#include "warp/views/SampleView.h"

namespace velmora {

constexpr std::int32_t kFirstWindowRows = 8;

struct WholeRows {
    const double* frame;
    const double* dx;
    const double* dy;
    const double* dxy;
};

// The whole images of B's rows, made once for all the threads of a call by
// the first whose window must grow to the whole frame; the others wait for
// it. B is read where it lies when it is interleaved doubles with rows of
// width x channels elements, else converted into a fourth image.
class SharedWholeRows {
public:
    // Null images when they could not be had.
    WholeRows get(const WarpPath& path, const SampleView& frame) noexcept;
    // After every thread is done with them.
    void release() noexcept;

private:
    std::atomic<int> state_{0};  // 0 not asked for, 1 being made, 2 made, -1 refused
    double* buffer_ = nullptr;
    WholeRows images_{nullptr, nullptr, nullptr, nullptr};
};

// Every row of B and of its derivative images, interleaved and whole: frame
// null when B is read where it lies (then it must be interleaved doubles with
// rows of width x channels elements).
void makeWholeRows(const WarpPath& path, const SampleView& frame, double* frameRows, double* dx,
                   double* dy, double* dxy);

class RowWindow {
public:
    void configure(const WarpPath& path, const SampleView& frame) {
        path_ = &path;
        frame_ = frame;
    }
    // B and derivative images the caller holds, interleaved and whole, rows
    // of rowLength doubles: nothing to make.
    void useWhole(const WholeRows& images, std::int64_t rowLength);
    void shareWholeFrom(SharedWholeRows* whole) { whole_ = whole; }
    bool open();
    void close();

    // Makes B, Dx, Dy and Dxy of rows first ... last available at once;
    // false when the window had to grow and could not.
    bool cover(std::int32_t first, std::int32_t last);

    const double* frame() const { return images_.frame; }
    const double* dx() const { return images_.dx; }
    const double* dy() const { return images_.dy; }
    const double* dxy() const { return images_.dxy; }
    std::int32_t mask() const { return mask_; }
    std::int64_t rowLength() const { return rowLength_; }

private:
    bool resize(std::int32_t slots);
    void provideBase(std::int32_t row);
    void provideFull(std::int32_t row);
    double* at(const double* image, std::int32_t row) const {
        return const_cast<double*>(image) + static_cast<std::int64_t>(row & mask_) * rowLength_;
    }

    const WarpPath* path_ = nullptr;
    SampleView frame_{};
    bool external_ = false;
    double* buffer_ = nullptr;
    WholeRows images_{nullptr, nullptr, nullptr, nullptr};
    std::int32_t* base_ = nullptr;  // the row whose B and Dx each slot holds, or -1
    std::int32_t* full_ = nullptr;  // the row whose Dy and Dxy each slot holds, or -1
    SharedWholeRows* whole_ = nullptr;
    std::int64_t rowLength_ = 0;
    std::int32_t slots_ = 0;
    std::int32_t mask_ = -1;
};

}  // namespace velmora

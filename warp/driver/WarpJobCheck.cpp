/*
 * Decides whether a warp job may run and answers with a WarpStatus naming the first argument
 * refused. checkWarpJob runs checkWarpInputs, then looks at the result and the gradients, each
 * step relying on what earlier ones accepted. The frame is the yardstick: once its shape is
 * accepted, the fallback, flows and derivative images are held against it. Nothing here
 * dereferences a view's data, and messages go into the status's own fixed buffer.
 */
#include "warp/driver/WarpJobCheck.h"

#include <cinttypes>
#include <cstdint>

#include "image/ShapeLimits.h"
#include "warp/views/ViewRows.h"

namespace velmora {
namespace {

constexpr const char* kShapeOrder = "(width x height x channels)";

// A negative value becomes a very large unsigned one, so one comparison rejects both ends. It
// relies on UInt32 being the last enumerator.
bool knownClass(ElementClass elementClass) {
    return static_cast<unsigned>(elementClass) <= static_cast<unsigned>(ElementClass::UInt32);
}

// Widening the first factor makes the whole product 64-bit: 65536 x 65536 x 1 gives 4294967296,
// which 32 bits cannot hold.
std::int64_t elementsOf(const SampleView& view) {
    return static_cast<std::int64_t>(view.width) * view.height * view.channels;
}

// Class and data of a view whose shape has been accepted.
WarpStatus checkElements(const SampleView& view, const char* name) {
    if (!knownClass(view.elementClass)) {
        return WarpStatus::invalid(name, "%s has element class %u; it needs one of the eight ElementClass values",
                                   name, static_cast<unsigned>(view.elementClass));
    }
    // Null data passes when a dimension is zero, as in 0x5x3, because there is no element to
    // fetch.
    if (view.data == nullptr && elementsOf(view) > 0) {
        return WarpStatus::invalid(name, "%s has no data for its %dx%dx%d elements %s; it needs their address",
                                   name, view.width, view.height, view.channels, kShapeOrder);
    }
    return WarpStatus::done();
}

// For a 640x480x3 frame, flows with 1 or 3 channels pass and one with 2 is refused. Data is judged
// by the flow's own count: beside a 4x4x0 frame, a 4x4x1 flow has 16 elements and still needs its
// address.
WarpStatus checkFlow(const SampleView& flow, const SampleView& frame, const char* name) {
    if (flow.width != frame.width || flow.height != frame.height ||
        (flow.channels != 1 && flow.channels != frame.channels)) {
        return WarpStatus::invalid(name, "%s is %dx%dx%d %s; it needs the frame's %dx%d with 1 or %d channels",
                                   name, flow.width, flow.height, flow.channels, kShapeOrder,
                                   frame.width, frame.height, frame.channels);
    }
    return checkElements(flow, name);
}

// The derivative images given whole: B must then be doubles laid out as
// they are, on the route the result takes.
WarpStatus checkDerivatives(const WarpJob& job) {
    const double* given[3] = {job.dx, job.dy, job.dxy};
    const char* names[3] = {"dx", "dy", "dxy"};
    const int count = (given[0] != nullptr) + (given[1] != nullptr) + (given[2] != nullptr);
    if (count == 0) return WarpStatus::done();
    // Names the first null of an incomplete set: with dx alone, count is 1 and i = 1 reports dy. A
    // full set skips the loop.
    for (int i = 0; i < 3 && count < 3; ++i) {
        if (given[i] == nullptr) {
            return WarpStatus::invalid(names[i], "%s is null beside %d given of dx, dy and dxy; they need all "
                                       "three or none", names[i], count);
        }
    }
    const SampleView& frame = job.frame;
    // The result's strides pick the layout asked of the frame, so they must be filled in even when
    // only checkWarpInputs is called.
    if (resultTakesRows(job.result, frame.width, frame.channels)) {
        // A stride counts only where there is a second channel or column to step to. A 640x480x3
        // frame needs channel stride 1 and column stride 3; its row stride is not tested.
        const bool rows = frame.elementClass == ElementClass::Double &&
                          (frame.channelStride == 1 || frame.channels == 1) &&
                          (frame.columnStride == frame.channels || frame.width == 1);
        if (!rows) {
            return WarpStatus::invalid("frame", "frame is not interleaved doubles but dx, dy and dxy are given for a "
                                       "result of interleaved rows; they need a frame of interleaved doubles");
        }
    } else if (!isPlanarDoubles(frame)) {
        return WarpStatus::invalid("frame", "frame is not planar column-major doubles but dx, dy and dxy are given "
                                   "for a result of columns; they need a frame of planar doubles");
    }
    return WarpStatus::done();
}

// Wx and Wy: both or neither, each with data and laid out as the result
// (on the row route any row stride), so that the result's route writes them.
WarpStatus checkGradients(const WarpJob& job) {
    const ResultView& result = job.result;
    const ResultView* views[2] = {&job.gradientX, &job.gradientY};
    const char* names[2] = {"gradientX", "gradientY"};
    // Past this line at most one of the two is null, so the refusal below can name the other as
    // given.
    if (views[0]->data == nullptr && views[1]->data == nullptr) return WarpStatus::done();
    const bool rows = resultTakesRows(result, job.frame.width, job.frame.channels);
    for (int i = 0; i < 2; ++i) {
        const ResultView& g = *views[i];
        if (g.data == nullptr) {
            return WarpStatus::invalid(names[i], "%s is null beside %s; they need both or neither",
                                       names[i], names[1 - i]);
        }
        // On the column route the sampler stores the value, Wx and Wy at one shared offset, y + c
        // * resultChannelStride, so the strides must agree. The row stride is compared with 1
        // because checkWarpJob has already held the result to that.
        const bool fits = rows ? resultTakesRows(g, job.frame.width, job.frame.channels)
                               : g.columnStride == result.columnStride && g.rowStride == 1 &&
                                     g.channelStride == result.channelStride;
        if (!fits) {
            return WarpStatus::invalid(names[i], "%s has strides %" PRId64 ", %" PRId64 ", %" PRId64
                                       " (column, row, channel); it needs the result's layout, %" PRId64
                                       ", %" PRId64 ", %" PRId64 "%s",
                                       names[i], g.columnStride, g.rowStride, g.channelStride,
                                       result.columnStride, result.rowStride, result.channelStride,
                                       rows ? " (any row stride)" : "");
        }
    }
    return WarpStatus::done();
}

}  // namespace

WarpStatus checkWarpInputs(const WarpJob& job, const WarpOptions& options) noexcept {
    if (options.path != nullptr && !options.path->runsHere()) {
        return WarpStatus::invalid("options.path", "options.path is \"%s\", which this CPU cannot run; it needs "
                                   "null or a path that runs here", options.path->name);
    }
    const SampleView& frame = job.frame;
    // Comes before anything that multiplies the extents or compares other views with them: a view
    // equal to an accepted shape needs no range test of its own.
    if (!isValidShape(frame.width, frame.height, frame.channels)) {
        return WarpStatus::invalid("frame", "frame is %dx%dx%d %s; it needs no negative dimension and at most "
                                   "2147483647 elements", frame.width, frame.height, frame.channels, kShapeOrder);
    }
    WarpStatus status = checkElements(frame, "frame");
    if (!status.ok()) return status;
    const SampleView& fallback = job.fallback;
    if (fallback.width != frame.width || fallback.height != frame.height ||
        fallback.channels != frame.channels) {
        return WarpStatus::invalid("fallback", "fallback is %dx%dx%d %s; it needs the frame's %dx%dx%d",
                                   fallback.width, fallback.height, fallback.channels, kShapeOrder,
                                   frame.width, frame.height, frame.channels);
    }
    status = checkElements(fallback, "fallback");
    // Each check runs only while the status is ok, so the first refusal is the one returned.
    if (status.ok()) status = checkFlow(job.u, frame, "u");
    if (status.ok()) status = checkFlow(job.v, frame, "v");
    // An empty frame skips the derivative rules, so dx without dy passes there.
    if (status.ok() && elementsOf(frame) > 0) status = checkDerivatives(job);
    return status;
}

WarpStatus checkWarpJob(const WarpJob& job, const WarpOptions& options) noexcept {
    WarpStatus status = checkWarpInputs(job, options);
    // With no elements to write, the job is accepted before the result and gradients are looked
    // at, even if their pointers are null.
    if (!status.ok() || elementsOf(job.frame) == 0) return status;
    const ResultView& result = job.result;
    if (result.data == nullptr) {
        return WarpStatus::invalid("result", "result has no data for %dx%dx%d elements %s; it needs their address",
                                   job.frame.width, job.frame.height, job.frame.channels, kShapeOrder);
    }
    if (!resultTakesRows(result, job.frame.width, job.frame.channels) && result.rowStride != 1) {
        return WarpStatus::invalid("result", "result has strides %" PRId64 ", %" PRId64 ", %" PRId64
                                   " (column, row, channel); it needs interleaved rows (column %d, channel 1) "
                                   "or contiguous columns (row 1)",
                                   result.columnStride, result.rowStride, result.channelStride,
                                   job.frame.channels);
    }
    // Runs last because it compares against the result's layout, which the tests above have
    // settled.
    return checkGradients(job);
}

}  // namespace velmora

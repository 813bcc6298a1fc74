// checkWarpJob: whether runWarp can run a job as it stands -- every view's
// shape, class and data, the result's layout, the path -- answered by value
// before anything is read, so that no job reaches undefined behaviour.
#pragma once

#include "warp/driver/WarpDriver.h"
#include "warp/driver/WarpStatus.h"

namespace velmora {

// The inputs alone (all but job.result): B a shape a record can hold
// (isValidShape), A of B's shape, U and V of B's width and height with 1
// or B's channels, each of the eight classes and with data when it has
// elements; the derivative images all three or none, and then B doubles in
// the route's layout; options.path null or a path that runs here.
WarpStatus checkWarpInputs(const WarpJob& job, const WarpOptions& options) noexcept;

// The inputs, and the result: data when there are elements, and a layout
// of either route (interleaved rows, or contiguous columns); Wx and Wy
// both or neither, in the result's layout.
WarpStatus checkWarpJob(const WarpJob& job, const WarpOptions& options) noexcept;

}  // namespace velmora

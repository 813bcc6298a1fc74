// The column kernels over the emulated 8-lane type (warp/lanes/LanesEmulated.h)
// as a warp path: the 8-lane schedule, checked on every CPU.
#pragma once

#include "warp/paths/WarpPaths.h"

namespace velmora {
namespace test {

const WarpPath& emulatedPath();

}  // namespace test
}  // namespace velmora

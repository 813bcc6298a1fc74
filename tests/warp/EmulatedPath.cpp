/*
 * Instantiates the column and row kernel templates over the emulated lanes and gathers them into
 * one warp path whose availability check always passes.
 */
#include "EmulatedPath.h"

#include "warp/lanes/LanesEmulated.h"

#define VELMORA_KERNEL_TARGET
#include "warp/lanes/ColumnKernels.h"
#include "warp/lanes/RowKernels.h"
#include "warp/vectorised/VectorKernels.h"

VELMORA_DECLARE_PATH_KERNELS(emulated)
VELMORA_DEFINE_PATH_KERNELS(emulated, emulated::Lanes)

namespace velmora {
namespace test {
namespace {

bool everywhere() { return true; }

}  // namespace

const WarpPath& emulatedPath() {
    // Built on the first call and shared by later ones, so callers may keep the path's address.
    static const WarpPath path{"emulated8", &everywhere, &emulated::derivativeColumn,
                               &emulated::sampleColumn, &emulated::outsideRows, 40.0,
                               {&emulated::sampleRow, &emulated::dxRow, &emulated::dyRow,
                                &emulated::outsideRow}};
    return path;
}

}  // namespace test
}  // namespace velmora

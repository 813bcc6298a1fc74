// The NEON path of 64-bit ARM: the column and row kernels over two lanes of NEON.
#include "warp/lanes/LanesNeon.h"

#if VELMORA_NEON_PATH

// NEON is the target's base instruction set: nothing to add.
#define VELMORA_KERNEL_TARGET
#include "warp/lanes/ColumnKernels.h"
#include "warp/lanes/RowKernels.h"
#include "warp/vectorised/VectorKernels.h"

VELMORA_DEFINE_PATH_KERNELS(neon, neon::Lanes)

#endif  // VELMORA_NEON_PATH

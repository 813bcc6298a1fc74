// The AVX2 path: the column and row kernels over four lanes of AVX2.
#include "warp/lanes/LanesAvx2.h"

#if VELMORA_AVX2_PATH

#define VELMORA_KERNEL_TARGET VELMORA_AVX2_TARGET
#include "warp/lanes/ColumnKernels.h"
#include "warp/lanes/RowKernels.h"
#include "warp/vectorised/VectorKernels.h"

// The benchmarks build this file a second time under another namespace,
// without the options warp/CMakeLists.txt gives it.
#ifndef VELMORA_AVX2_NAMESPACE
#define VELMORA_AVX2_NAMESPACE avx2
#endif

VELMORA_DEFINE_PATH_KERNELS(VELMORA_AVX2_NAMESPACE, avx2::Lanes)

#endif  // VELMORA_AVX2_PATH

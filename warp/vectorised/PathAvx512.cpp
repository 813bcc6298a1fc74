// The AVX-512 path: the column and row kernels over eight lanes of AVX-512F/VL/DQ.

// g++ 12 takes the intrinsics' own idiom for an undefined vector (a variable
// initialised with itself) for an uninitialised use once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "warp/lanes/LanesAvx512.h"

#if VELMORA_AVX2_PATH

#define VELMORA_KERNEL_TARGET VELMORA_AVX512_TARGET
#include "warp/lanes/ColumnKernels.h"
#include "warp/lanes/RowKernels.h"
#include "warp/vectorised/VectorKernels.h"

VELMORA_DEFINE_PATH_KERNELS(avx512, avx512::Lanes)

#endif  // VELMORA_AVX2_PATH

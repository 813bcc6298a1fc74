// How a file that compiles the kernels for one vector unit hands its target
// to the kernels written over a lane type (PatchSchedule.h,
// ColumnKernels.h): it defines VELMORA_KERNEL_TARGET as the unit's target
// attribute (empty for plain C++) before it includes them. Every kernel
// function is then built for that unit and inlined into the unit's entry
// points; one file includes them for one unit only.
#pragma once

#ifndef VELMORA_KERNEL_TARGET
#error "define VELMORA_KERNEL_TARGET (the vector unit's target attribute) first"
#endif

#if defined(__GNUC__) || defined(__clang__)
#define VELMORA_KERNEL_INLINE VELMORA_KERNEL_TARGET __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define VELMORA_KERNEL_INLINE __forceinline
#else
#define VELMORA_KERNEL_INLINE inline
#endif

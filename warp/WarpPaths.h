// The implementations behind Image<double>::warpFrame and sampleWarp.
//
// warpFrame and sampleWarp pick one per call: the AVX2 path when the CPU
// runs AVX2 (asked each time, see CpuFeatures.h), else the scalar path. The
// scalar path is the reference; every other path gives the same bits on
// every input, NaN and infinities included (a NaN result may differ only in
// its payload, which the arithmetic does not define). Tests and benchmarks
// call the paths by name.
#pragma once

#include <cstdint>

#include "image/Image.h"

namespace velmora {

// Scalar reference (FlowWarp.cpp). Arguments as for the operations of the
// same name, with the frame B first.
void warpFrameScalar(const Image<double>& frame, const Image<double>& fallback,
                     Image<double>& result, const Image<double>& u, const Image<double>& v);
void sampleWarpScalar(const Image<double>& frame, const Image<double>& fallback,
                      Image<double>& result, const Image<double>& dx, const Image<double>& dy,
                      const Image<double>& dxy, const Image<double>& u, const Image<double>& v);

// AVX2 path (FlowWarpAvx2.cpp); to be called only when cpuHasAvx2().
void warpFrameAvx2(const Image<double>& frame, const Image<double>& fallback,
                   Image<double>& result, const Image<double>& u, const Image<double>& v);
void sampleWarpAvx2(const Image<double>& frame, const Image<double>& fallback,
                    Image<double>& result, const Image<double>& dx, const Image<double>& dy,
                    const Image<double>& dxy, const Image<double>& u, const Image<double>& v);

// The three derivative images of a frame in one pass, with a three-tap
// kernel: dx as filterRows(source), dy as filterColumns(source), dxy as
// filterColumns(dx), bit for bit. All four buffers hold width x height x
// channels doubles; every element of dx, dy and dxy is written once.
void derivativeImagesAvx2(const double* source, double* dx, double* dy, double* dxy,
                          std::int32_t width, std::int32_t height, std::int32_t channels,
                          const double* kernel);

}  // namespace velmora

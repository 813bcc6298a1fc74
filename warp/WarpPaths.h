// The implementations behind Image<double>::warpFrame and sampleWarp.
//
// The scalar path is the reference that defines the results bit for bit.
// Tests and benchmarks call the paths by name.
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

}  // namespace velmora

// The modules' messages, one table for every entry point (the MEX functions
// and the native Octave functions of Velmora and VelmoraGradient), in the order the checks run; the first
// failing check decides. A host puts the function's name in front ("Velmora:
// " or "VelmoraGradient: " in Octave).
#pragma once

namespace velmora {
namespace message {

constexpr const char* kInputCount = "Only four input arguments are allowed!";
constexpr const char* kOutputCount = "Only one output arguments are allowed!";
// VelmoraGradient's: W, Wx and Wy.
constexpr const char* kGradientOutputCount = "Only one to three output arguments are allowed!";
constexpr const char* kSparse = "Sparse arrays are not supported!";
constexpr const char* kUnknownClass = "Unknown type of the image!";
constexpr const char* kDimensions = "The image doesn't have the appropriate dimension!";
constexpr const char* kTooLarge = "The image is too large!";
constexpr const char* kShapeMismatch = "Image size does not match!";
// The result could not be had, or the warp could not finish even on one
// thread (short of memory it takes fewer first).
constexpr const char* kOutOfMemory = "Out of memory!";

}  // namespace message
}  // namespace velmora

// The module's messages, one table for every entry point (the MEX function
// and the native Octave function), in the order the checks run; the first
// failing check decides. A host puts the function's name in front ("Velmora:
// " in Octave).
#pragma once

namespace velmora {
namespace message {

constexpr const char* kInputCount = "Only four input arguments are allowed!";
constexpr const char* kOutputCount = "Only one output arguments are allowed!";
constexpr const char* kSparse = "Sparse arrays are not supported!";
constexpr const char* kUnknownClass = "Unknown type of the image!";
constexpr const char* kDimensions = "The image doesn't have the appropriate dimension!";
constexpr const char* kTooLarge = "The image is too large!";
constexpr const char* kShapeMismatch = "Image size does not match!";
constexpr const char* kOutOfMemory = "Out of memory!";

}  // namespace message
}  // namespace velmora

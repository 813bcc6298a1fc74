// The host's array interface, as the module uses it. This is the one place
// that knows which host the module is built for; everything else of the
// bridge and the gateway reads the same few names whatever the host:
//
//   mxIsSparse, mexErrMsgTxt                       the host's own functions
//   host::hasClass(array, name, id)                the class test
//   host::dimensionsOf(array)                      sizes, widened to 64 bits
//   host::dataOf(array)                            the real elements
//   host::createDoubleArray(count, sizes)          a new real "double" array
//   VELMORA_ENTRY                                  marks the exported mexFunction
//
// Default host: the MATLAB ABI with 32-bit dimensions (the `_700` entry
// points), declared here by the project. Define VELMORA_HOST_OCTAVE to build
// against GNU Octave's mex.h instead, whose sizes are 64-bit `mwSize`.
//
// mexErrMsgTxt never returns, and how it leaves is the host's affair: Octave
// throws, an MSVC-built MATLAB unwinds with longjmp or structured exception
// handling, which run no destructor of ours. So the module calls it, and
// every other host function that may not return, only while it owns nothing.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define VELMORA_ENTRY __declspec(dllexport)
#else
#define VELMORA_ENTRY __attribute__((visibility("default")))
#endif

#if defined(VELMORA_HOST_OCTAVE)

#include <mex.h>

namespace velmora {
namespace host {

using SizeType = mwSize;

inline std::int64_t rawDimensionCount(const mxArray* array) {
    return static_cast<std::int64_t>(mxGetNumberOfDimensions(array));
}

inline const SizeType* rawDimensions(const mxArray* array) { return mxGetDimensions(array); }

// By id: Octave caches the class name that mxIsClass asks for on the array's
// current form, and loses it when a range or complex array changes form
// as its elements are asked for.
inline bool hasClass(const mxArray* array, const char*, mxClassID id) {
    return mxGetClassID(array) == id;
}

// Octave offers an array whose elements are not zeroed first, which the warp
// then writes whole.
inline mxArray* rawCreateDoubleArray(int count, const SizeType* sizes) {
    return mxCreateUninitNumericArray(static_cast<mwSize>(count), const_cast<SizeType*>(sizes),
                                      mxDOUBLE_CLASS, mxREAL);
}

}  // namespace host
}  // namespace velmora

#else  // MATLAB ABI with 32-bit dimensions

typedef struct mxArray_tag mxArray;

enum mxClassID {
    mxDOUBLE_CLASS = 6,
    mxSINGLE_CLASS = 7,
    mxINT8_CLASS = 8,
    mxUINT8_CLASS = 9,
    mxINT16_CLASS = 10,
    mxUINT16_CLASS = 11,
    mxINT32_CLASS = 12,
    mxUINT32_CLASS = 13
};

enum mxComplexity { mxREAL = 0 };

extern "C" {
bool mxIsClass(const mxArray* array, const char* className);
bool mxIsSparse(const mxArray* array);
int mxGetNumberOfDimensions_700(const mxArray* array);
const int* mxGetDimensions_700(const mxArray* array);
void* mxGetData(const mxArray* array);
mxArray* mxCreateNumericArray_700(int count, const int* sizes, mxClassID classId,
                                  mxComplexity complexity);
[[noreturn]] void mexErrMsgTxt(const char* message);

VELMORA_ENTRY void mexFunction(int outputCount, mxArray* outputs[], int inputCount,
                               const mxArray* inputs[]);
}

namespace velmora {
namespace host {

using SizeType = int;

inline std::int64_t rawDimensionCount(const mxArray* array) {
    return mxGetNumberOfDimensions_700(array);
}

inline const SizeType* rawDimensions(const mxArray* array) { return mxGetDimensions_700(array); }

inline bool hasClass(const mxArray* array, const char* name, mxClassID) {
    return mxIsClass(array, name);
}

inline mxArray* rawCreateDoubleArray(int count, const SizeType* sizes) {
    return mxCreateNumericArray_700(count, sizes, mxDOUBLE_CLASS, mxREAL);
}

}  // namespace host
}  // namespace velmora

#endif

namespace velmora {
namespace host {

// An array's dimension count and its first three sizes, each widened to 64
// bits whatever the host's size type, so that nothing is cut (or wraps
// negative) before the input checks have tested it. Sizes are filled only
// for a count of 2 or 3 (pages is 1 for 2); for any other count they stay 0.
struct Dimensions {
    std::int64_t count;
    std::int64_t rows;
    std::int64_t columns;
    std::int64_t pages;
};

inline Dimensions dimensionsOf(const mxArray* array) {
    Dimensions dims{rawDimensionCount(array), 0, 0, 0};
    const SizeType* sizes = rawDimensions(array);
    if (dims.count == 2 || dims.count == 3) {
        dims.rows = static_cast<std::int64_t>(sizes[0]);
        dims.columns = static_cast<std::int64_t>(sizes[1]);
        dims.pages = dims.count == 3 ? static_cast<std::int64_t>(sizes[2]) : 1;
    }
    return dims;
}

inline const void* dataOf(const mxArray* array) { return mxGetData(array); }

// A new real "double" array of `count` (2 or 3) dimensions; sizes are 32-bit,
// as the warp's views hold them, and widened here to the host's size type.
inline mxArray* createDoubleArray(int count, const std::int32_t sizes[3]) {
    const SizeType hostSizes[3] = {sizes[0], sizes[1], sizes[2]};
    return rawCreateDoubleArray(count, hostSizes);
}

}  // namespace host
}  // namespace velmora

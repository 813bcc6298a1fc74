// Host arrays as the warp sees them: each input refused or viewed where it
// lies, and the result array the host creates for the warp to fill.
//
//   inputView(array)         the tests below, in order, each ending the call
//                            through mexErrMsgTxt; then a view of the array's
//                            real elements, column-major, integer classes
//                            divided by 255 as they are read
//   sameShape(a, b)          rows, columns and channels agree
//   createResult(shape)      a new real "double" array of that shape, two
//                            dimensions when it has one channel, else three
//
// Tests, in order:
//   sparse array                       "Sparse arrays are not supported!"
//   class other than the eight         "Unknown type of the image!"
//   dimension count other than 2 or 3  "The image doesn't have the appropriate dimension!"
//   a size no record can hold          "The image is too large!"
//   (more than 2,147,483,647 elements in all or in any extent, or a negative size)
// Nothing is acquired here and nothing of the module's is alive while these
// call the host, so a host whose error call unwinds by any means loses
// nothing. Complexity is not looked at: only the real elements are read.
#pragma once

#include <cstdint>

#include "bridge/HostApi.h"
#include "image/ShapeLimits.h"
#include "warp/SampleView.h"

namespace velmora {

struct HostClass {
    const char* name;
    mxClassID id;
    ElementClass elementClass;
};

// The eight classes, in the order they are asked for.
constexpr HostClass kHostClasses[] = {
    {"uint8", mxUINT8_CLASS, ElementClass::UInt8},    {"int8", mxINT8_CLASS, ElementClass::Int8},
    {"int32", mxINT32_CLASS, ElementClass::Int32},    {"uint32", mxUINT32_CLASS, ElementClass::UInt32},
    {"int16", mxINT16_CLASS, ElementClass::Int16},    {"uint16", mxUINT16_CLASS, ElementClass::UInt16},
    {"single", mxSINGLE_CLASS, ElementClass::Single}, {"double", mxDOUBLE_CLASS, ElementClass::Double},
};

inline SampleView inputView(const mxArray* array) {
    // A sparse array answers "double" to the class test but its data holds
    // only the non-zeros, so it is refused before any class is asked.
    if (mxIsSparse(array)) mexErrMsgTxt("Sparse arrays are not supported!");
    const HostClass* found = nullptr;
    for (const HostClass& hostClass : kHostClasses) {
        if (host::hasClass(array, hostClass.name, hostClass.id)) {
            found = &hostClass;
            break;
        }
    }
    if (found == nullptr) mexErrMsgTxt("Unknown type of the image!");
    // Octave turns some arrays (ranges, complex ones) into another form when
    // their elements are first asked for, losing what it cached on the old
    // form for earlier questions (the dimensions): so the elements of an
    // accepted array are asked for before its dimensions.
    const void* data = host::dataOf(array);
    const host::Dimensions dims = host::dimensionsOf(array);
    if (dims.count != 2 && dims.count != 3) {
        mexErrMsgTxt("The image doesn't have the appropriate dimension!");
    }
    if (!isValidShape(dims.columns, dims.rows, dims.pages)) mexErrMsgTxt("The image is too large!");
    return columnMajorView(data, found->elementClass, true,
                           static_cast<std::int32_t>(dims.rows),
                           static_cast<std::int32_t>(dims.columns),
                           static_cast<std::int32_t>(dims.pages));
}

inline bool sameShape(const SampleView& a, const SampleView& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels;
}

// The result array, created by the host; it belongs to the host from here on.
inline mxArray* createResult(const SampleView& shape) {
    const std::int32_t sizes[3] = {shape.height, shape.width, shape.channels};
    return host::createDoubleArray(shape.channels == 1 ? 2 : 3, sizes);
}

}  // namespace velmora

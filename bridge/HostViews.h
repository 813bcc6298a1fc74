// Host arrays as the warp sees them: each input refused or viewed where it
// lies, and the result array the host creates for the warp to fill.
//
//   inputView(array)         the tests below, in order, each ending the call
//                            through mexErrMsgTxt; then a view of the array's
//                            real elements, column-major, integer classes
//                            divided by 255 as they are read
//   createResult(shape)      a new real "double" array of that shape, two
//                            dimensions when it has one channel, else three
//
// Tests, in order (messages: bridge/EntryMessages.h):
//   sparse array                       message::kSparse
//   class other than the eight         message::kUnknownClass
//   dimension count other than 2 or 3  message::kDimensions
//   a size no record can hold          message::kTooLarge
//   (more than 2,147,483,647 elements in all or in any extent, or a negative size)
// Nothing is acquired here and nothing of the module's is alive while these
// call the host, so a host whose error call unwinds by any means loses
// nothing. Complexity is not looked at: only the real elements are read.
#pragma once

#include <cstdint>

#include "bridge/AcceptedClasses.h"
#include "bridge/EntryMessages.h"
#include "bridge/HostApi.h"
#include "image/ShapeLimits.h"
#include "warp/views/SampleView.h"

namespace velmora {

// The host's id of each accepted class.
constexpr mxClassID hostClassId(ElementClass elementClass) {
    switch (elementClass) {
        case ElementClass::Double: return mxDOUBLE_CLASS;
        case ElementClass::Single: return mxSINGLE_CLASS;
        case ElementClass::Int8: return mxINT8_CLASS;
        case ElementClass::UInt8: return mxUINT8_CLASS;
        case ElementClass::Int16: return mxINT16_CLASS;
        case ElementClass::UInt16: return mxUINT16_CLASS;
        case ElementClass::Int32: return mxINT32_CLASS;
        case ElementClass::UInt32: return mxUINT32_CLASS;
    }
    return mxDOUBLE_CLASS;
}

inline SampleView inputView(const mxArray* array) {
    // A sparse array answers "double" to the class test but its data holds
    // only the non-zeros, so it is refused before any class is asked.
    if (mxIsSparse(array)) mexErrMsgTxt(message::kSparse);
    const AcceptedClass* found = nullptr;
    for (const AcceptedClass& accepted : kAcceptedClasses) {
        if (host::hasClass(array, accepted.name, hostClassId(accepted.elementClass))) {
            found = &accepted;
            break;
        }
    }
    if (found == nullptr) mexErrMsgTxt(message::kUnknownClass);
    // Octave turns some arrays (ranges, complex ones) into another form when
    // their elements are first asked for, losing what it cached on the old
    // form for earlier questions (the dimensions): so the elements of an
    // accepted array are asked for before its dimensions.
    const void* data = host::dataOf(array);
    const host::Dimensions dims = host::dimensionsOf(array);
    if (dims.count != 2 && dims.count != 3) {
        mexErrMsgTxt(message::kDimensions);
    }
    if (!isValidShape(dims.columns, dims.rows, dims.pages)) mexErrMsgTxt(message::kTooLarge);
    return columnMajorView(data, found->elementClass, true,
                           static_cast<std::int32_t>(dims.rows),
                           static_cast<std::int32_t>(dims.columns),
                           static_cast<std::int32_t>(dims.pages));
}

// The result array, created by the host; it belongs to the host from here on.
inline mxArray* createResult(const SampleView& shape) {
    const std::int32_t sizes[3] = {shape.height, shape.width, shape.channels};
    return host::createDoubleArray(shape.channels == 1 ? 2 : 3, sizes);
}

}  // namespace velmora

// The eight classes the module accepts, by the name both hosts give them, in
// the order an entry point asks for them. Anything else -- logical, char,
// cell, struct, function handles, 64-bit integers, objects -- is refused
// with message::kUnknownClass.
#pragma once

#include "warp/views/SampleView.h"

namespace velmora {

struct AcceptedClass {
    const char* name;
    ElementClass elementClass;
};

constexpr AcceptedClass kAcceptedClasses[] = {
    {"uint8", ElementClass::UInt8},   {"int8", ElementClass::Int8},
    {"int32", ElementClass::Int32},   {"uint32", ElementClass::UInt32},
    {"int16", ElementClass::Int16},   {"uint16", ElementClass::UInt16},
    {"single", ElementClass::Single}, {"double", ElementClass::Double},
};

}  // namespace velmora

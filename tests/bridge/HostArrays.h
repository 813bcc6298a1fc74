// Test helpers over the stand-in host: arrays built from double values of any
// class, results read back as doubles, snapshots that show an input unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "standin/StandinHost.h"

namespace velmora::test {

using standin::ArrayPtr;
using standin::ClassId;

// The eight classes the module accepts, in the order the input checks test them.
inline const std::vector<ClassId>& acceptedClasses() {
    static const std::vector<ClassId> classes = {ClassId::UInt8,  ClassId::Int8,   ClassId::Int32,
                                                 ClassId::UInt32, ClassId::Int16,  ClassId::UInt16,
                                                 ClassId::Single, ClassId::Double};
    return classes;
}

inline bool isIntegerClass(ClassId classId) {
    return classId != ClassId::Single && classId != ClassId::Double;
}

template <typename S>
std::vector<S> convertAll(const std::vector<double>& values) {
    std::vector<S> converted;
    converted.reserve(values.size());
    for (double value : values) converted.push_back(static_cast<S>(value));
    return converted;
}

// A real host array of `classId` and `dims` whose column-major elements are
// `values`, each converted to the class's element type (choose values that the
// class represents exactly).
inline ArrayPtr hostArray(ClassId classId, const std::vector<std::int32_t>& dims,
                          const std::vector<double>& values) {
    switch (classId) {
        case ClassId::Double: return standin::createArray(classId, dims, values);
        case ClassId::Single: return standin::createArray(classId, dims, convertAll<float>(values));
        case ClassId::Int8: return standin::createArray(classId, dims, convertAll<std::int8_t>(values));
        case ClassId::UInt8: return standin::createArray(classId, dims, convertAll<std::uint8_t>(values));
        case ClassId::Int16: return standin::createArray(classId, dims, convertAll<std::int16_t>(values));
        case ClassId::UInt16: return standin::createArray(classId, dims, convertAll<std::uint16_t>(values));
        case ClassId::Int32: return standin::createArray(classId, dims, convertAll<std::int32_t>(values));
        case ClassId::UInt32: return standin::createArray(classId, dims, convertAll<std::uint32_t>(values));
        case ClassId::Int64: return standin::createArray(classId, dims, convertAll<std::int64_t>(values));
        case ClassId::UInt64: return standin::createArray(classId, dims, convertAll<std::uint64_t>(values));
        case ClassId::Logical: return standin::createArray(classId, dims, convertAll<std::uint8_t>(values));
        case ClassId::Char: return standin::createArray(classId, dims, convertAll<std::uint16_t>(values));
        default: return standin::createArray(classId, dims);
    }
}

// A host array of the given dims and class, every element `value`.
inline ArrayPtr filledArray(ClassId classId, const std::vector<std::int32_t>& dims, double value) {
    std::size_t count = 1;
    for (std::int32_t size : dims) count *= static_cast<std::size_t>(size);
    return hostArray(classId, dims, std::vector<double>(count, value));
}

struct ArraySnapshot {
    ClassId classId;
    std::vector<std::int32_t> dims;
    std::vector<unsigned char> bytes;
    bool sparse;
    bool complex;

    bool operator==(const ArraySnapshot& other) const {
        return classId == other.classId && dims == other.dims && bytes == other.bytes &&
               sparse == other.sparse && complex == other.complex;
    }
};

inline ArraySnapshot snapshotOf(const mxArray* array) {
    return {standin::classOf(array), standin::dimensionsOf(array), standin::bytesOf(array),
            standin::isSparse(array), standin::isComplex(array)};
}

// The message of the host error that `action` ends with, or "(no error)".
inline std::string hostErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const standin::HostError& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace velmora::test

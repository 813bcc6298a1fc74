// Octave values as the warp sees them, for the native Octave function
// (gateway/OctaveFunction.cpp): each input refused or viewed, and the result
// array handed to Octave without a copy. The same tests, in the same order
// and with the same messages, as inputView (bridge/HostViews.h) makes of the
// MEX interface's arrays in Octave.
//
//   refusalOf(value, accepted)   nullptr when the value passes the tests
//                                below, in order, else the first failing
//                                test's message; `accepted` is its class
//   shapeView(value, accepted)   the view of an accepted value without its
//                                elements (data null): enough for the shape
//                                check, which comes before anything is held
//   holdElements(value, accepted, held)
//                                the elements where they lie -- the value's
//                                own array, shared, for a full array of its
//                                class -- or, for a range, a diagonal or
//                                permutation matrix and a complex value
//                                (its real part), materialised once into
//                                `held`, an Octave array that the call keeps
//                                until it ends
//   ResultSamples                the result's buffer, allocated as Octave
//                                allocates an array's elements but not
//                                zeroed, and handed over to an Octave array
//                                that takes ownership of it
//
// Tests, in order (messages: bridge/EntryMessages.h):
//   sparse value                       message::kSparse
//   class other than the eight         message::kUnknownClass
//   dimension count other than 2 or 3  message::kDimensions
//   a size no record can hold          message::kTooLarge
// Nothing is acquired by these tests: the caller raises the message while it
// holds nothing.
#pragma once

#include <octave/oct.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "bridge/AcceptedClasses.h"
#include "bridge/EntryMessages.h"
#include "image/ShapeLimits.h"
#include "warp/views/SampleView.h"

namespace velmora {
namespace octave_values {

struct Extents {
    std::int64_t count, rows, columns, pages;
};

inline Extents extentsOf(const octave_value& value) {
    const dim_vector dims = value.dims();
    Extents extents{dims.ndims(), 0, 0, 0};
    if (extents.count == 2 || extents.count == 3) {
        extents.rows = dims(0);
        extents.columns = dims(1);
        extents.pages = extents.count == 3 ? dims(2) : 1;
    }
    return extents;
}

inline const char* refusalOf(const octave_value& value, const AcceptedClass*& accepted) {
    // A sparse array's class is "double" (or "logical"), but it holds only
    // its non-zeros, so it is refused before its class is asked.
    if (value.issparse()) return message::kSparse;
    accepted = nullptr;
    const std::string name = value.class_name();
    for (const AcceptedClass& candidate : kAcceptedClasses) {
        if (name == candidate.name) {
            accepted = &candidate;
            break;
        }
    }
    if (accepted == nullptr) return message::kUnknownClass;
    const Extents extents = extentsOf(value);
    if (extents.count != 2 && extents.count != 3) return message::kDimensions;
    if (!isValidShape(extents.columns, extents.rows, extents.pages)) return message::kTooLarge;
    return nullptr;
}

inline SampleView shapeView(const octave_value& value, const AcceptedClass& accepted) {
    const Extents extents = extentsOf(value);
    return columnMajorView(nullptr, accepted.elementClass, true,
                           static_cast<std::int32_t>(extents.rows),
                           static_cast<std::int32_t>(extents.columns),
                           static_cast<std::int32_t>(extents.pages));
}

// One input's elements, in the Octave array of its class (the others
// empty). Each is constructed in place and never assigned: Octave's array
// assignment frees its old dimensions before it allocates the new ones, and
// an allocation that fails there leaves them to be freed twice.
struct HeldElements {
    std::optional<NDArray> doubles;
    std::optional<FloatNDArray> singles;
    std::optional<int8NDArray> int8s;
    std::optional<uint8NDArray> uint8s;
    std::optional<int16NDArray> int16s;
    std::optional<uint16NDArray> uint16s;
    std::optional<int32NDArray> int32s;
    std::optional<uint32NDArray> uint32s;

    void release() noexcept {
        doubles.reset();
        singles.reset();
        int8s.reset();
        uint8s.reset();
        int16s.reset();
        uint16s.reset();
        int32s.reset();
        uint32s.reset();
    }
};

template <typename ArrayType>
inline const void* keep(const ArrayType& array, std::optional<ArrayType>& slot) {
    // Const access: a shared array is not made unique, so not copied.
    const ArrayType& kept = slot.emplace(array);
    return kept.data();
}

// Octave's own array of a value's class shares the value's elements when it
// stores them whole; of a complex value the real part is taken, as the MEX
// interface reads it.
inline const void* holdElements(const octave_value& value, const AcceptedClass& accepted,
                                HeldElements& held) {
    switch (accepted.elementClass) {
        case ElementClass::Double:
            return keep(value.iscomplex() ? NDArray(real(value.complex_array_value()))
                                          : value.array_value(),
                        held.doubles);
        case ElementClass::Single:
            return keep(value.iscomplex() ? FloatNDArray(real(value.float_complex_array_value()))
                                          : value.float_array_value(),
                        held.singles);
        case ElementClass::Int8: return keep(value.int8_array_value(), held.int8s);
        case ElementClass::UInt8: return keep(value.uint8_array_value(), held.uint8s);
        case ElementClass::Int16: return keep(value.int16_array_value(), held.int16s);
        case ElementClass::UInt16: return keep(value.uint16_array_value(), held.uint16s);
        case ElementClass::Int32: return keep(value.int32_array_value(), held.int32s);
        case ElementClass::UInt32: return keep(value.uint32_array_value(), held.uint32s);
    }
    return nullptr;
}

// Octave's arrays release their elements with the allocator of Array<double>
// (liboctave/array/Array-fwd.h): std::allocator, or the default memory
// resource where Octave was built with polymorphic allocators. The result's
// buffer comes from the same allocator, so that the array that takes it over
// releases it as its own; unlike Array's own constructors, nothing is zeroed.
#if defined(OCTAVE_HAVE_STD_PMR_POLYMORPHIC_ALLOCATOR)
using SampleAllocator = std::pmr::polymorphic_allocator<double>;
#else
using SampleAllocator = std::allocator<double>;
#endif
static_assert(std::is_same<Array<double>, Array<double, SampleAllocator>>::value,
              "the result must be allocated as Array<double> releases it");

class ResultSamples {
public:
    // The buffer of `count` doubles, uninitialised; null when it cannot be
    // had.
    explicit ResultSamples(std::size_t count) noexcept : count_(count) {
        try {
            data_ = SampleAllocator().allocate(count);
        } catch (...) {
            data_ = nullptr;
        }
    }
    ~ResultSamples() { release(); }
    ResultSamples(const ResultSamples&) = delete;
    ResultSamples& operator=(const ResultSamples&) = delete;

    double* data() const noexcept { return data_; }
    std::size_t bytes() const noexcept { return count_ * sizeof(double); }

    void release() noexcept {
        if (data_ != nullptr) SampleAllocator().deallocate(data_, count_);
        data_ = nullptr;
    }

    // The Octave array of `shape` that owns the buffer from here on: two
    // dimensions when it has one channel, else three, as the MEX interface
    // makes the result.
    NDArray handOver(const SampleView& shape) {
        const dim_vector dims = shape.channels == 1
                                    ? dim_vector(shape.height, shape.width)
                                    : dim_vector(shape.height, shape.width, shape.channels);
        const Array<double> owner(data_, dims);
        data_ = nullptr;  // the array's from here on, also if what follows throws
        return NDArray(owner);
    }

private:
    double* data_ = nullptr;
    std::size_t count_;
};

}  // namespace octave_values
}  // namespace velmora

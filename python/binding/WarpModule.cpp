// The module for NumPy, velmora._velmora: warp(arrays, threads, outside),
// behind velmora.warp (python/velmora/__init__.py). The same call as the MEX
// function and Velmora.oct -- the same checks in the same order with the same
// messages, the same classes, the same bits -- through the steps of
// gateway/WarpCall.h:
//   argument count, threads, A, B, U, V in turn, shapes, inputs held,
//   result, warp.
// A refused class is a TypeError, every other refusal a ValueError, a buffer
// that cannot be had a MemoryError, each with the module's message
// (bridge/EntryMessages.h). Python's own objects release what they hold when
// an exception leaves, so nothing of a refused call is kept.
//
// Layouts: a C-contiguous (H, W[, C]) array is the interleaved row-major
// view, a Fortran-contiguous one the host's column-major view, both read
// where they lie whatever their class; any other array (other strides, bytes
// swapped, unaligned) is copied once into C order first. The result, and the
// mask, are in A's order. U and V of shape (H, W) serve every channel of an
// (H, W, C) frame: their view has A's channels, each at the same elements.
// The warp runs without the interpreter's lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/AcceptedClasses.h"
#include "bridge/EntryMessages.h"
#include "gateway/WarpCall.h"
#include "image/ShapeLimits.h"

namespace py = pybind11;

namespace velmora {
namespace {

constexpr std::size_t kInputCount = 4;

// NumPy's array flags (numpy/ndarraytypes.h).
constexpr int kCContiguous = 0x0001;
constexpr int kFContiguous = 0x0002;
constexpr int kAligned = 0x0100;

[[noreturn]] void raise(PyObject* type, const char* text) {
    PyErr_SetString(type, text);
    throw py::error_already_set();
}

// The class of the table (bridge/AcceptedClasses.h) a dtype holds, by kind
// and size; nullptr for every other dtype (bool, complex, 64-bit integers,
// half and long doubles, objects, strings, records, dates...).
const AcceptedClass* acceptedClassOf(const py::dtype& dtype) {
    const char kind = dtype.kind();
    const py::ssize_t size = dtype.itemsize();
    const char* name = nullptr;
    if (kind == 'f') name = size == 8 ? "double" : size == 4 ? "single" : nullptr;
    if (kind == 'i') name = size == 1 ? "int8" : size == 2 ? "int16" : size == 4 ? "int32" : nullptr;
    if (kind == 'u') name = size == 1 ? "uint8" : size == 2 ? "uint16" : size == 4 ? "uint32" : nullptr;
    if (name == nullptr) return nullptr;
    for (const AcceptedClass& accepted : kAcceptedClasses) {
        if (std::strcmp(accepted.name, name) == 0) return &accepted;
    }
    return nullptr;
}

// A SciPy sparse matrix or array: it holds only its non-zeros.
bool isSparse(const py::handle& value) {
    const py::object module = py::type::handle_of(value).attr("__module__");
    return py::isinstance<py::str>(module) &&
           module.cast<std::string>().rfind("scipy.sparse", 0) == 0;
}

// The module's tests of one input, in its order; the array and its class.
py::array acceptedInput(const py::handle& value, const AcceptedClass*& accepted) {
    if (isSparse(value)) raise(PyExc_TypeError, message::kSparse);
    if (!py::isinstance<py::array>(value)) raise(PyExc_TypeError, message::kUnknownClass);
    py::array array = py::reinterpret_borrow<py::array>(value);
    accepted = acceptedClassOf(array.dtype());
    if (accepted == nullptr) raise(PyExc_TypeError, message::kUnknownClass);
    if (array.ndim() != 2 && array.ndim() != 3) raise(PyExc_ValueError, message::kDimensions);
    const std::int64_t pages = array.ndim() == 3 ? array.shape(2) : 1;
    if (!isValidShape(array.shape(1), array.shape(0), pages)) {
        raise(PyExc_ValueError, message::kTooLarge);
    }
    return array;
}

// The view's shape (data null), for the shape check.
SampleView shapeView(const py::array& array, const AcceptedClass& accepted) {
    const std::int32_t rows = static_cast<std::int32_t>(array.shape(0));
    const std::int32_t columns = static_cast<std::int32_t>(array.shape(1));
    const std::int32_t pages = array.ndim() == 3 ? static_cast<std::int32_t>(array.shape(2)) : 1;
    return columnMajorView(nullptr, accepted.elementClass, true, rows, columns, pages);
}

// Elements in this machine's byte order ('=' native, '|' single bytes).
bool isNativeOrder(const py::dtype& dtype) {
    const char order = dtype.byteorder();
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const char native = '>';
#else
    const char native = '<';
#endif
    return order == '=' || order == '|' || order == native;
}

bool readsInPlace(const py::array& array) {
    const int flags = array.flags();
    return (flags & (kCContiguous | kFContiguous)) != 0 && (flags & kAligned) != 0 &&
           isNativeOrder(array.dtype());
}

bool isFortranOrder(const py::array& array) {
    const int flags = array.flags();
    return (flags & kFContiguous) != 0 && (flags & kCContiguous) == 0;
}

// The array itself when it can be read where it lies, else its one copy in
// C order and native byte order (a MemoryError if there is no room).
py::array heldInput(const py::array& array) {
    if (readsInPlace(array)) return array;
    const py::object native = array.dtype().attr("newbyteorder")("=");
    try {
        return py::module_::import("numpy").attr("ascontiguousarray")(array, native);
    } catch (py::error_already_set& error) {
        if (error.matches(PyExc_MemoryError)) raise(PyExc_MemoryError, message::kOutOfMemory);
        throw;
    }
}

// `view` pointed at a held array's elements, at the strides of its order.
// Strides come from the order, not from NumPy's strides, which may be
// anything along an extent of 1.
void pointAt(SampleView& view, const py::array& held) {
    view.data = held.data();
    const std::int64_t H = view.height, W = view.width, C = held.ndim() == 3 ? view.channels : 1;
    if (isFortranOrder(held)) {
        view.rowStride = 1;
        view.columnStride = H;
        view.channelStride = H * W;
    } else {
        view.channelStride = 1;
        view.columnStride = C;
        view.rowStride = W * C;
    }
    // A flow of one channel for every channel of the frames: the same
    // elements at each.
    if (held.ndim() == 2 && view.channels > 1) view.channelStride = 0;
}

constexpr const char* kThreadsMessage = "threads must be a whole number of at least 1, or None";

int allowedThreadsOf(const py::handle& threads) {
    if (threads.is_none()) return allowedThreadCount();
    if (PyBool_Check(threads.ptr()) || !PyIndex_Check(threads.ptr())) {
        raise(PyExc_TypeError, kThreadsMessage);
    }
    PyObject* index = PyNumber_Index(threads.ptr());
    if (index == nullptr) throw py::error_already_set();  // its __index__ raised
    const py::int_ count = py::reinterpret_steal<py::int_>(index);
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
    if (overflow < 0 || (overflow == 0 && value < 1)) raise(PyExc_ValueError, kThreadsMessage);
    return cappedThreadCount(overflow > 0 ? kMaxThreads : value);
}

template <typename T>
py::array_t<T> newArray(const std::vector<py::ssize_t>& shape, bool fortranOrder) {
    try {
        if (fortranOrder) return py::array_t<T, py::array::f_style>(shape);
        return py::array_t<T, py::array::c_style>(shape);
    } catch (py::error_already_set& error) {
        if (error.matches(PyExc_MemoryError)) raise(PyExc_MemoryError, message::kOutOfMemory);
        throw;
    } catch (const std::bad_alloc&) {
        raise(PyExc_MemoryError, message::kOutOfMemory);
    }
}

py::object warp(const py::tuple& arrays, const py::object& threads, bool outside) {
    // Argument count.
    if (arrays.size() != kInputCount) raise(PyExc_ValueError, message::kInputCount);
    const int allowedThreads = allowedThreadsOf(threads);

    // Inputs, each refused or accepted, in turn.
    py::array inputs[kInputCount];
    const AcceptedClass* classes[kInputCount] = {};
    for (std::size_t i = 0; i < kInputCount; ++i) inputs[i] = acceptedInput(arrays[i], classes[i]);

    // Shape check against A; flows of A's rows and columns alone serve all
    // its channels.
    WarpJob job;
    SampleView* views[kInputCount] = {&job.fallback, &job.frame, &job.u, &job.v};
    for (std::size_t i = 0; i < kInputCount; ++i) *views[i] = shapeView(inputs[i], *classes[i]);
    for (std::size_t i = 2; i < kInputCount; ++i) {
        if (inputs[i].ndim() == 2) views[i]->channels = job.fallback.channels;
    }
    if (!shapesAgree(job)) raise(PyExc_ValueError, message::kShapeMismatch);

    // The elements, where they lie or copied once.
    py::array held[kInputCount];
    for (std::size_t i = 0; i < kInputCount; ++i) {
        held[i] = heldInput(inputs[i]);
        pointAt(*views[i], held[i]);
    }

    // The result, and the mask, in A's order, not yet touched.
    const bool fortranOrder = isFortranOrder(held[0]);
    const std::int32_t H = job.fallback.height, W = job.fallback.width, C = job.fallback.channels;
    std::vector<py::ssize_t> shape(inputs[0].shape(), inputs[0].shape() + inputs[0].ndim());
    py::array_t<double> result = newArray<double>(shape, fortranOrder);
    py::array_t<bool> mask;
    if (outside) {
        mask = newArray<bool>({H, W}, fortranOrder);
        auto* bytes = reinterpret_cast<std::uint8_t*>(mask.mutable_data());
        job.outside = fortranOrder ? MaskView{bytes, H, 1} : MaskView{bytes, 1, W};
        // No channels: no pixel of A was taken, and the warp visits none.
        if (C == 0) std::memset(bytes, 0, static_cast<std::size_t>(H) * W);
    }
    double* samples = result.mutable_data();
    const ResultView view = fortranOrder ? columnMajorResult(samples, H, W)
                                         : interleavedResult(samples, W, C);

    // Warp, without the interpreter's lock.
    WarpStatus status;
    {
        py::gil_scoped_release unlocked;
        status = warpIntoView(job, view, allowedThreads);
    }
    if (status.outcome == WarpOutcome::InvalidJob) raise(PyExc_ValueError, status.reason);
    if (!status.ok()) raise(PyExc_MemoryError, message::kOutOfMemory);
    if (outside) return py::make_tuple(result, mask);
    return std::move(result);
}

}  // namespace
}  // namespace velmora

PYBIND11_MODULE(_velmora, module) {
    module.doc() = "The flow warp's compiled core; use velmora.warp.";
    module.def("warp", &velmora::warp, py::arg("arrays"), py::arg("threads"), py::arg("outside"),
               "warp(arrays, threads, outside): velmora.warp(*arrays, threads=threads, "
               "outside=outside).");
    module.def("allowed_threads", &velmora::allowedThreadCount,
               "Threads a call may use now: VELMORA_THREADS, else OMP_NUM_THREADS, else the CPUs "
               "of the affinity mask.");
    module.def(
        "threads_for", [](std::int64_t elements, int allowed) {
            return velmora::threadCountFor(elements, allowed);
        },
        py::arg("elements"), py::arg("allowed"),
        "Threads a warp of `elements` result elements starts out of `allowed`.");
}

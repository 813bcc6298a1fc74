// The module for NumPy, velmora._velmora: the warp of a batch of frames from
// NumPy arrays, behind velmora.warp (python/velmora/__init__.py), which reads
// a user's arguments into the arrays this takes:
//   B, A    (N, H, W, C) arrays of the eight classes, any strides (0 too:
//           one frame of A, or one fill value, for every frame);
//   U, V    (N, H, W): the displacements, one channel serving all C;
//   result  a float64 (N, H, W, C) array, C-ordered, or Fortran-ordered
//           when N is 1; outside None or a bool (N, H, W) array of the
//           same kind; gradient_x, gradient_y None or two more arrays as
//           the result, for Wx and Wy.
// The same views and the same driver as the MEX function and Velmora.oct,
// so the same bits; the steps are those of gateway/WarpCall.h for each frame
// (gateway/WarpBatch.h spreads the frames over the threads). Every argument
// is checked here too, so that no array reaches the warp in a shape or
// layout it cannot take. The warp runs without the interpreter's lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "gateway/WarpBatch.h"
#include "gateway/WarpCall.h"
#include "image/PageAdvice.h"
#include "image/ShapeLimits.h"

namespace py = pybind11;

namespace velmora {
namespace {

// NumPy's array flags (numpy/ndarraytypes.h).
constexpr int kCContiguous = 0x0001;
constexpr int kFContiguous = 0x0002;
constexpr int kAligned = 0x0100;
constexpr int kWriteable = 0x0400;

[[noreturn]] void raise(PyObject* type, const std::string& text) {
    PyErr_SetString(type, text.c_str());
    throw py::error_already_set();
}

std::string shapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        text += std::to_string(array.shape(i));
        text += array.ndim() == 1 ? "," : (i + 1 < array.ndim() ? ", " : "");
    }
    return text + ")";
}

std::string dtypeText(const py::array& array) {
    return py::str(array.dtype()).cast<std::string>();
}

// The element class of a dtype in this machine's byte order, by kind and
// size; false for every other dtype.
bool elementClassOf(const py::dtype& dtype, ElementClass& elementClass) {
    const char order = dtype.byteorder();
    if (order != '=' && order != '|' && order != (PY_BIG_ENDIAN ? '>' : '<')) return false;
    const char kind = dtype.kind();
    const py::ssize_t size = dtype.itemsize();
    struct Entry { char kind; py::ssize_t size; ElementClass elementClass; };
    constexpr Entry kClasses[] = {
        {'f', 8, ElementClass::Double}, {'f', 4, ElementClass::Single},
        {'i', 1, ElementClass::Int8},   {'u', 1, ElementClass::UInt8},
        {'i', 2, ElementClass::Int16},  {'u', 2, ElementClass::UInt16},
        {'i', 4, ElementClass::Int32},  {'u', 4, ElementClass::UInt32},
    };
    for (const Entry& entry : kClasses) {
        if (entry.kind == kind && entry.size == size) {
            elementClass = entry.elementClass;
            return true;
        }
    }
    return false;
}

py::array arrayArgument(const py::handle& value, const char* name, py::ssize_t ndim) {
    if (!py::isinstance<py::array>(value)) {
        raise(PyExc_TypeError, std::string(name) + ": expected a NumPy array, got " +
                                   py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
    }
    py::array array = py::reinterpret_borrow<py::array>(value);
    if (array.ndim() != ndim) {
        raise(PyExc_ValueError, std::string(name) + ": expected " + std::to_string(ndim) +
                                    " dimensions, got shape " + shapeText(array));
    }
    return array;
}

void expectShape(const py::array& array, const char* name, const py::array& reference,
                 py::ssize_t dimensions) {
    for (py::ssize_t i = 0; i < dimensions; ++i) {
        if (array.shape(i) != reference.shape(i)) {
            raise(PyExc_ValueError, std::string(name) + ": shape " + shapeText(array) +
                                        " does not fit B of shape " + shapeText(reference));
        }
    }
}

// An extent of 1 takes any stride; such strides are set to the ones a
// contiguous layout has, so that the warp recognises the layout.
std::int64_t settled(std::int64_t stride, std::int64_t extent, std::int64_t contiguous) {
    return extent == 1 ? contiguous : stride;
}

// A view of one input frame (N, H, W[, C]) where it lies: strides in
// elements, and the step between frames in bytes.
SampleView inputView(const py::array& array, const char* name, std::int64_t& frameStep) {
    ElementClass elementClass;
    if (!elementClassOf(array.dtype(), elementClass)) {
        raise(PyExc_TypeError, std::string(name) + ": dtype " + dtypeText(array) + " is not read");
    }
    const py::ssize_t item = array.itemsize();
    bool fits = (array.flags() & kAligned) != 0;
    for (py::ssize_t i = 0; i < array.ndim(); ++i) fits = fits && array.strides(i) % item == 0;
    if (!fits) raise(PyExc_ValueError, std::string(name) + ": elements not aligned to their size");
    const std::int64_t H = array.shape(1), W = array.shape(2);
    const std::int64_t C = array.ndim() == 4 ? array.shape(3) : 1;
    std::int64_t rowStride = array.strides(1) / item, columnStride = array.strides(2) / item;
    std::int64_t channelStride = array.ndim() == 4 ? array.strides(3) / item : 0;
    // Interleaved rows when the extents above 1 say so, else columns.
    const bool interleaved = (C == 1 || channelStride == 1) && (W == 1 || columnStride == C);
    if (interleaved) {
        channelStride = settled(channelStride, C, 1);
        columnStride = settled(columnStride, W, C);
        rowStride = settled(rowStride, H, W * C);
    } else {
        rowStride = settled(rowStride, H, 1);
        columnStride = settled(columnStride, W, H);
        channelStride = settled(channelStride, C, H * W);
    }
    frameStep = array.strides(0);
    return SampleView{array.data(), elementClass, true, static_cast<std::int32_t>(W),
                      static_cast<std::int32_t>(H), static_cast<std::int32_t>(C), columnStride,
                      rowStride, channelStride};
}

// Whether a writeable array (N, H, W[, C]) is one the warp writes where it
// lies: C order, or Fortran order for one frame. Its frame's strides then
// follow from the order.
bool isFortranFrame(const py::array& array, const char* name) {
    const int flags = array.flags();
    if ((flags & kWriteable) == 0) raise(PyExc_ValueError, std::string(name) + ": read-only");
    if ((flags & kCContiguous) != 0) return false;
    if ((flags & kFContiguous) != 0 && array.shape(0) <= 1) return true;
    raise(PyExc_ValueError, std::string(name) + ": expected C order, or Fortran order for one frame");
}

int allowedThreadsOf(const py::object& threads) {
    if (threads.is_none()) return allowedThreadCount();
    return cappedThreads(threads.cast<std::int64_t>());
}

// Wx's or Wy's array: as the result, float64, in its order.
ResultView gradientView(const py::handle& value, const char* name, const py::array& samples,
                        bool fortran, const ResultView& result) {
    py::array array = arrayArgument(value, name, 4);
    expectShape(array, name, samples, 4);
    ElementClass elementClass;
    if (!elementClassOf(array.dtype(), elementClass) || elementClass != ElementClass::Double) {
        raise(PyExc_TypeError, std::string(name) + ": expected float64, got " + dtypeText(array));
    }
    if (isFortranFrame(array, name) != fortran) {
        raise(PyExc_ValueError, std::string(name) + ": expected the result's order");
    }
    return ResultView{static_cast<double*>(array.mutable_data()), result.columnStride,
                      result.rowStride, result.channelStride};
}

py::object warpArrays(const py::handle& b, const py::handle& a, const py::handle& u,
                      const py::handle& v, const py::handle& result, const py::handle& outside,
                      const py::object& threads, bool fresh, const py::handle& gradientX,
                      const py::handle& gradientY) {
    const int allowedThreads = allowedThreadsOf(threads);
    const py::array frames = arrayArgument(b, "B", 4);
    const py::array fallback = arrayArgument(a, "A", 4);
    const py::array flowU = arrayArgument(u, "U", 3);
    const py::array flowV = arrayArgument(v, "V", 3);
    py::array samples = arrayArgument(result, "result", 4);
    expectShape(fallback, "A", frames, 4);
    expectShape(flowU, "U", frames, 3);
    expectShape(flowV, "V", frames, 3);
    expectShape(samples, "result", frames, 4);
    if (!isValidShape(frames.shape(2), frames.shape(1), frames.shape(3))) {
        raise(PyExc_ValueError, "B: a frame of shape " + shapeText(frames) +
                                    " holds more than 2**31 - 1 elements or pixels");
    }
    ElementClass resultClass;
    if (!elementClassOf(samples.dtype(), resultClass) || resultClass != ElementClass::Double) {
        raise(PyExc_TypeError, "result: expected float64, got " + dtypeText(samples));
    }

    FrameBatch batch;
    batch.count = frames.shape(0);
    WarpJob& job = batch.first;
    job.frame = inputView(frames, "B", batch.frameStep);
    job.fallback = inputView(fallback, "A", batch.fallbackStep);
    job.u = inputView(flowU, "U", batch.uStep);
    job.v = inputView(flowV, "V", batch.vStep);
    // One displacement per pixel for every channel.
    job.u.channels = job.v.channels = job.frame.channels;
    job.u.channelStride = job.v.channelStride = 0;

    const std::int32_t H = job.frame.height, W = job.frame.width, C = job.frame.channels;
    double* data = static_cast<double*>(samples.mutable_data());
    const bool fortran = isFortranFrame(samples, "result");
    job.result = fortran ? columnMajorResult(data, H, W) : interleavedResult(data, W, C);
    batch.resultStep = static_cast<std::int64_t>(H) * W * C * sizeof(double);
    if (!outside.is_none()) {
        py::array mask = arrayArgument(outside, "outside", 3);
        expectShape(mask, "outside", frames, 3);
        if (mask.dtype().kind() != 'b') raise(PyExc_TypeError, "outside: expected bool, got " + dtypeText(mask));
        auto* bytes = static_cast<std::uint8_t*>(mask.mutable_data());
        job.outside = isFortranFrame(mask, "outside") ? MaskView{bytes, H, 1} : MaskView{bytes, 1, W};
        batch.outsideStep = static_cast<std::int64_t>(H) * W;
        // No channels: no pixel of A was taken, and the warp visits none.
        if (C == 0) std::memset(bytes, 0, static_cast<std::size_t>(batch.count * H * W));
    }
    if (gradientX.is_none() != gradientY.is_none()) {
        raise(PyExc_ValueError, "gradient_x, gradient_y: expected both or neither");
    }
    if (!gradientX.is_none()) {
        job.gradientX = gradientView(gradientX, "gradient_x", samples, fortran, job.result);
        job.gradientY = gradientView(gradientY, "gradient_y", samples, fortran, job.result);
    }
    const std::size_t bytes = static_cast<std::size_t>(samples.nbytes());
    if (fresh) adviseLargePages(data, bytes);
    if (job.gradientX.data != nullptr) {
        adviseLargePages(job.gradientX.data, bytes);
        adviseLargePages(job.gradientY.data, bytes);
    }

    WarpStatus status;
    {
        py::gil_scoped_release unlocked;
        status = warpFrames(batch, allowedThreads);
    }
    if (status.outcome == WarpOutcome::InvalidJob) {
        raise(PyExc_ValueError, status.reason);
    }
    if (!status.ok()) raise(PyExc_MemoryError, "out of memory: the warp could not acquire its buffers");
    return py::none();
}

}  // namespace
}  // namespace velmora

PYBIND11_MODULE(_velmora, module) {
    module.doc() = "The flow warp's compiled core; use velmora.warp.";
    module.def("warp_frames", &velmora::warpArrays, py::arg("B"), py::arg("A"), py::arg("U"),
               py::arg("V"), py::arg("result"), py::arg("outside"), py::arg("threads"),
               py::arg("fresh"), py::arg("gradient_x") = py::none(),
               py::arg("gradient_y") = py::none(),
               "warp_frames(B, A, U, V, result, outside, threads, fresh, gradient_x=None, "
               "gradient_y=None): fills result (and the mask outside, unless None; and Wx and "
               "Wy, unless None) with B warped by (U, V) over A, frame by frame; B, A, result "
               "and the gradients (N, H, W, C), U, V and outside (N, H, W). fresh: result was "
               "just allocated (its pages may be large ones).");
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

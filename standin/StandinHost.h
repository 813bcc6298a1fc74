// A stand-in for the MEX host, for running the module where neither MATLAB
// nor Octave is at hand.
//
// The library implements, with C linkage and the MATLAB 32-bit-dimension ABI,
// exactly the host functions the module calls:
//   mxIsClass, mxIsSparse, mxGetNumberOfDimensions_700, mxGetDimensions_700,
//   mxGetData, mxCreateNumericArray_700 (the "mx" part, StandinArrays.cpp)
//   mexErrMsgTxt                        (the "mex" part, StandinCall.cpp)
// The error call, and an array creation that fails, leave the module's call
// the way the chosen host does (ExitMode, StandinExit.cpp). During a call,
// any of them called from a thread but the one that made the call prints
// its name and aborts the process: a host is served on its own thread only.
// This header is the host side's C++ interface for tests and drivers: build
// arrays, call an entry point as a host does, read and inspect the results.
// It knows nothing of the module; the entry point is passed in, so a module
// linked in and one loaded as a shared library are called alike.
//
// An array holds a class, dimensions, element bytes (column-major, zeroed
// unless given), and sparse and complex flags. Arrays made by the test API
// keep their dimensions exactly as given, so odd ones (four dimensions,
// negative sizes, sizes too large to store) can be handed to the module; those
// the module creates are normalised as a host does (at least two dimensions,
// trailing sizes of 1 beyond the second dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32) && defined(VELMORA_STANDIN_SHARED)
#if defined(VELMORA_STANDIN_BUILDING)
#define VELMORA_STANDIN_API __declspec(dllexport)
#else
#define VELMORA_STANDIN_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define VELMORA_STANDIN_API __attribute__((visibility("default")))
#else
#define VELMORA_STANDIN_API
#endif

typedef struct mxArray_tag mxArray;

namespace velmora {
namespace standin {

// Class ids of the host's array interface.
enum class ClassId : std::int32_t {
    Cell = 1,
    Struct = 2,
    Logical = 3,
    Char = 4,
    Double = 6,
    Single = 7,
    Int8 = 8,
    UInt8 = 9,
    Int16 = 10,
    UInt16 = 11,
    Int32 = 12,
    UInt32 = 13,
    Int64 = 14,
    UInt64 = 15,
};

// The class name mxIsClass answers to, e.g. "uint8"; nullptr for an unknown id.
VELMORA_STANDIN_API const char* className(ClassId classId);
// Bytes per element; 0 for an unknown id.
VELMORA_STANDIN_API std::size_t elementSize(ClassId classId);

// What the host's error call throws in the Throw mode, and always outside
// callEntry: what() is the message, word for word.
class VELMORA_STANDIN_API HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message);
};

// How the host's error call (and a failing array creation) leaves the
// module's call inside callEntry, as the real hosts do. Outside callEntry
// there is no host frame to go back to, and the error call throws HostError.
enum class ExitMode {
    // A C++ exception, caught in callEntry, as GNU Octave does: the module's
    // frames unwind with their destructors.
    Throw,
    // longjmp back into callEntry. On Windows msvcrt's longjmp, which unwinds
    // the module's frames with the system's unwinder, as an MSVC-built host
    // does; elsewhere the C library's, which unwinds nothing. No destructor
    // of GCC-built code runs either way.
    LongJump,
    // Windows only: RaiseException, caught by a handler of callEntry's own
    // frame that unwinds to itself with RtlUnwindEx (an MSVC host's __except):
    // a foreign exception to GCC-built code, whose destructors do not run.
    SehUnwind,
};

// The modes this system has (SehUnwind on Windows only), in that order.
VELMORA_STANDIN_API const std::vector<ExitMode>& exitModes();
// "throw", "longjmp" or "seh".
VELMORA_STANDIN_API const char* exitModeName(ExitMode mode);
// The mode of every later callEntry; std::invalid_argument for a mode this
// system lacks. The default is Throw.
VELMORA_STANDIN_API void setExitMode(ExitMode mode);
VELMORA_STANDIN_API ExitMode exitMode();

// Makes mxCreateNumericArray_700 fail, as an exhausted host does, for arrays
// of more than `bytes` element bytes: it then leaves the call through the
// error exit with kArrayCreationFailed. SIZE_MAX (the default) never fails.
VELMORA_STANDIN_API void setArrayCreationLimit(std::size_t bytes);
inline constexpr char kArrayCreationFailed[] = "mxCreateNumericArray_700: out of memory";

struct VELMORA_STANDIN_API ArrayDeleter {
    void operator()(mxArray* array) const;
};
using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

// A real array with all elements zero. Throws std::invalid_argument for a
// negative size or an unknown class.
VELMORA_STANDIN_API ArrayPtr createArray(ClassId classId, const std::vector<std::int32_t>& dims);
// A real array with the given column-major bytes (elementSize(classId) each).
VELMORA_STANDIN_API ArrayPtr createArray(ClassId classId, const std::vector<std::int32_t>& dims,
                                         const void* bytes, std::size_t byteCount);
// Dimensions only, any sizes (negative too): mxGetData answers nullptr. For
// arrays the module must refuse before it reads or allocates anything.
VELMORA_STANDIN_API ArrayPtr createShapeOnly(ClassId classId, const std::vector<std::int32_t>& dims);
// A sparse "double" array of rows x columns whose data holds only the given
// non-zeros, as a host stores it.
VELMORA_STANDIN_API ArrayPtr createSparse(std::int32_t rows, std::int32_t columns,
                                          const std::vector<double>& nonZeros);

template <typename S>
ArrayPtr createArray(ClassId classId, const std::vector<std::int32_t>& dims,
                     const std::vector<S>& columnMajor) {
    if (elementSize(classId) != sizeof(S)) throw std::invalid_argument("element size mismatch");
    return createArray(classId, dims, columnMajor.data(), columnMajor.size() * sizeof(S));
}

VELMORA_STANDIN_API ClassId classOf(const mxArray* array);
VELMORA_STANDIN_API std::vector<std::int32_t> dimensionsOf(const mxArray* array);
VELMORA_STANDIN_API bool isSparse(const mxArray* array);
VELMORA_STANDIN_API bool isComplex(const mxArray* array);
// The element bytes, column-major; empty for an array without data.
VELMORA_STANDIN_API std::vector<unsigned char> bytesOf(const mxArray* array);

template <typename S>
std::vector<S> elementsOf(const mxArray* array) {
    if (elementSize(classOf(array)) != sizeof(S)) throw std::invalid_argument("element size mismatch");
    const std::vector<unsigned char> bytes = bytesOf(array);
    std::vector<S> elements(bytes.size() / sizeof(S));
    if (!bytes.empty()) std::memcpy(elements.data(), bytes.data(), bytes.size());
    return elements;
}

// Arrays alive in the host right now, made by either side: a call that leaves
// behind more than the outputs it returned has leaked.
VELMORA_STANDIN_API std::size_t liveArrayCount();

// The entry-point convention: output count, output slots, input count, inputs.
using EntryPoint = void (*)(int outputCount, mxArray* outputs[], int inputCount,
                            const mxArray* inputs[]);

enum class CallEnd {
    Returned,        // the entry point came back normally
    HostError,       // it ended through mexErrMsgTxt; message holds the text
    OtherException,  // something else escaped it (a real host would crash)
};

struct CallResult {
    CallEnd end;
    std::string message;
    // One per slot: max(outputCount, 1) slots, as a host always offers the
    // first; null where the module stored nothing, and after a HostError end.
    std::vector<ArrayPtr> outputs;
    // The arrays the module had created during the call that the host
    // destroyed, as hosts do: after a HostError end every one (in output
    // slots or not), after a return those in no output slot.
    std::size_t discardedArrays;
};

// Calls `entry` as a host does: fresh null output slots, the inputs as given,
// the error exit in the current ExitMode.
VELMORA_STANDIN_API CallResult callEntry(EntryPoint entry, int outputCount,
                                         const std::vector<const mxArray*>& inputs);

}  // namespace standin
}  // namespace velmora

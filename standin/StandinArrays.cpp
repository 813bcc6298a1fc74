// The stand-in host's arrays and its "mx" functions (MATLAB ABI, 32-bit
// dimensions, C linkage). Element storage comes from std::vector, never from
// array new, so a test that watches the module's array allocations sees only
// the module's own.
#include <cstring>
#include <limits>

#include "standin/StandinExit.h"

// Models a host array as a class id, a dimension list and packed bytes, reached through C++
// helpers on one side and C functions on the other. Every array made here passes through
// makeArray, which raises liveArrays, and must end in ArrayDeleter, which lowers it, or
// liveArrayCount goes wrong. The kClasses table supplies names and element sizes to both sides.
// mxCreateNumericArray_700 tests the request with creationFailure, builds the array, then gives up
// ownership and records it with the call in progress.
struct mxArray_tag {
    velmora::standin::ClassId classId;
    std::vector<std::int32_t> dims;
    // Holds only the non-zeros of a sparse array, so its size need not match the product of dims.
    std::vector<unsigned char> bytes;
    // False for a shape-only array, which makes mxGetData return null.
    bool hasData;
    bool sparse;
    bool complex;
};

namespace velmora {
namespace standin {
namespace {

std::size_t liveArrays = 0;
// Largest size in bytes of a single array, applied by mxCreateNumericArray_700 alone; the
// createArray overloads ignore it.
std::size_t creationLimit = std::numeric_limits<std::size_t>::max();

struct ClassInfo {
    ClassId id;
    const char* name;
    std::size_t size;
};

// An id absent from this table counts as unknown: className gives null, elementSize gives 0 and
// creation is refused.
constexpr ClassInfo kClasses[] = {
    {ClassId::Cell, "cell", sizeof(void*)},     {ClassId::Struct, "struct", sizeof(void*)},
    {ClassId::Logical, "logical", 1},           {ClassId::Char, "char", 2},
    {ClassId::Double, "double", 8},             {ClassId::Single, "single", 4},
    {ClassId::Int8, "int8", 1},                 {ClassId::UInt8, "uint8", 1},
    {ClassId::Int16, "int16", 2},               {ClassId::UInt16, "uint16", 2},
    {ClassId::Int32, "int32", 4},               {ClassId::UInt32, "uint32", 4},
    {ClassId::Int64, "int64", 8},               {ClassId::UInt64, "uint64", 8},
};

const ClassInfo* findClass(ClassId classId) {
    for (const ClassInfo& info : kClasses) {
        if (info.id == classId) return &info;
    }
    return nullptr;
}

// Dimensions {2, 3, 4} give 24, any zero gives 0, and an empty list gives 1.
std::size_t elementCountOf(const std::vector<std::int32_t>& dims) {
    std::size_t count = 1;
    for (std::int32_t size : dims) {
        if (size < 0) throw std::invalid_argument("negative array size");
        count *= static_cast<std::size_t>(size);
    }
    return count;
}

ArrayPtr makeArray(ClassId classId, const std::vector<std::int32_t>& dims, bool hasData) {
    if (findClass(classId) == nullptr) throw std::invalid_argument("unknown class id");
    ArrayPtr array(new mxArray{classId, dims, {}, hasData, false, false});
    // Counted as soon as the ArrayPtr owns the array: if the resize below throws, the deleter
    // takes the count back.
    ++liveArrays;
    // The new bytes are zero. Without data the element count is never computed, so a shape too
    // large to allocate can still be made.
    if (hasData) array->bytes.resize(elementCountOf(dims) * elementSize(classId));
    return array;
}

// Why the host refuses to create the array, or nullptr; allocates nothing.
const char* creationFailure(int count, const int* sizes, ClassId id) {
    const std::size_t size = elementSize(id);
    // Zero can stand for an unknown class because every table entry has a non-zero size.
    if (size == 0) return "mxCreateNumericArray_700: unknown class id";
    double bytes = static_cast<double>(size);  // exact enough, and no overflow
    for (int i = 0; i < count; ++i) {
        if (sizes[i] < 0) return "mxCreateNumericArray_700: negative size";
        bytes *= sizes[i];
    }
    // With a limit of 1000, a 10 x 10 double array (800 bytes) passes and a 20 x 10 one (1600
    // bytes) is refused.
    if (bytes > static_cast<double>(creationLimit)) return kArrayCreationFailed;
    return nullptr;
}

}  // namespace

const char* className(ClassId classId) {
    const ClassInfo* info = findClass(classId);
    return info != nullptr ? info->name : nullptr;
}

std::size_t elementSize(ClassId classId) {
    const ClassInfo* info = findClass(classId);
    return info != nullptr ? info->size : 0;
}

HostError::HostError(const std::string& message) : std::runtime_error(message) {}

void ArrayDeleter::operator()(mxArray* array) const {
    // A null must not reach the decrement: the count is unsigned and would wrap below zero.
    if (array == nullptr) return;
    delete array;
    --liveArrays;
}

ArrayPtr createArray(ClassId classId, const std::vector<std::int32_t>& dims) {
    return makeArray(classId, dims, true);
}

ArrayPtr createArray(ClassId classId, const std::vector<std::int32_t>& dims, const void* bytes,
                     std::size_t byteCount) {
    ArrayPtr array = makeArray(classId, dims, true);
    // Compares bytes, not elements: a 2 x 3 int16 array needs exactly 12.
    if (byteCount != array->bytes.size()) throw std::invalid_argument("element count mismatch");
    if (byteCount > 0) std::memcpy(array->bytes.data(), bytes, byteCount);
    return array;
}

ArrayPtr createShapeOnly(ClassId classId, const std::vector<std::int32_t>& dims) {
    return makeArray(classId, dims, false);
}

ArrayPtr createSparse(std::int32_t rows, std::int32_t columns, const std::vector<double>& nonZeros) {
    // Made without data so that rows x columns is not allocated: 1000 x 1000 with three non-zeros
    // stores 24 bytes, not 8,000,000.
    ArrayPtr array = makeArray(ClassId::Double, {rows, columns}, false);
    array->hasData = true;
    array->sparse = true;
    array->bytes.resize(nonZeros.size() * sizeof(double));
    if (!nonZeros.empty()) std::memcpy(array->bytes.data(), nonZeros.data(), array->bytes.size());
    return array;
}

ClassId classOf(const mxArray* array) { return array->classId; }
std::vector<std::int32_t> dimensionsOf(const mxArray* array) { return array->dims; }
bool isSparse(const mxArray* array) { return array->sparse; }
bool isComplex(const mxArray* array) { return array->complex; }
std::vector<unsigned char> bytesOf(const mxArray* array) { return array->bytes; }
std::size_t liveArrayCount() { return liveArrays; }
void setArrayCreationLimit(std::size_t bytes) { creationLimit = bytes; }

}  // namespace standin
}  // namespace velmora

using velmora::standin::ClassId;

extern "C" {

VELMORA_STANDIN_API bool mxIsClass(const mxArray* array, const char* name) {
    velmora::standin::detail::checkHostThread("mxIsClass");
    const char* own = velmora::standin::className(array->classId);
    return own != nullptr && name != nullptr && std::strcmp(own, name) == 0;
}

VELMORA_STANDIN_API bool mxIsSparse(const mxArray* array) {
    velmora::standin::detail::checkHostThread("mxIsSparse");
    return array->sparse;
}

VELMORA_STANDIN_API int mxGetNumberOfDimensions_700(const mxArray* array) {
    velmora::standin::detail::checkHostThread("mxGetNumberOfDimensions_700");
    return static_cast<int>(array->dims.size());
}

// The pointer leads into the array's own vector and lasts only as long as the array.
VELMORA_STANDIN_API const int* mxGetDimensions_700(const mxArray* array) {
    velmora::standin::detail::checkHostThread("mxGetDimensions_700");
    return array->dims.data();
}

VELMORA_STANDIN_API void* mxGetData(const mxArray* array) {
    velmora::standin::detail::checkHostThread("mxGetData");
    // Tested explicitly because data() of an empty vector may or may not be null.
    if (!array->hasData || array->bytes.empty()) return nullptr;
    return const_cast<unsigned char*>(array->bytes.data());
}

// The class id and complexity travel as the C enums of the host ABI, whose
// representation is that of int. A refusal leaves through the error exit
// before anything with a destructor exists in this frame.
VELMORA_STANDIN_API mxArray* mxCreateNumericArray_700(int count, const int* sizes, int classId,
                                                      int complexity) {
    velmora::standin::detail::checkHostThread("mxCreateNumericArray_700");
    const ClassId id = static_cast<ClassId>(classId);
    if (const char* failure = velmora::standin::creationFailure(count, sizes, id)) velmora::standin::detail::exitCall(failure);
    std::vector<std::int32_t> dims(sizes, sizes + (count > 0 ? count : 0));
    while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
    // Missing dimensions become 1: {5} turns into 5 x 1, and a count of 0 into 1 x 1. The loop
    // above has already cut {4, 3, 1, 1} to 4 x 3.
    if (dims.size() < 2) dims.resize(2, 1);
    mxArray* array = velmora::standin::createArray(id, dims).release();
    array->complex = complexity != 0;
    // If the call ends in a host error, callEntry deletes the arrays recorded here; outside a call
    // nothing is recorded and the caller alone holds the pointer.
    velmora::standin::detail::noteCreated(array);
    return array;
}

}  // extern "C"

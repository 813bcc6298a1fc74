// The module end to end: mexFunction called through the stand-in host exactly
// as a host calls it. Every call also checks that the inputs are unchanged,
// that no host array is left behind and that every buffer the module acquires
// during the call is released again. The entry point comes from
// moduleEntry(): linked in here, and the same table runs in the programs of
// tests/hosts against the module loaded from its file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <sched.h>
#endif

#include "HostArrays.h"
#include "bridge/HostApi.h"
#include "hosts/ModuleEntry.h"
#include "support/ArrayNewProbe.h"
#include "support/BitCompare.h"
#include "support/Environment.h"
#include "warp/driver/WarpThreads.h"

namespace velmora::test {
namespace {

const std::string kFourInputs = "Only four input arguments are allowed!";
const std::string kOneOutput = "Only one output arguments are allowed!";
const std::string kUnknown = "Unknown type of the image!";
const std::string kSparse = "Sparse arrays are not supported!";
const std::string kDimension = "The image doesn't have the appropriate dimension!";
const std::string kTooLarge = "The image is too large!";
const std::string kSizeMismatch = "Image size does not match!";
const std::string kOutOfMemory = "Out of memory!";

struct Outcome {
    standin::CallEnd end;
    std::string message;
    ArrayPtr output;          // the first output slot
    std::size_t allocations;  // buffers the module asked for during the call
};

// Calls the module as a host does and checks what must hold after every call.
Outcome callModule(int outputCount, const std::vector<ArrayPtr>& inputs,
                   ArrayNewWatch::Limits limits = {}) {
    std::vector<const mxArray*> handles;
    std::vector<ArraySnapshot> before;
    for (const ArrayPtr& input : inputs) {
        handles.push_back(input.get());
        before.push_back(snapshotOf(input.get()));
    }
    const std::size_t liveBefore = standin::liveArrayCount();
    ArrayNewWatch watch(limits);
    standin::CallResult result = standin::callEntry(moduleEntry(), outputCount, handles);
    EXPECT_EQ(watch.liveBlocks(), 0) << "the module's buffers left behind";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_TRUE(snapshotOf(inputs[i].get()) == before[i]) << "input " << i + 1 << " changed";
    }
    Outcome outcome{result.end, result.message, std::move(result.outputs.at(0)), watch.allocations()};
    const std::size_t outputs = outcome.output != nullptr ? 1 : 0;
    result.outputs.clear();
    EXPECT_EQ(standin::liveArrayCount(), liveBefore + outputs) << "host arrays left behind";
    return outcome;
}

ArrayPtr zeros(std::vector<std::int32_t> dims, ClassId classId = ClassId::Double) {
    return standin::createArray(classId, dims);
}

ArrayPtr shapeOnly(ClassId classId, std::vector<std::int32_t> dims) {
    return standin::createShapeOnly(classId, dims);
}

std::vector<ArrayPtr> arrays(std::initializer_list<std::function<ArrayPtr()>> makers) {
    std::vector<ArrayPtr> made;
    for (const auto& make : makers) made.push_back(make());
    return made;
}

std::vector<ArrayPtr> fourOf(std::vector<std::int32_t> dims) {
    std::vector<ArrayPtr> made;
    for (int i = 0; i < 4; ++i) made.push_back(zeros(dims));
    return made;
}

// The tests take effect in the order input count, output count, the checks
// of A, B, U, V (sparse, class, dimension count, size), shapes; the first
// failing one decides, no output is ever set, and every refusal comes before
// the module acquires anything.
TEST(Gateway, FailuresInTheirOrder) {
    const auto ok = [] { return zeros({2, 3}); };
    const auto logical = [] { return shapeOnly(ClassId::Logical, {2, 3}); };
    const auto fourD = [] { return shapeOnly(ClassId::Double, {2, 3, 1, 2}); };
    const auto sparse = [] { return standin::createSparse(2, 3, {1.0}); };
    const auto huge = [] { return shapeOnly(ClassId::UInt8, {65536, 65536}); };
    struct Row {
        const char* name;
        int outputs;
        std::function<std::vector<ArrayPtr>()> inputs;
        std::string message;
    };
    const Row table[] = {
        {"no inputs", 1, [] { return std::vector<ArrayPtr>{}; }, kFourInputs},
        {"three inputs", 1, [&] { return arrays({ok, ok, ok}); }, kFourInputs},
        {"five inputs", 1, [&] { return arrays({ok, ok, ok, ok, ok}); }, kFourInputs},
        {"five inputs, two outputs", 2, [&] { return arrays({ok, ok, ok, ok, ok}); }, kFourInputs},
        {"three logical inputs, no output", 0, [&] { return arrays({logical, logical, logical}); }, kFourInputs},
        {"no output", 0, [&] { return arrays({ok, ok, ok, ok}); }, kOneOutput},
        {"two outputs", 2, [&] { return arrays({ok, ok, ok, ok}); }, kOneOutput},
        {"two outputs, logical A", 2, [&] { return arrays({logical, ok, ok, ok}); }, kOneOutput},
        {"A logical", 1, [&] { return arrays({logical, ok, ok, ok}); }, kUnknown},
        {"A int64, B 4-D", 1, [&] { return arrays({[] { return shapeOnly(ClassId::Int64, {2, 3}); }, fourD, ok, ok}); }, kUnknown},
        {"A 4-D, B logical", 1, [&] { return arrays({fourD, logical, ok, ok}); }, kDimension},
        {"A 1-D", 1, [&] { return arrays({[] { return shapeOnly(ClassId::UInt8, {6}); }, ok, ok, ok}); }, kDimension},
        {"A sparse, B logical", 1, [&] { return arrays({sparse, logical, ok, ok}); }, kSparse},
        {"A too large, B logical", 1, [&] { return arrays({huge, logical, ok, ok}); }, kTooLarge},
        {"B char", 1, [&] { return arrays({ok, [] { return shapeOnly(ClassId::Char, {2, 3}); }, ok, ok}); }, kUnknown},
        {"B 4-D, U logical", 1, [&] { return arrays({ok, fourD, logical, ok}); }, kDimension},
        {"B sparse", 1, [&] { return arrays({ok, sparse, ok, ok}); }, kSparse},
        {"B other shape, V logical", 1, [&] { return arrays({ok, [] { return zeros({3, 2}); }, ok, logical}); }, kUnknown},
        {"U cell", 1, [&] { return arrays({ok, ok, [] { return shapeOnly(ClassId::Cell, {1, 1}); }, ok}); }, kUnknown},
        {"U 4-D, V logical", 1, [&] { return arrays({ok, ok, fourD, logical}); }, kDimension},
        {"U too large", 1, [&] { return arrays({ok, ok, huge, ok}); }, kTooLarge},
        {"V struct", 1, [&] { return arrays({ok, ok, ok, [] { return shapeOnly(ClassId::Struct, {1, 1}); }}); }, kUnknown},
        {"V 4-D", 1, [&] { return arrays({ok, ok, ok, fourD}); }, kDimension},
        {"V sparse", 1, [&] { return arrays({ok, ok, ok, sparse}); }, kSparse},
        {"V too large", 1, [&] { return arrays({ok, ok, ok, huge}); }, kTooLarge},
        {"U transposed", 1, [&] { return arrays({ok, ok, [] { return zeros({3, 2}); }, ok}); }, kSizeMismatch},
        {"V one row short", 1, [&] { return arrays({ok, ok, ok, [] { return zeros({1, 3}); }}); }, kSizeMismatch},
        {"B with three pages", 1, [&] { return arrays({ok, [] { return zeros({2, 3, 3}); }, ok, ok}); }, kSizeMismatch},
        {"frames 3-D, flow 2-D", 1, [] { return arrays({[] { return zeros({2, 3, 3}); }, [] { return zeros({2, 3, 3}); },
                                                        [] { return zeros({2, 3}); }, [] { return zeros({2, 3}); }}); }, kSizeMismatch},
        {"A 0 x 0, the rest 2 x 3", 1, [&] { return arrays({[] { return zeros({0, 0}); }, ok, ok, ok}); }, kSizeMismatch},
        {"uint8 V of other shape", 1, [&] { return arrays({ok, ok, ok, [] { return zeros({2, 4}, ClassId::UInt8); }}); }, kSizeMismatch},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = callModule(row.outputs, row.inputs());
        EXPECT_EQ(outcome.end, standin::CallEnd::HostError);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_EQ(outcome.output, nullptr);
        EXPECT_EQ(outcome.allocations, 0u);
    }
}

// Column-major values of an integer shift: B moved by (u, v) pixels where the
// moved position stays inside, A elsewhere.
std::vector<double> shiftReference(const std::vector<double>& a, const std::vector<double>& b, std::int32_t rows,
                                   std::int32_t columns, std::int32_t pages, std::int32_t u, std::int32_t v) {
    std::vector<double> result(a.size());
    for (std::int32_t l = 0; l < pages; ++l)
        for (std::int32_t k = 0; k < columns; ++k)
            for (std::int32_t j = 0; j < rows; ++j) {
                const std::int32_t x = k + u;
                const std::int32_t y = j + v;
                const std::size_t at = static_cast<std::size_t>(j + k * rows + l * rows * columns);
                const bool inside = x >= 0 && x < columns && y >= 0 && y < rows;
                result[at] = inside ? b[static_cast<std::size_t>(y + x * rows + l * rows * columns)] : a[at];
            }
    return result;
}

std::vector<double> sequence(std::size_t count, double first, double step) {
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back(first + step * static_cast<double>(i));
    return values;
}

void expectDoubleResult(const Outcome& outcome, const std::vector<std::int32_t>& dims,
                        const std::vector<double>& expected) {
    ASSERT_EQ(outcome.end, standin::CallEnd::Returned) << outcome.message;
    ASSERT_NE(outcome.output, nullptr);
    EXPECT_EQ(standin::classOf(outcome.output.get()), ClassId::Double);
    EXPECT_FALSE(standin::isComplex(outcome.output.get()));
    EXPECT_EQ(standin::dimensionsOf(outcome.output.get()), dims);
    EXPECT_TRUE(bitsEqual(expected, standin::elementsOf<double>(outcome.output.get())));
}

// Whole-pixel displacements reproduce B's samples exactly, so the expected
// result is a plain shift; each class is divided by 255 on the way in.
TEST(Gateway, EveryClassByWholePixelShifts) {
    struct Row {
        ClassId classId;
        double flowU, flowV;  // stored values
        std::int32_t u, v;    // the displacement they mean, in pixels
    };
    const Row table[] = {
        {ClassId::UInt8, 255, 0, 1, 0},     {ClassId::Int8, 0, 0, 0, 0},
        {ClassId::Int32, -255, 510, -1, 2}, {ClassId::UInt32, 0, 255, 0, 1},
        {ClassId::Int16, 510, -255, 2, -1}, {ClassId::UInt16, 255, 255, 1, 1},
        {ClassId::Single, -1, 0, -1, 0},    {ClassId::Double, 1, -1, 1, -1},
    };
    const std::int32_t rows = 3, columns = 4;
    const std::vector<double> a = sequence(12, 100, 1);  // every class holds 100 ... 111
    const std::vector<double> b = sequence(12, 1, 7);    // and 1 ... 78
    for (const Row& row : table) {
        SCOPED_TRACE(standin::className(row.classId));
        std::vector<ArrayPtr> inputs;
        inputs.push_back(hostArray(row.classId, {rows, columns}, a));
        inputs.push_back(hostArray(row.classId, {rows, columns}, b));
        inputs.push_back(filledArray(row.classId, {rows, columns}, row.flowU));
        inputs.push_back(filledArray(row.classId, {rows, columns}, row.flowV));
        const double divisor = isIntegerClass(row.classId) ? 255.0 : 1.0;
        std::vector<double> aImported, bImported;
        for (double value : a) aImported.push_back(value / divisor);
        for (double value : b) bImported.push_back(value / divisor);
        expectDoubleResult(callModule(1, inputs), {rows, columns},
                           shiftReference(aImported, bImported, rows, columns, 1, row.u, row.v));
    }
}

TEST(Gateway, TwoAndThreeDimensionalFrames) {
    struct Row {
        const char* name;
        std::vector<std::int32_t> dims;
        std::int32_t u, v;
    };
    const Row table[] = {
        {"2-D, no move", {3, 4}, 0, 0},      {"2-D, right", {3, 4}, 1, 0},     {"2-D, up and left", {3, 4}, -1, -1},
        {"2-D, down by two", {4, 3}, 0, 2},  {"3-D, no move", {3, 4, 3}, 0, 0}, {"3-D, right and up", {3, 4, 3}, 1, -1},
        {"3-D, two pages", {2, 5, 2}, -2, 1}, {"one column", {4, 1}, 0, 1},   {"one row", {1, 4}, 0, 1},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const std::int32_t rows = row.dims[0], columns = row.dims[1];
        const std::int32_t pages = row.dims.size() == 3 ? row.dims[2] : 1;
        const std::size_t count = static_cast<std::size_t>(rows * columns * pages);
        const std::vector<double> a = sequence(count, -50.5, 0.25);
        const std::vector<double> b = sequence(count, 0.1, 1.3);
        std::vector<ArrayPtr> inputs;
        inputs.push_back(hostArray(ClassId::Double, row.dims, a));
        inputs.push_back(hostArray(ClassId::Double, row.dims, b));
        inputs.push_back(filledArray(ClassId::Double, row.dims, row.u));
        inputs.push_back(filledArray(ClassId::Double, row.dims, row.v));
        expectDoubleResult(callModule(1, inputs), row.dims,
                           shiftReference(a, b, rows, columns, pages, row.u, row.v));
    }
}

// Half-pixel moves in one row or one column: the cubic through two samples
// with their central-difference slopes, at s = 0.5. B = 0, 1, 2, 3 has slopes
// 0.5, 1, 1, 0.5, giving 0.4375, 1.5, 2.5625 and A's 9 where X passes the last
// column; the values are exact in binary, so they hold bit for bit.
TEST(Gateway, HalfPixelWorkedExamples) {
    struct Row {
        const char* name;
        std::vector<std::int32_t> dims;
        std::vector<double> a, b, u, v, expected;
    };
    const Row table[] = {
        {"row, right", {1, 4}, {9, 9, 9, 9}, {0, 1, 2, 3}, {0.5, 0.5, 0.5, 0.5}, {0, 0, 0, 0},
         {0.4375, 1.5, 2.5625, 9}},
        {"row, left", {1, 4}, {9, 9, 9, 9}, {0, 1, 2, 3}, {-0.5, -0.5, -0.5, -0.5}, {0, 0, 0, 0},
         {9, 0.4375, 1.5, 2.5625}},
        {"column, down", {4, 1}, {9, 9, 9, 9}, {0, 1, 2, 3}, {0, 0, 0, 0}, {0.5, 0.5, 0.5, 0.5},
         {0.4375, 1.5, 2.5625, 9}},
        {"row of two pages", {1, 4, 2}, {9, 9, 9, 9, 8, 8, 8, 8}, {0, 1, 2, 3, 0, 2, 4, 6},
         {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, {0, 0, 0, 0, 0, 0, 0, 0},
         {0.4375, 1.5, 2.5625, 9, 0.875, 3, 5.125, 8}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        std::vector<ArrayPtr> inputs;
        for (const std::vector<double>* values : {&row.a, &row.b, &row.u, &row.v}) {
            inputs.push_back(hostArray(ClassId::Double, row.dims, *values));
        }
        expectDoubleResult(callModule(1, inputs), row.dims, row.expected);
    }
}

// Each input is converted on its own: a call with mixed classes gives bit for
// bit what the all-"double" call gives with every integer input divided by
// 255 beforehand. So uint8 frames give a result on the 0-to-1 scale, and a
// uint8 displacement of 255 moves one pixel.
TEST(Gateway, MixedClassesEqualTheirDoubleEquivalents) {
    struct Row {
        const char* name;
        ClassId a, b, u, v;
        double flowU, flowV;  // stored values
    };
    const Row table[] = {
        {"uint8 frames, double flow", ClassId::UInt8, ClassId::UInt8, ClassId::Double, ClassId::Double, 0.5, 0.25},
        {"uint8 frames, double whole pixel", ClassId::UInt8, ClassId::UInt8, ClassId::Double, ClassId::Double, 1, 0},
        {"uint8 flow 255 is one pixel", ClassId::Double, ClassId::Double, ClassId::UInt8, ClassId::UInt8, 255, 0},
        {"uint8 flow, fractions", ClassId::Double, ClassId::Double, ClassId::UInt8, ClassId::UInt8, 128, 77},
        {"single A, int16 B, uint16 U, int32 V", ClassId::Single, ClassId::Int16, ClassId::UInt16, ClassId::Int32, 300, -128},
        {"int8 B, uint32 flow", ClassId::Double, ClassId::Int8, ClassId::UInt32, ClassId::UInt32, 191, 64},
        {"single flow", ClassId::UInt8, ClassId::Double, ClassId::Single, ClassId::Single, -0.75, 0.5},
    };
    const std::vector<std::int32_t> dims = {3, 4, 2};
    const std::vector<double> a = sequence(24, 40, 3);  // within every class's range
    const std::vector<double> b = sequence(24, 2, 5);
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const auto asDouble = [](ClassId classId, const std::vector<double>& values) {
            std::vector<double> converted;
            for (double value : values) converted.push_back(isIntegerClass(classId) ? value / 255.0 : value);
            return converted;
        };
        std::vector<ArrayPtr> mixed;
        mixed.push_back(hostArray(row.a, dims, a));
        mixed.push_back(hostArray(row.b, dims, b));
        mixed.push_back(filledArray(row.u, dims, row.flowU));
        mixed.push_back(filledArray(row.v, dims, row.flowV));
        std::vector<ArrayPtr> doubles;
        doubles.push_back(hostArray(ClassId::Double, dims, asDouble(row.a, a)));
        doubles.push_back(hostArray(ClassId::Double, dims, asDouble(row.b, b)));
        doubles.push_back(hostArray(ClassId::Double, dims, asDouble(row.u, std::vector<double>(24, row.flowU))));
        doubles.push_back(hostArray(ClassId::Double, dims, asDouble(row.v, std::vector<double>(24, row.flowV))));
        const Outcome reference = callModule(1, doubles);
        ASSERT_EQ(reference.end, standin::CallEnd::Returned) << reference.message;
        expectDoubleResult(callModule(1, mixed), dims, standin::elementsOf<double>(reference.output.get()));
    }
    // And the uint8 displacement of 255 is the whole-pixel shift itself.
    std::vector<ArrayPtr> inputs;
    inputs.push_back(hostArray(ClassId::UInt8, {2, 3}, {10, 20, 30, 40, 50, 60}));
    inputs.push_back(hostArray(ClassId::UInt8, {2, 3}, {0, 51, 102, 153, 204, 255}));
    inputs.push_back(filledArray(ClassId::UInt8, {2, 3}, 255));
    inputs.push_back(filledArray(ClassId::UInt8, {2, 3}, 0));
    expectDoubleResult(callModule(1, inputs), {2, 3}, {0.4, 0.6, 0.8, 1.0, 50 / 255.0, 60 / 255.0});
}

TEST(Gateway, EmptyInputsGiveAnEmptyDoubleResult) {
    struct Row {
        const char* name;
        std::vector<std::int32_t> dims;
        std::vector<ClassId> classes;
    };
    const std::vector<ClassId> doubles(4, ClassId::Double);
    const Row table[] = {
        {"0 x 0 doubles", {0, 0}, doubles},
        {"0 x 0 mixed", {0, 0}, {ClassId::UInt8, ClassId::Single, ClassId::Int32, ClassId::Double}},
        {"0 x 5", {0, 5}, doubles},
        {"3 x 0", {3, 0}, doubles},
        {"0 x 0 x 3", {0, 0, 3}, doubles},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        std::vector<ArrayPtr> inputs;
        for (ClassId classId : row.classes) inputs.push_back(standin::createArray(classId, row.dims));
        expectDoubleResult(callModule(1, inputs), row.dims, {});
    }
}

// Each of the call's allocations in turn is refused, as an exhausted heap
// would refuse it: the call then ends through the host's error call with
// "Out of memory!" (nothing escapes to the host), after the module has
// released every buffer it held, and no output array exists.
TEST(Gateway, OutOfMemoryAtEveryAllocation) {
    if (!moduleBuffersWatched()) {
        GTEST_SKIP() << "the module loaded with dlopen takes its buffers where the watch cannot see them";
    }
    const std::vector<std::int32_t> dims = {3, 4, 2};
    std::vector<ArrayPtr> inputs;
    inputs.push_back(hostArray(ClassId::UInt8, dims, sequence(24, 1, 2)));
    inputs.push_back(hostArray(ClassId::Single, dims, sequence(24, 0.5, 0.75)));
    inputs.push_back(filledArray(ClassId::Double, dims, 0.5));
    inputs.push_back(filledArray(ClassId::Int16, dims, -100));
    const std::size_t allocations = callModule(1, inputs).allocations;
    ASSERT_EQ(allocations, 2u);  // the derivative window (B's columns in it), a strip of V
    for (bool asBadLength : {false, true}) {
        for (std::size_t failing = 1; failing <= allocations; ++failing) {
            SCOPED_TRACE("allocation " + std::to_string(failing) + (asBadLength ? ", bad length" : ""));
            const Outcome outcome = callModule(1, inputs, ArrayNewWatch::Limits{failing, std::size_t(-1), asBadLength});
            EXPECT_EQ(outcome.end, standin::CallEnd::HostError);
            EXPECT_EQ(outcome.message, kOutOfMemory);
            EXPECT_EQ(outcome.output, nullptr);
        }
    }
}

// One element beyond what a record can hold is refused as too large before
// anything is acquired or created (the largest shapes that pass are in
// tests/bridge/HostViewTest.cpp: they reach the host's creation of the result).
TEST(Gateway, TooLargeBeforeAnything) {
    struct Row {
        std::vector<std::int32_t> dims;
        std::string message;
        std::size_t allocations;
    };
    const Row table[] = {
        {{46341, 46341}, kTooLarge, 0},
        {{2147483647, 2}, kTooLarge, 0},
        {{1024, 1024, 2048}, kTooLarge, 0},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(::testing::PrintToString(row.dims));
        std::vector<ArrayPtr> inputs;
        for (int i = 0; i < 4; ++i) inputs.push_back(shapeOnly(ClassId::UInt8, row.dims));
        const Outcome outcome = callModule(1, inputs, ArrayNewWatch::Limits::allowingAtMost(std::size_t{1} << 30));
        EXPECT_EQ(outcome.end, standin::CallEnd::HostError);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_EQ(outcome.allocations, row.allocations);
        EXPECT_EQ(outcome.output, nullptr);
    }
}

TEST(Gateway, CallsAreIndependent) {
    // The same call twice gives the same result; a failed call in between
    // changes nothing.
    const std::vector<std::int32_t> dims = {2, 3};
    std::vector<ArrayPtr> inputs;
    inputs.push_back(hostArray(ClassId::Double, dims, sequence(6, 1, 1)));
    inputs.push_back(hostArray(ClassId::Double, dims, sequence(6, 0.3, 0.9)));
    inputs.push_back(filledArray(ClassId::Double, dims, 0.25));
    inputs.push_back(filledArray(ClassId::Double, dims, 0.5));
    const Outcome first = callModule(1, inputs);
    ASSERT_EQ(first.end, standin::CallEnd::Returned) << first.message;
    EXPECT_EQ(callModule(1, fourOf({2, 4})).end, standin::CallEnd::Returned);
    EXPECT_EQ(callModule(2, fourOf({2, 3})).message, kOneOutput);
    expectDoubleResult(callModule(1, inputs), dims, standin::elementsOf<double>(first.output.get()));
}


// Threads of this process right now.
std::size_t processThreadCount() {
    std::size_t count = 0;
#if defined(_WIN32)
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
#else
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* task = readdir(tasks)) count += task->d_name[0] != '.';
        closedir(tasks);
    }
#endif
    return count;
}

// CPUs this process may run on.
int usableCpus() {
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    int count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        for (; process != 0; process &= process - 1) ++count;
    }
    return count > 0 ? count : 1;
#else
    cpu_set_t set;
    return sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
#endif
}

// The two variables a call's thread count follows (null: unset).
struct ThreadRequest {
    const char* velmora;
    const char* openmp;
};

std::string describe(const ThreadRequest& request) {
    const auto one = [](const char* name, const char* value) {
        return std::string(name) + (value != nullptr ? "=\"" + std::string(value) + "\"" : " unset");
    };
    return one("VELMORA_THREADS", request.velmora) + ", " + one("OMP_NUM_THREADS", request.openmp);
}

// The most threads the process had while `calls` calls of a W x H x C frame
// ran, seen by a watcher from the host's side.
std::size_t threadsDuringCalls(const ThreadRequest& request, std::int32_t height, std::int32_t width,
                               std::int32_t channels, int calls) {
    const std::vector<std::int32_t> dims = {height, width, channels};
    const std::size_t elements = static_cast<std::size_t>(height) * width * channels;
    std::vector<ArrayPtr> inputs;
    inputs.push_back(filledArray(ClassId::UInt8, dims, 9));
    std::vector<double> texture(elements);
    for (std::size_t i = 0; i < texture.size(); ++i) texture[i] = static_cast<double>(i * 7 % 251);
    inputs.push_back(hostArray(ClassId::UInt8, dims, texture));
    inputs.push_back(filledArray(ClassId::Double, dims, 0.3));
    inputs.push_back(filledArray(ClassId::Double, dims, -0.6));
    setVariable("VELMORA_THREADS", request.velmora);
    setVariable("OMP_NUM_THREADS", request.openmp);
    std::atomic<bool> done{false};
    std::atomic<std::size_t> most{0};
    std::thread watcher([&] {
        while (!done.load()) {
            const std::size_t now = processThreadCount();
            if (now > most.load()) most.store(now);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // The calls start once the watcher has had its first look.
    while (most.load() == 0) std::this_thread::yield();
    for (int call = 0; call < calls; ++call) {
        const Outcome outcome = callModule(1, inputs);
        EXPECT_EQ(outcome.end, standin::CallEnd::Returned) << outcome.message;
    }
    done.store(true);
    watcher.join();
    setVariable("VELMORA_THREADS", nullptr);
    setVariable("OMP_NUM_THREADS", nullptr);
    return most.load();
}

// A frame that takes a while and that every CPU's share pays for.
std::size_t threadsDuringLargeCall(const ThreadRequest& request) {
    return threadsDuringCalls(request, 700, 900, 3, 1);
}

// The most seen in a few runs of large calls: a busy machine, or a host whose
// thread count takes long to read (wine), may hide workers that live a few
// milliseconds from one look, so each watch spans several calls.
std::size_t mostThreadsDuringLargeCalls(const ThreadRequest& request, std::size_t enough) {
    std::size_t most = 0;
    for (int run = 0; run < 8 && most < enough; ++run) {
        const std::size_t seen = threadsDuringCalls(request, 700, 900, 3, 6);
        if (seen > most) most = seen;
    }
    return most;
}

// The threads follow VELMORA_THREADS, else OMP_NUM_THREADS, else every CPU
// the process may use; a value that is not a whole number N >= 1 counts as
// unset. The baseline is a call told to use one thread, watched the same way,
// so that whatever else the process runs (the watcher, a sanitizer's own
// thread) is counted on both sides.
TEST(Gateway, ThreadsFollowTheRequestElseEveryUsableCpu) {
    const std::size_t alone = threadsDuringLargeCall({"1", nullptr});
    const int cpus = usableCpus();
    for (const ThreadRequest request : {ThreadRequest{"1", "8"}, ThreadRequest{nullptr, "1"},
                                        ThreadRequest{"", "1"}, ThreadRequest{"0", "1"},
                                        ThreadRequest{"two", "1"}, ThreadRequest{"3x", "1"},
                                        ThreadRequest{"-4", "1"}, ThreadRequest{"+2", "1"}}) {
        SCOPED_TRACE(describe(request));
        EXPECT_EQ(threadsDuringLargeCall(request), alone);
    }
    if (cpus == 1) {
        // One usable CPU (taskset -c 0): the default and any request run alone.
        for (const ThreadRequest request : {ThreadRequest{nullptr, nullptr}, ThreadRequest{"4", nullptr}}) {
            SCOPED_TRACE(describe(request));
            EXPECT_EQ(threadsDuringLargeCall(request), alone);
        }
        return;
    }
    // Several: a request is a cap, and the default and OMP_NUM_THREADS start
    // threads; the positive controls show the watcher sees them.
    const std::size_t two = alone + 1;
    for (const ThreadRequest request : {ThreadRequest{"2", "8"}, ThreadRequest{nullptr, "2"},
                                        ThreadRequest{"x", "2"}}) {
        SCOPED_TRACE(describe(request));
        EXPECT_EQ(mostThreadsDuringLargeCalls(request, two), two);
    }
    const std::size_t all = alone + static_cast<std::size_t>(cpus) - 1;
    for (const ThreadRequest request : {ThreadRequest{nullptr, nullptr}, ThreadRequest{"100000", nullptr}}) {
        SCOPED_TRACE(describe(request));
        const std::size_t most = mostThreadsDuringLargeCalls(request, all);
        EXPECT_GT(most, alone);
        EXPECT_LE(most, all);
    }
}

// Frames too small for two threads' worth of work run on the calling thread
// alone, whatever the request: no phase starts a thread for them. So does a
// frame of many elements but too few columns for the warp to share out.
TEST(Gateway, SmallFramesRunOnTheCallingThread) {
    const std::size_t alone = threadsDuringCalls({"1", nullptr}, 1, 500, 1, 200);
    const std::int32_t justTooFew = static_cast<std::int32_t>(2 * kFewestElementsPerThread - 1);
    const struct {
        std::int32_t height, width, channels;
    } frames[] = {{1, 1, 1},       {1, 500, 1},        {500, 1, 1},       {64, 64, 3},
                  {1, justTooFew, 1}, {justTooFew, 1, 1}, {20000, 16, 2}};
    for (const auto& frame : frames) {
        SCOPED_TRACE(std::to_string(frame.height) + "x" + std::to_string(frame.width) + "x" +
                     std::to_string(frame.channels));
        // Enough calls that a thread started by any would be seen.
        const bool large = static_cast<std::int64_t>(frame.height) * frame.width * frame.channels > 100000;
        EXPECT_EQ(threadsDuringCalls({"64", nullptr}, frame.height, frame.width, frame.channels,
                                     large ? 5 : 200),
                  alone);
        EXPECT_EQ(threadsDuringCalls({nullptr, nullptr}, frame.height, frame.width, frame.channels,
                                     large ? 5 : 50),
                  alone);
    }
}

// A derivative window that cannot grow inside a worker ends the call with
// "Out of memory!" and nothing left behind, on one thread and with several:
// each output column's cells reach across the whole frame, so every worker
// must grow its window, and no request larger than the first window is
// granted. The frame is large enough for three threads on any path
// (WarpThreads.h).
TEST(Gateway, AWindowThatCannotGrowEndsTheCall) {
    if (!moduleBuffersWatched()) {
        GTEST_SKIP() << "the module loaded with dlopen takes its buffers where the watch cannot see them";
    }
    const std::int32_t rows = 128, channels = 3;
    const std::int32_t columns =
        static_cast<std::int32_t>(3 * kMostElementsPerThread / (rows * channels) + 16);
    const std::vector<std::int32_t> dims = {rows, columns, channels};
    std::vector<double> u(static_cast<std::size_t>(rows) * columns * channels);
    for (std::int32_t x = 0; x < columns; ++x)
        for (std::int32_t y = 0; y < rows; ++y)
            u[static_cast<std::size_t>(y + x * rows)] = static_cast<double>((y * 37) % columns - x);
    std::vector<ArrayPtr> inputs;
    inputs.push_back(hostArray(ClassId::Double, dims, sequence(u.size(), 0.5, 0.25)));
    inputs.push_back(hostArray(ClassId::Double, dims, sequence(u.size(), 3.0, 0.125)));
    inputs.push_back(hostArray(ClassId::Double, dims, u));
    inputs.push_back(filledArray(ClassId::Double, dims, 0.25));
    const std::size_t firstWindow = 3 * sizeof(double) * 8 * rows * channels + 64;
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string("VELMORA_THREADS=") + threads);
        setVariable("VELMORA_THREADS", threads);
        EXPECT_EQ(callModule(1, inputs).end, standin::CallEnd::Returned);
        const Outcome outcome =
            callModule(1, inputs, ArrayNewWatch::Limits::allowingAtMost(firstWindow));
        setVariable("VELMORA_THREADS", nullptr);
        EXPECT_EQ(outcome.end, standin::CallEnd::HostError);
        EXPECT_EQ(outcome.message, kOutOfMemory);
        EXPECT_EQ(outcome.output, nullptr);
    }
}

}  // namespace
}  // namespace velmora::test

// The stand-in host's exit modes against entry points of this program, built
// like the module's own code: each mode ends the call where the real host
// would, with the message, discards the arrays the call made, and runs the
// destructors of the frames it leaves only where the real host does (Throw).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "standin/StandinHost.h"

// The host functions these entry points call, as the stand-in defines them.
extern "C" {
mxArray* mxCreateNumericArray_700(int count, const int* sizes, int classId, int complexity);
void* mxGetData(const mxArray* array);
[[noreturn]] void mexErrMsgTxt(const char* message);
}

namespace velmora::test {
namespace {

using standin::CallEnd;
using standin::ClassId;
using standin::ExitMode;

int destructorsRun = 0;

struct Guard {
    ~Guard() { ++destructorsRun; }
};

mxArray* createDoubles(int rows, int columns) {
    const int sizes[2] = {rows, columns};
    return mxCreateNumericArray_700(2, sizes, static_cast<int>(ClassId::Double), 0);
}

// Three frames with a live object each below the entry point, then the
// error call.
__attribute__((noinline)) void failBelow(int depth, const char* message) {
    Guard guard;
    if (depth < 0) return;
    if (depth == 0) mexErrMsgTxt(message);
    failBelow(depth - 1, message);
}

void errorWithGuards(int, mxArray* outputs[], int, const mxArray*[]) {
    Guard guard;
    outputs[0] = createDoubles(2, 2);  // in the slot: gone all the same
    createDoubles(1, 3);               // not in a slot
    failBelow(2, "stop here");
}

void arrayCreationFails(int, mxArray* outputs[], int, const mxArray*[]) {
    Guard guard;
    outputs[0] = createDoubles(1000, 1000);
}

void returnsAnArray(int, mxArray* outputs[], int, const mxArray*[]) {
    Guard guard;
    outputs[0] = createDoubles(2, 3);
}

void throwsItsOwn(int, mxArray*[], int, const mxArray*[]) { throw std::runtime_error("escaped"); }

class ScopedMode {
public:
    explicit ScopedMode(ExitMode mode) : previous_(standin::exitMode()) { standin::setExitMode(mode); }
    ~ScopedMode() { standin::setExitMode(previous_); }

private:
    ExitMode previous_;
};

class ScopedCreationLimit {
public:
    explicit ScopedCreationLimit(std::size_t bytes) { standin::setArrayCreationLimit(bytes); }
    ~ScopedCreationLimit() { standin::setArrayCreationLimit(static_cast<std::size_t>(-1)); }
};

TEST(StandinExit, EachModeEndsTheCallAsItsHostDoes) {
    struct Row {
        const char* name;
        standin::EntryPoint entry;
        CallEnd end;
        std::string message;
        int destructorsUnderThrow;  // the frames the exit leaves; other modes run none of them
        std::size_t discarded;
        bool output;
    };
    const Row table[] = {
        {"error call three frames down", &errorWithGuards, CallEnd::HostError, "stop here", 4, 2, false},
        {"array creation fails", &arrayCreationFails, CallEnd::HostError, standin::kArrayCreationFailed, 1, 0,
         false},
        {"returns an array", &returnsAnArray, CallEnd::Returned, "", 1, 0, true},
        {"throws its own exception", &throwsItsOwn, CallEnd::OtherException, "escaped", 0, 0, false},
    };
    const ScopedCreationLimit limit(1 << 20);
    for (ExitMode mode : standin::exitModes()) {
        const ScopedMode scoped(mode);
        for (const Row& row : table) {
            SCOPED_TRACE(std::string(standin::exitModeName(mode)) + ": " + row.name);
            const std::size_t liveBefore = standin::liveArrayCount();
            destructorsRun = 0;
            standin::CallResult result = standin::callEntry(row.entry, 1, {});
            EXPECT_EQ(result.end, row.end);
            EXPECT_EQ(result.message, row.message);
            EXPECT_EQ(result.discardedArrays, row.discarded);
            ASSERT_EQ(result.outputs.size(), 1u);
            EXPECT_EQ(result.outputs[0] != nullptr, row.output);
            const bool unwinding = mode == ExitMode::Throw || row.end == CallEnd::Returned;
            EXPECT_EQ(destructorsRun, unwinding ? row.destructorsUnderThrow : 0);
            result.outputs.clear();
            EXPECT_EQ(standin::liveArrayCount(), liveBefore) << "host arrays left behind";
        }
    }
}

// Calls in a row, with nested calls too, each end in their own mode.
TEST(StandinExit, CallsAfterAnExitAndNestedCalls) {
    for (ExitMode mode : standin::exitModes()) {
        SCOPED_TRACE(standin::exitModeName(mode));
        const ScopedMode scoped(mode);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(standin::callEntry(&errorWithGuards, 1, {}).end, CallEnd::HostError);
            EXPECT_EQ(standin::callEntry(&returnsAnArray, 1, {}).end, CallEnd::Returned);
        }
        const standin::EntryPoint nested = [](int, mxArray*[], int, const mxArray*[]) {
            bool innerEnded = false;
            {
                const standin::CallResult inner = standin::callEntry(&errorWithGuards, 1, {});
                innerEnded = inner.end == CallEnd::HostError && inner.message == "stop here";
            }
            mexErrMsgTxt(innerEnded ? "outer after inner error" : "inner went wrong");
        };
        const standin::CallResult outer = standin::callEntry(nested, 1, {});
        EXPECT_EQ(outer.end, CallEnd::HostError);
        EXPECT_EQ(outer.message, "outer after inner error");
    }
}

// Outside a call there is no host frame to go back to: always HostError.
TEST(StandinExit, OutsideACallTheErrorCallThrows) {
    for (ExitMode mode : standin::exitModes()) {
        SCOPED_TRACE(standin::exitModeName(mode));
        const ScopedMode scoped(mode);
        std::string message = "(no error)";
        try {
            mexErrMsgTxt("no call");
        } catch (const standin::HostError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, "no call");
    }
}

// A host function called from a thread of the module's during a call aborts
// the process, naming the function; from the calling thread, and outside a
// call from any thread, it is served.
TEST(StandinExit, HostCallsFromAnotherThreadAbort) {
    standin::ArrayPtr array = standin::createArray(ClassId::Double, {2, 2});
    static const mxArray* input;
    input = array.get();
    std::thread([] { EXPECT_NE(mxGetData(input), nullptr); }).join();
    const standin::EntryPoint fromTheCaller = [](int, mxArray*[], int, const mxArray*[]) {
        if (mxGetData(input) == nullptr) mexErrMsgTxt("no data");
    };
    EXPECT_EQ(standin::callEntry(fromTheCaller, 1, {}).end, CallEnd::Returned);

    // Death tests in the default style: the child is forked, not the program
    // started again, which an emulated cross build cannot do.
    const standin::EntryPoint fromAWorker = [](int, mxArray*[], int, const mxArray*[]) {
        std::thread([] { mxGetData(input); }).join();
    };
    EXPECT_DEATH(standin::callEntry(fromAWorker, 1, {}), "mxGetData called from a thread other than the host's");
    const standin::EntryPoint errorFromAWorker = [](int, mxArray*[], int, const mxArray*[]) {
        std::thread([] { mexErrMsgTxt("from a worker"); }).join();
    };
    EXPECT_DEATH(standin::callEntry(errorFromAWorker, 1, {}), "mexErrMsgTxt called from a thread");
}

TEST(StandinExit, ModesOfThisSystem) {
    std::vector<std::string> names;
    for (ExitMode mode : standin::exitModes()) names.push_back(standin::exitModeName(mode));
#if defined(_WIN32)
    EXPECT_EQ(names, (std::vector<std::string>{"throw", "longjmp", "seh"}));
#else
    EXPECT_EQ(names, (std::vector<std::string>{"throw", "longjmp"}));
    EXPECT_THROW(standin::setExitMode(ExitMode::SehUnwind), std::invalid_argument);
#endif
}

}  // namespace
}  // namespace velmora::test

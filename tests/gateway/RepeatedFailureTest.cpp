// Failing calls with frame-sized inputs, repeated, in whatever exit mode the
// program's stand-in host has (tests/hosts/ExitModeEnvironment.cpp): a host
// that leaves the error call without running the module's destructors
// (longjmp, SEH) must find nothing of the module's alive, so the module's live
// allocations stay at zero call after call, the host keeps no array of the
// call, and a normal call afterwards gives the bits it gave before.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "hosts/ModuleEntry.h"
#include "standin/StandinHost.h"
#include "support/ArrayNewProbe.h"
#include "support/BitCompare.h"

namespace velmora::test {
namespace {

using standin::ArrayPtr;
using standin::ClassId;

// Calls the module's entry point once with good frame-sized inputs and keeps the result, then
// drives three kinds of failing call through it, fifty times each. Every failing call must end in
// a host error with the row's message, and the module's live blocks and the host's array count are
// compared after each one, so a leak shows at the call that caused it. The input arrays are
// created once and shared by all rows, before any creation limit is set. The good call is then
// repeated and compared bit for bit.
constexpr int kRepeats = 50;
const std::vector<std::int32_t> kFrame = {1080, 1920, 3};

// The period must be positive, as it is the divisor of the remainder. With scale 0.0625, period 13
// and offset -0.375 the values run from -0.375 to 0.375 and start over.
std::vector<double> pattern(std::size_t count, double scale, int period, double offset) {
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = offset + scale * static_cast<double>(i % period);
    return values;
}

ArrayPtr doubles(const std::vector<std::int32_t>& dims, double scale, int period, double offset) {
    std::size_t count = 1;
    for (std::int32_t size : dims) count *= static_cast<std::size_t>(size);
    return standin::createArray(ClassId::Double, dims, pattern(count, scale, period, offset));
}

// The destructor lifts the limit entirely rather than restoring an earlier one, so two of these
// must not be nested. It also runs when a failed ASSERT returns from the test.
class ScopedCreationLimit {
public:
    explicit ScopedCreationLimit(std::size_t bytes) { standin::setArrayCreationLimit(bytes); }
    ~ScopedCreationLimit() { standin::setArrayCreationLimit(std::numeric_limits<std::size_t>::max()); }
};

// Gives an empty vector when the call fails or returns a null output, so callers must check for
// that before using the size.
std::vector<double> normalCall(const std::vector<const mxArray*>& inputs) {
    standin::CallResult result = standin::callEntry(moduleEntry(), 1, inputs);
    EXPECT_EQ(result.end, standin::CallEnd::Returned) << result.message;
    if (result.end != standin::CallEnd::Returned || result.outputs.at(0) == nullptr) return {};
    return standin::elementsOf<double>(result.outputs[0].get());
}

TEST(RepeatedFailures, FrameSizedFailingCallsLeaveNothingBehind) {
    const ArrayPtr a = doubles(kFrame, 0.5, 251, -3.0);
    const ArrayPtr b = doubles(kFrame, 1.0 / 3.0, 256, 0.0);
    const ArrayPtr u = doubles(kFrame, 0.0625, 13, -0.375);
    const ArrayPtr v = doubles(kFrame, 0.125, 7, -0.5);
    const ArrayPtr logicalU = standin::createArray(ClassId::Logical, kFrame);
    const ArrayPtr shortV = doubles({kFrame[0] - 1, kFrame[1], kFrame[2]}, 0.125, 7, -0.5);
    const std::vector<const mxArray*> good = {a.get(), b.get(), u.get(), v.get()};
    const std::vector<double> before = normalCall(good);
    ASSERT_FALSE(before.empty());
    // For a result of 1080 x 1920 x 3 doubles this is 49,766,400 bytes; the last row allows one
    // byte less, so just the full-sized result is refused.
    const std::size_t frameBytes = before.size() * sizeof(double);

    struct Row {
        const char* name;
        std::vector<const mxArray*> inputs;
        std::size_t creationLimit;  // of the host's array creation
        std::string message;
    };
    const Row table[] = {
        {"U of a refused class", {a.get(), b.get(), logicalU.get(), v.get()}, std::numeric_limits<std::size_t>::max(),
         "Unknown type of the image!"},
        {"V one row short", {a.get(), b.get(), u.get(), shortV.get()}, std::numeric_limits<std::size_t>::max(),
         "Image size does not match!"},
        {"the host cannot create the result", good, frameBytes - 1, standin::kArrayCreationFailed},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(std::string(row.name) + ", exit mode " + standin::exitModeName(standin::exitMode()));
        // Lives for one row, so the limit is gone before the closing good call.
        const ScopedCreationLimit limit(row.creationLimit);
        const std::size_t liveArrays = standin::liveArrayCount();
        const ArrayNewWatch watch;
        for (int call = 1; call <= kRepeats; ++call) {
            const standin::CallResult result = standin::callEntry(moduleEntry(), 1, row.inputs);
            ASSERT_EQ(result.end, standin::CallEnd::HostError) << "call " << call << ": " << result.message;
            ASSERT_EQ(result.message, row.message) << "call " << call;
            ASSERT_EQ(watch.liveBlocks(), 0) << "the module's live allocations after failing call " << call;
            // The call's result is still in scope here, so an output array it held would be
            // counted as well.
            ASSERT_EQ(standin::liveArrayCount(), liveArrays) << "host arrays after failing call " << call;
        }
    }
    EXPECT_TRUE(bitsEqual(before, normalCall(good))) << "a normal call after the failing ones";
}

}  // namespace
}  // namespace velmora::test

// VelmoraGradient's MEX entry end to end through the stand-in host, in every
// exit mode: its refusals in Velmora's order with its own output rule, no
// output set and nothing acquired before them; one to three outputs, W
// bit for bit the C++ warp's and Wx, Wy the warpFrame overload's, the unused
// derivative discarded by the host; no buffer or host array left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HostArrays.h"
#include "bridge/HostApi.h"
#include "support/ArrayNewProbe.h"
#include "support/BitCompare.h"
#include "warp/FlowWarp.h"

namespace velmora::test {
namespace {

struct Outcome {
    standin::CallEnd end;
    std::string message;
    std::vector<ArrayPtr> outputs;
    std::size_t allocations, discarded;
};

Outcome callGradient(int outputCount, const std::vector<ArrayPtr>& inputs) {
    std::vector<const mxArray*> handles;
    for (const ArrayPtr& input : inputs) handles.push_back(input.get());
    // Counted once the caller's inputs exist, so they stand in both counts and cancel out; only
    // arrays made by the call itself can shift the balance.
    const std::size_t liveBefore = standin::liveArrayCount();
    ArrayNewWatch watch;
    standin::CallResult result = standin::callEntry(&mexFunction, outputCount, handles);
    // Non-fatal checks, so the outcome still reaches the caller and its own checks run too.
    EXPECT_EQ(watch.liveBlocks(), 0) << "the module's buffers left behind";
    Outcome outcome{result.end, result.message, std::move(result.outputs), watch.allocations(),
                    result.discardedArrays};
    std::size_t returned = 0;
    // Null outputs own no array and add nothing. After a refusal the sum is 0, so the live count
    // must be back at its starting value.
    for (const ArrayPtr& output : outcome.outputs) returned += output != nullptr;
    EXPECT_EQ(standin::liveArrayCount(), liveBefore + returned) << "host arrays left behind";
    return outcome;
}

ArrayPtr zeros(std::vector<std::int32_t> dims, ClassId classId = ClassId::Double) {
    return standin::createArray(classId, dims);
}

// Two rows carry two faults at once and so pin the order: five inputs with four outputs must
// report the inputs, and four outputs with a logical A must report the outputs.
TEST(GradientGateway, FailuresInTheirOrder) {
    const std::string fourInputs = "Only four input arguments are allowed!";
    const std::string outputs = "Only one to three output arguments are allowed!";
    const auto ok = [] { return zeros({2, 3}); };
    const auto logical = [] { return standin::createShapeOnly(ClassId::Logical, {2, 3}); };
    const auto sparse = [] { return standin::createSparse(2, 3, {1.0}); };
    struct Row {
        const char* name;
        int outputs;
        std::vector<std::function<ArrayPtr()>> inputs;
        std::string message;
    };
    // The 65536 x 65536 row has 2^32 elements, one more than an unsigned 32-bit count can hold.
    const Row table[] = {
        {"three inputs", 1, {ok, ok, ok}, fourInputs},
        {"five inputs, four outputs", 4, {ok, ok, ok, ok, ok}, fourInputs},
        {"no output", 0, {ok, ok, ok, ok}, outputs},
        {"four outputs, logical A", 4, {logical, ok, ok, ok}, outputs},
        {"three outputs, A logical", 3, {logical, ok, ok, ok}, "Unknown type of the image!"},
        {"two outputs, B sparse", 2, {ok, sparse, ok, ok}, "Sparse arrays are not supported!"},
        {"three outputs, V 4-D", 3, {ok, ok, ok, [] { return standin::createShapeOnly(ClassId::Double, {2, 3, 1, 2}); }},
         "The image doesn't have the appropriate dimension!"},
        {"three outputs, U too large", 3, {ok, ok, [] { return standin::createShapeOnly(ClassId::UInt8, {65536, 65536}); }, ok},
         "The image is too large!"},
        {"three outputs, U transposed", 3, {ok, ok, [] { return zeros({3, 2}); }, ok}, "Image size does not match!"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        std::vector<ArrayPtr> inputs;
        // Arrays are built afresh for each row, inside the loop, so they are released before the
        // next row starts.
        for (const auto& make : row.inputs) inputs.push_back(make());
        const Outcome outcome = callGradient(row.outputs, inputs);
        EXPECT_EQ(outcome.end, standin::CallEnd::HostError);
        EXPECT_EQ(outcome.message, row.message);
        for (const ArrayPtr& output : outcome.outputs) EXPECT_EQ(output, nullptr);
        EXPECT_EQ(outcome.allocations, 0u);
    }
}

// Column-major host data from a record and back.
std::vector<double> columnMajor(const Image<double>& image) {
    // Records interleave channels within a row, while the host runs down columns, then across,
    // then by page. With W = 9, H = 7, C = 3, the sample at x = 2, y = 1, c = 1 moves from record
    // index 34 to host index 78. The 64-bit counters keep the index products in 64 bits.
    std::vector<double> out(static_cast<std::size_t>(image.elementCount));
    for (std::int64_t c = 0; c < image.channels; ++c)
        for (std::int64_t x = 0; x < image.width; ++x)
            for (std::int64_t y = 0; y < image.height; ++y)
                out[static_cast<std::size_t>(y + x * image.height + c * image.width * image.height)] =
                    image.samples[(y * image.width + x) * image.channels + c];
    return out;
}

TEST(GradientGateway, OneToThreeOutputsWithTheWarpsBits) {
    // Three different extents, so swapped axes cannot pass unnoticed.
    const std::int32_t H = 7, W = 9, C = 3;
    Image<double> a, b, u, v;
    for (Image<double>* image : {&a, &b, &u, &v}) image->setShape(W, H, C);
    for (std::int32_t e = 0; e < a.elementCount; ++e) {
        a.samples[e] = 0.1 * (e % 7);
        b.samples[e] = 0.5 + 0.4 * ((e * 37) % 11) / 11.0;
        // U runs from -2 to 2 in quarter steps and V from -1.9 to 1.7 in fifths, giving fractional
        // shifts in both directions; element 1 gets U = 1.25 and V = -0.5.
        u.samples[e] = ((e * 13) % 17) / 4.0 - 2.0;
        v.samples[e] = ((e * 7) % 19) / 5.0 - 1.9;
    }
    Image<double> w, wx, wy;
    b.warpFrame(a, w, wx, wy, u, v);
    const std::vector<double> expected[3] = {columnMajor(w), columnMajor(wx), columnMajor(wy)};
    std::vector<ArrayPtr> inputs;
    for (const Image<double>* image : {&a, &b, &u, &v}) {
        // Host dimensions put rows first, H before W, the reverse of setShape.
        inputs.push_back(standin::createArray(ClassId::Double, {H, W, C}));
        const std::vector<double> data = columnMajor(*image);
        std::copy(data.begin(), data.end(), static_cast<double*>(mxGetData(inputs.back().get())));
    }
    // The same inputs and references serve all three rounds, so a call that altered an input could
    // show up in a later comparison.
    for (int outputs = 1; outputs <= 3; ++outputs) {
        SCOPED_TRACE(std::to_string(outputs) + " outputs");
        const Outcome outcome = callGradient(outputs, inputs);
        // Fatal, because the outputs are indexed below and a failed call has none to compare.
        ASSERT_EQ(outcome.end, standin::CallEnd::Returned) << outcome.message;
        // Only a request for two outputs leaves a surplus array: Wy is made along with Wx but not
        // asked for. One output expects no derivative arrays at all, and three hand everything
        // back.
        EXPECT_EQ(outcome.discarded, outputs == 2 ? 1u : 0u);
        for (int i = 0; i < outputs; ++i) {
            ASSERT_NE(outcome.outputs[i], nullptr);
            EXPECT_EQ(standin::dimensionsOf(outcome.outputs[i].get()), (std::vector<std::int32_t>{H, W, C}));
            EXPECT_TRUE(bitsEqual(expected[i], standin::elementsOf<double>(outcome.outputs[i].get())))
                << "output " << i + 1;
        }
    }
}

}  // namespace
}  // namespace velmora::test

// Velmora.oct in an Octave interpreter embedded in this program, under the
// array allocation watch (support/ArrayNewProbe.h; the program exports its
// operator new[], so Octave and the module's C++ code allocate through it;
// the warp's own buffers come from the module's C heap calls, which the
// watch does not see):
//   - a refused call asks for no buffer: no array request above a few
//     hundred bytes (Octave's own are small: dimension vectors);
//   - whichever array request of a call is refused (std::bad_alloc through
//     the call, or "Out of memory!" should it be the module's), the call
//     ends having released everything it acquired, the result's buffer
//     included;
//   - the call works again afterwards, with the same bits.
// The result's buffer comes from Octave's allocator (operator new, which the
// watch does not see): the heap in use before and after a failed call shows
// that it went too.
#include <malloc.h>
#include <octave/oct.h>
#include <octave/interpreter.h>
#include <octave/parse.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "support/ArrayNewProbe.h"

namespace velmora::test {
namespace {

octave::interpreter* startInterpreter() {
    static octave::interpreter* interpreter = [] {
        auto* started = new octave::interpreter;
        started->initialize_history(false);
        started->initialize_load_path(false);
        started->initialize();
        started->execute();
        octave::feval("addpath", ovl(std::string(VELMORA_OCTAVE_DIR)));
        return started;
    }();
    return interpreter;
}

struct Outcome {
    std::string message;  // empty when the call succeeded
    octave_value result;
};

Outcome callVelmora(const octave_value_list& inputs, int outputs = 1) {
    octave::interpreter* interpreter = startInterpreter();
    try {
        octave_value_list results = octave::feval("Velmora", inputs, outputs);
        return {std::string(), results.length() > 0 ? results(0) : octave_value()};
    } catch (const octave::execution_exception& failure) {
        interpreter->recover_from_exception();
        return {failure.message(), octave_value()};
    } catch (const std::bad_alloc&) {
        interpreter->recover_from_exception();
        return {"std::bad_alloc", octave_value()};
    }
}

std::size_t heapInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// A frame of rows x columns x 3 doubles and a flow that moves it a little.
octave_value_list frames(octave_idx_type rows, octave_idx_type columns) {
    NDArray a(dim_vector(rows, columns, 3));
    NDArray u(dim_vector(rows, columns, 3));
    for (octave_idx_type i = 0; i < a.numel(); ++i) {
        a(i) = static_cast<double>(i % 251) / 7.0;
        u(i) = 0.3 + static_cast<double>(i % 5) / 10.0;
    }
    return ovl(a, a, u, u);
}

TEST(OctaveFunction, RefusedCallsAskForNoBuffer) {
    const octave_value_list good = frames(6, 5);
    const octave_value a = good(0), b = good(1), u = good(2), v = good(3);
    const NDArray transposed(dim_vector(5, 6, 3), 0.0);
    const NDArray fourDimensions(dim_vector(6, 5, 3, 2), 0.0);
    const NDArray tooLarge(dim_vector(0, octave_idx_type{1} << 31));
    struct Row {
        const char* name;
        octave_value_list inputs;
        int outputs;
        const char* message;
    } rows[] = {
        {"three inputs", ovl(a, b, u), 1, "Velmora: Only four input arguments are allowed!"},
        {"no output", good, 0, "Velmora: Only one output arguments are allowed!"},
        {"sparse B", ovl(a, SparseMatrix(6, 5), u, v), 1, "Velmora: Sparse arrays are not supported!"},
        {"logical V", ovl(a, b, u, octave_value(true)), 1, "Velmora: Unknown type of the image!"},
        {"4-D U", ovl(a, b, fourDimensions, v), 1,
         "Velmora: The image doesn't have the appropriate dimension!"},
        {"0 x 2^31 V", ovl(a, b, u, tooLarge), 1, "Velmora: The image is too large!"},
        {"U transposed", ovl(a, b, transposed, v), 1, "Velmora: Image size does not match!"},
    };
    startInterpreter();
    for (const Row& row : rows) {
        ArrayNewWatch watch(ArrayNewWatch::Limits::allowingAtMost(512));
        const Outcome outcome = callVelmora(row.inputs, row.outputs);
        EXPECT_EQ(outcome.message, row.message) << row.name;
        EXPECT_EQ(watch.refusals(), 0u) << row.name;
    }
}

TEST(OctaveFunction, WhicheverRequestIsRefusedNothingIsKept) {
    // 64 x 48 x 3 doubles: a result of 72 KiB.
    const octave_value_list inputs = frames(64, 48);
    const Outcome reference = callVelmora(inputs);
    ASSERT_EQ(reference.message, "");
    std::size_t requests = 0;
    {
        ArrayNewWatch watch;
        ASSERT_EQ(callVelmora(inputs).message, "");
        requests = watch.allocations();
    }
    ASSERT_GT(requests, 0u);
    for (std::size_t refused = 1; refused <= requests; ++refused) {
        const std::size_t before = heapInUse();
        std::string message;
        std::ptrdiff_t live = 0;
        {
            ArrayNewWatch watch(ArrayNewWatch::Limits::failingAt(refused));
            message = callVelmora(inputs).message;
            live = watch.liveBlocks();
        }
        EXPECT_TRUE(message == "Velmora: Out of memory!" || message == "std::bad_alloc")
            << "request " << refused << " refused: " << message;
        EXPECT_LE(live, 0) << "request " << refused << " refused";
        // Octave keeps a little of each error (its message); the result's
        // buffer alone is 72 KiB.
        EXPECT_LT(heapInUse(), before + 16 * 1024) << "request " << refused << " refused";
    }
    // And the module works again, with the same bits.
    const Outcome again = callVelmora(inputs);
    ASSERT_EQ(again.message, "");
    const NDArray first = reference.result.array_value();
    const NDArray second = again.result.array_value();
    ASSERT_EQ(first.numel(), second.numel());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.numel() * sizeof(double)), 0);
}

}  // namespace
}  // namespace velmora::test

// Every public entry of the warp given records or views that do not fit:
// std::invalid_argument from the record functions and runWarpChecked, an
// InvalidJob status from runWarp -- naming the entry and the argument -- and
// the result untouched. Run under AddressSanitizer by the sanitizer stage,
// so a refusal that came after a bad read or write would show there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "warp/FlowWarp.h"
#include "warp/driver/WarpDriver.h"
#include "warp/paths/WarpPaths.h"

namespace velmora::test {
namespace {

// What result and gradient buffers hold before a call. It differs from the 0.5 and 0.25 the inputs
// are filled with, and is exact in binary, so the checks can compare with == and still see one
// overwritten element.
constexpr double kUntouched = 7.25;

// The fill loop relies on setShape having set elementCount, so a zero width such as record(0, 48,
// 3) fills nothing.
Image<double> record(std::int32_t width, std::int32_t height, std::int32_t channels,
                     double value = 0.5) {
    Image<double> image;
    image.setShape(width, height, channels);
    for (std::int32_t i = 0; i < image.elementCount; ++i) image.samples[i] = value;
    return image;
}

// Makes `image` claim a shape but hold no samples (its fields set by hand;
// such a record cannot be copied, so it is spoilt in place).
void makeHollow(Image<double>& image, std::int32_t width, std::int32_t height, std::int32_t channels) {
    // Released before the fields are set, so nothing the release does to them can undo the claimed
    // shape.
    image.releaseAll();
    image.width = width;
    image.height = height;
    image.channels = channels;
    // As a record's 32-bit counts would hold them, wrapped when too large.
    image.pixelCount = static_cast<std::int32_t>(static_cast<std::int64_t>(width) * height);
    // Built from the wrapped pixelCount, as the wrap carries over: 65536 x 65536 is 2^32, whose
    // low 32 bits are 0, so both counts come out 0 and look like an empty image's. Only width and
    // height still show the real size. The products are taken in 64 bits because a 32-bit signed
    // overflow would be undefined.
    image.elementCount = static_cast<std::int32_t>(static_cast<std::int64_t>(image.pixelCount) * channels);
}

// A 64x48x3 frame with one-channel flows, its derivative images, and
// result and gradient records of the right shape holding kUntouched; `out`
// names the records the call writes (a case may point one at an input).
struct Records {
    Image<double> frame = record(64, 48, 3);
    Image<double> fallback = record(64, 48, 3);
    Image<double> u = record(64, 48, 1);
    Image<double> v = record(64, 48, 1);
    Image<double> dx = record(64, 48, 3);
    Image<double> dy = record(64, 48, 3);
    Image<double> dxy = record(64, 48, 3);
    Image<double> result = record(64, 48, 3, kUntouched);
    Image<double> gradientX = record(64, 48, 3, kUntouched);
    Image<double> gradientY = record(64, 48, 3, kUntouched);
    // These point into this very object, so a copied Records would still write to the original's
    // images. Build a new one in place and pass it by reference.
    Image<double>* out[3] = {&result, &gradientX, &gradientY};
};

// Which calls a case applies to: every one, or those that take the
// derivative images or the gradient records.
enum class Takes { Any, Derivatives, Gradients };

// One way to spoil a fitting Records, with the argument the refusal has to blame for it.
struct RecordCase {
    const char* name;
    std::function<void(Records&)> spoil;
    const char* argument;  // named first in the message, after the function
    Takes takes = Takes::Any;
};

// Where a case leaves several arguments in disagreement, the expected name also fixes which check
// comes first. The 65536x65536 frame no longer matches the 64x48 fallback and flows, yet the frame
// must be named. In the empty-frame case the fallback is emptied too, so that u is the first that
// does not fit. Taking 3 from the count 9216 leaves 9213, one pixel short of what the shape says.
const std::vector<RecordCase> kRecordCases = {
    {"a fallback one column narrower", [](Records& r) { r.fallback = record(63, 48, 3); }, "fallback"},
    {"a fallback one row shorter", [](Records& r) { r.fallback = record(64, 47, 3); }, "fallback"},
    {"a fallback of one channel", [](Records& r) { r.fallback = record(64, 48, 1); }, "fallback"},
    {"an 8x8x1 u", [](Records& r) { r.u = record(8, 8, 1); }, "u"},
    {"a transposed u", [](Records& r) { r.u = record(48, 64, 1); }, "u"},
    {"a u of two channels", [](Records& r) { r.u = record(64, 48, 2); }, "u"},
    {"an 8x8x1 v", [](Records& r) { r.v = record(8, 8, 1); }, "v"},
    {"an empty frame and a full u", [](Records& r) { r.frame = record(0, 48, 3); r.fallback = record(0, 48, 3); },
     "u"},
    {"a frame whose count disagrees", [](Records& r) { r.frame.elementCount -= 3; }, "frame"},
    {"a u without samples", [](Records& r) { makeHollow(r.u, 64, 48, 1); }, "u"},
    {"a v of negative width", [](Records& r) { makeHollow(r.v, -64, 48, 1); }, "v"},
    {"a frame of more than 2^31 - 1 elements", [](Records& r) { makeHollow(r.frame, 65536, 65536, 1); },
     "frame"},
    {"the fallback's record as the result", [](Records& r) { r.out[0] = &r.fallback; }, "result"},
    {"u's record as the result", [](Records& r) { r.out[0] = &r.u; }, "result"},
    {"a dx one column narrower", [](Records& r) { r.dx = record(63, 48, 3); }, "dx", Takes::Derivatives},
    {"a dy of one channel", [](Records& r) { r.dy = record(64, 48, 1); }, "dy", Takes::Derivatives},
    {"a dxy without samples", [](Records& r) { makeHollow(r.dxy, 64, 48, 3); }, "dxy", Takes::Derivatives},
    {"v's record as gradientX", [](Records& r) { r.out[1] = &r.v; }, "gradientX", Takes::Gradients},
    {"the result's record as gradientY", [](Records& r) { r.out[2] = &r.result; }, "gradientY",
     Takes::Gradients},
};

// `function` is the name the message must begin with; `takes` selects the cases that make sense
// for the call.
struct NamedEntry {
    const char* function;
    Takes takes;
    std::function<void(Records&)> call;
};

// Each function appears as a member of the frame and as a free function with options, and both
// forms must report the same name. The outputs are read through `out` at call time, so a case that
// redirects a pointer takes effect here.
const std::vector<NamedEntry> kRecordEntries = {
    {"warpFrame", Takes::Any, [](Records& r) { r.frame.warpFrame(r.fallback, *r.out[0], r.u, r.v); }},
    {"warpFrame", Takes::Any,
     [](Records& r) { warpFrame(r.frame, r.fallback, *r.out[0], r.u, r.v, WarpOptions{nullptr, 4}); }},
    {"sampleWarp", Takes::Derivatives,
     [](Records& r) { r.frame.sampleWarp(r.fallback, *r.out[0], r.dx, r.dy, r.dxy, r.u, r.v); }},
    {"sampleWarp", Takes::Derivatives,
     [](Records& r) {
         sampleWarp(r.frame, r.fallback, *r.out[0], r.dx, r.dy, r.dxy, r.u, r.v, WarpOptions{nullptr, 4});
     }},
    {"warpFrame", Takes::Gradients,
     [](Records& r) { r.frame.warpFrame(r.fallback, *r.out[0], *r.out[1], *r.out[2], r.u, r.v); }},
    {"warpFrame", Takes::Gradients,
     [](Records& r) {
         warpFrame(r.frame, r.fallback, *r.out[0], *r.out[1], *r.out[2], r.u, r.v, WarpOptions{nullptr, 4});
     }},
};

// Compares bits, so a NaN matches itself and -0 differs from 0. Shapes are compared first because
// the byte count comes from `a` alone; with no samples in `a`, the shape decides.
bool sameSamples(const Image<double>& a, const Image<double>& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) return false;
    if (a.elementCount <= 0 || a.samples == nullptr) return true;
    return std::memcmp(a.samples, b.samples, static_cast<std::size_t>(a.elementCount) * sizeof(double)) == 0;
}

TEST(ShapeRefusal, RecordFunctionsThrowNamingTheArgumentAndLeaveTheResult) {
    for (const NamedEntry& entry : kRecordEntries) {
        for (const RecordCase& c : kRecordCases) {
            // A Derivatives case runs with the two sampleWarp entries, a Gradients case with the
            // two warpFrame entries that take gradient records, and an Any case with all six.
            if (c.takes != Takes::Any && c.takes != entry.takes) continue;
            SCOPED_TRACE(std::string(entry.function) + " with " + c.name);
            // Fresh for each pair, since a case leaves its records and pointers spoilt.
            Records r;
            c.spoil(r);
            // Taken after the spoiling, so an output that points at an input is compared with that
            // input's content. No case points an output at a hollow record, which could not be
            // copied.
            const Image<double> before[3] = {*r.out[0], *r.out[1], *r.out[2]};
            std::string message;
            try {
                entry.call(r);
                // Does not leave the test, so the outputs are still compared and the remaining
                // pairs still run.
                ADD_FAILURE() << "no exception";
            } catch (const std::invalid_argument& refusal) {
                message = refusal.what();
            }
            // The trailing space ends the argument's name: without it, the lead for "dx" would
            // also accept a message about "dxy".
            const std::string lead = std::string(entry.function) + ": " + c.argument + " ";
            EXPECT_EQ(message.compare(0, lead.size(), lead), 0) << message;
            for (int k = 0; k < 3; ++k) EXPECT_TRUE(sameSamples(*r.out[k], before[k])) << "output " << k;
        }
    }
}

TEST(ShapeRefusal, MessageSaysWhatItGotAndWhatFits) {
    Records r;
    r.u = record(8, 8, 1);
    try {
        r.frame.warpFrame(r.fallback, r.result, r.u, r.v);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& refusal) {
        // The table checks only the start of a message; this pins the whole wording, with the
        // shape given, the frame's shape and both channel counts a flow may have.
        EXPECT_STREQ(refusal.what(),
                     "warpFrame: u is 8x8x1 (width x height x channels); it needs the frame's 64x48 with 1 or "
                     "3 channels");
    }
}

// A result record of another shape is reshaped, and flows of one channel or
// of the frame's channels are taken.
TEST(ShapeRefusal, RecordsThatFitAreWarped) {
    for (std::int32_t flowChannels : {1, 3}) {
        Records r;
        r.u = record(64, 48, flowChannels, 0.0);
        r.v = record(64, 48, flowChannels, 0.0);
        // Wrong in width, height and channels, and filled with another value, so the checks below
        // pass only if it was reshaped and filled.
        Image<double> result = record(5, 5, 1, kUntouched);
        r.frame.warpFrame(r.fallback, result, r.u, r.v);
        ASSERT_EQ(result.width, 64);
        ASSERT_EQ(result.height, 48);
        ASSERT_EQ(result.channels, 3);
        // With zero flow each pixel is taken from its own place in a constant frame, so 0.5 must
        // come back exactly.
        for (std::int32_t i = 0; i < result.elementCount; ++i) ASSERT_EQ(result.samples[i], 0.5) << i;
    }
}

// ---------------------------------------------------------------------------
// Views: runWarp's status and runWarpChecked.

struct ViewJob {
    // Width, height and channels all differ, so exchanging two of them does not go unnoticed. Each
    // full buffer has 6 * 4 * 3 = 72 elements.
    static constexpr std::int32_t W = 6, H = 4, C = 3;
    std::vector<double> frame = std::vector<double>(W * H * C, 0.5);
    std::vector<std::uint8_t> frameBytes = std::vector<std::uint8_t>(W * H * C, 100);
    std::vector<double> flow = std::vector<double>(W * H, 0.25);
    std::vector<double> derivatives = std::vector<double>(W * H * C, 0.0);
    std::vector<double> result = std::vector<double>(W * H * C, kUntouched);
    WarpJob job;
    WarpOptions options;

    // The views point into this object's vectors, so a copy would still refer to the original's
    // buffers. Frame and fallback share one buffer, as do u and v; the derivative pointers are
    // left for the cases to set.
    ViewJob() {
        job.frame = interleavedView(frame.data(), W, H, C);
        job.fallback = interleavedView(frame.data(), W, H, C);
        job.u = interleavedView(flow.data(), W, H, 1);
        job.v = interleavedView(flow.data(), W, H, 1);
        job.result = interleavedResult(result.data(), W, C);
    }
};

// Returns nullptr when all paths in the table run here; the caller then has to skip its case.
const WarpPath* pathThatCannotRunHere() {
    for (std::size_t i = 0; i < kWarpPathCount; ++i) {
        if (!kWarpPaths[i].runsHere()) return &kWarpPaths[i];
    }
    return nullptr;
}

struct ViewCase {
    const char* name;
    std::function<void(ViewJob&)> spoil;
    const char* argument;
};

// As in the record table, the argument is the one to be blamed first: with dx given alone it is
// dy, the first one missing, and not dx.
const std::vector<ViewCase> kViewCases = {
    {"a u one column narrower", [](ViewJob& j) { j.job.u.width -= 1; }, "u"},
    {"a v of two channels", [](ViewJob& j) { j.job.v.channels = 2; }, "v"},
    {"a fallback of one channel", [](ViewJob& j) { j.job.fallback.channels = 1; }, "fallback"},
    {"a frame of negative height", [](ViewJob& j) { j.job.frame.height = -4; }, "frame"},
    {"a frame of more than 2^31 - 1 elements",
     [](ViewJob& j) {
         // All four views grow together, so their widths and heights still agree and the size
         // alone is at fault. The buffers keep their few elements, so any access by the claimed
         // shape would soon leave them.
         for (SampleView* view : {&j.job.frame, &j.job.fallback, &j.job.u, &j.job.v}) {
             view->width = 65536;
             view->height = 65536;
         }
     },
     "frame"},
    {"a u without data", [](ViewJob& j) { j.job.u.data = nullptr; }, "u"},
    {"a frame of an unknown class", [](ViewJob& j) { j.job.frame.elementClass = static_cast<ElementClass>(42); },
     "frame"},
    {"a result without data", [](ViewJob& j) { j.job.result.data = nullptr; }, "result"},
    {"a result of neither layout", [](ViewJob& j) { j.job.result = ResultView{j.result.data(), 5, 7, 2}; },
     "result"},
    {"dx given alone", [](ViewJob& j) { j.job.dx = j.derivatives.data(); }, "dy"},
    {"derivatives given for a uint8 frame",
     [](ViewJob& j) {
         j.job.frame = interleavedView(j.frameBytes.data(), ElementClass::UInt8, true, ViewJob::W, ViewJob::H,
                                       ViewJob::C, ViewJob::W * ViewJob::C);
         // All three are set, since a missing one would be refused under its own name before this
         // case's point was reached.
         j.job.dx = j.job.dy = j.job.dxy = j.derivatives.data();
     },
     "frame"},
    {"derivatives given for a column-major result of an interleaved frame",
     [](ViewJob& j) {
         j.job.result = columnMajorResult(j.result.data(), ViewJob::H, ViewJob::W);
         j.job.dx = j.job.dy = j.job.dxy = j.derivatives.data();
     },
     "frame"},
    {"a path this CPU cannot run",
     [](ViewJob& j) { j.options.path = pathThatCannotRunHere(); }, "options.path"},
};

TEST(ShapeRefusal, RunWarpReportsTheArgumentAndTheCheckedFormThrows) {
    for (const ViewCase& c : kViewCases) {
        SCOPED_TRACE(c.name);
        ViewJob j;
        c.spoil(j);
        // A null path here means the case had nothing to spoil, and the job would be accepted.
        if (std::string(c.argument) == "options.path" && j.options.path == nullptr) {
            continue;  // every path of this build runs here
        }
        const WarpStatus status = runWarp(j.job, j.options);
        EXPECT_EQ(status.outcome, WarpOutcome::InvalidJob);
        EXPECT_STREQ(status.argument, c.argument) << status.reason;
        const std::string lead = std::string(c.argument) + " ";
        EXPECT_EQ(std::string(status.reason).compare(0, lead.size(), lead), 0) << status.reason;
        try {
            runWarpChecked(j.job, j.options);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& refusal) {
            // The exception carries the status's reason unchanged behind "runWarp: ", although the
            // function called is runWarpChecked.
            EXPECT_EQ(std::string(refusal.what()), std::string("runWarp: ") + status.reason);
        }
        // Checked after both calls, so it covers the two forms. It reads the vector itself, which
        // also works for the case that set the view's data to null.
        for (double value : j.result) ASSERT_EQ(value, kUntouched);
    }
}

TEST(ShapeRefusal, RunWarpFinishesAJobThatFits) {
    ViewJob j;
    j.options.threads = 1000;  // more than any CPU count: capped, not refused
    const WarpStatus status = runWarp(j.job, j.options);
    EXPECT_TRUE(status.ok()) << status.reason;
    // A finished job has an empty reason, not a null one: EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(status.reason, "");
    EXPECT_NO_THROW(runWarpChecked(j.job, j.options));
}

}  // namespace
}  // namespace velmora::test

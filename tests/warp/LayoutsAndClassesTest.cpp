// runWarp on views of either layout -- planar column-major (a host's array)
// and interleaved rows (a record, a cv::Mat, a C-order NumPy array; also
// with rows padded past their pixels, as a cv::Mat's step may be) -- and of
// every class of B, A, U and V, on every path this CPU runs and several
// thread counts, against one reference: the scalar path on one thread, from
// planar views of the same values converted to doubles by the test itself.
// Every result bit must match (any NaN matches any NaN), and so must the
// mask of where A was taken. Frame sizes are no multiple of anything.
//
// Then what a call holds: on one thread, the buffers each layout and class
// acquires, none of them near the frame's size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "WarpBitCompare.h"
#include "WarpImplementations.h"
#include "support/ArrayNewProbe.h"
#include "warp/driver/WarpDriver.h"
#include "warp/paths/WarpPaths.h"
#include "support/WarpStatusCheck.h"

namespace velmora::test {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Shape {
    std::int32_t width, height, channels;
};

enum class Layout { Planar, Interleaved, PaddedRows };

const char* nameOf(Layout layout) {
    switch (layout) {
        case Layout::Planar: return "planar";
        case Layout::Interleaved: return "interleaved";
        case Layout::PaddedRows: return "interleaved, padded rows";
    }
    return "";
}

const char* nameOf(ElementClass c) {
    switch (c) {
        case ElementClass::Double: return "double";
        case ElementClass::Single: return "single";
        case ElementClass::Int8: return "int8";
        case ElementClass::UInt8: return "uint8";
        case ElementClass::Int16: return "int16";
        case ElementClass::UInt16: return "uint16";
        case ElementClass::Int32: return "int32";
        case ElementClass::UInt32: return "uint32";
    }
    return "";
}

constexpr ElementClass kClasses[] = {ElementClass::Double, ElementClass::Single, ElementClass::Int8,
                                     ElementClass::UInt8,  ElementClass::Int16,  ElementClass::UInt16,
                                     ElementClass::Int32,  ElementClass::UInt32};

// Element (x, y, c)'s place in a layout; padded rows leave 3 elements after
// each row's pixels.
struct Strides {
    std::int64_t column, row, channel, count;
};

Strides stridesOf(Layout layout, const Shape& s) {
    const std::int64_t W = s.width, H = s.height, C = s.channels;
    if (layout == Layout::Planar) return {H, 1, W * H, W * H * C};
    const std::int64_t row = W * C + (layout == Layout::PaddedRows ? 3 : 0);
    return {C, row, 1, row * H};
}

// One input: its values as the warp must read them (doubles, planar), and
// the same values stored in a class and a layout.
struct Input {
    std::vector<double> planar;  // x * H + y + c * W * H
    std::vector<unsigned char> bytes;
    ElementClass elementClass;
    Strides strides;

    SampleView view(const Shape& s) const {
        return SampleView{bytes.data(), elementClass, true, s.width, s.height, s.channels,
                          strides.column, strides.row, strides.channel};
    }
    SampleView planarView(const Shape& s) const {
        return columnMajorView(planar.data(), ElementClass::Double, true, s.height, s.width, s.channels);
    }
};

template <typename S>
double stored(double wanted, std::vector<unsigned char>& bytes, std::int64_t at) {
    S value;
    if constexpr (std::is_floating_point<S>::value) {
        value = static_cast<S>(wanted);
    } else {
        // Integers hold 255 times the value, within their range; NaN and
        // infinities become the range's ends.
        const double scaled = std::isnan(wanted) ? 0.0 : std::round(wanted * 255.0);
        const double low = static_cast<double>(std::numeric_limits<S>::lowest());
        const double high = static_cast<double>(std::numeric_limits<S>::max());
        value = static_cast<S>(scaled < low ? low : (scaled > high ? high : scaled));
    }
    std::memcpy(bytes.data() + at * sizeof(S), &value, sizeof(S));
    if constexpr (std::is_floating_point<S>::value) {
        return static_cast<double>(value);
    } else {
        return static_cast<double>(value) / 255.0;  // as the warp reads it: a true division
    }
}

Input makeInput(const Shape& s, Layout layout, ElementClass elementClass,
                const std::vector<double>& wanted) {
    Input input{std::vector<double>(wanted.size()), {}, elementClass, stridesOf(layout, s)};
    std::size_t size = 0;
    withElementType(elementClass, [&](auto tag) { size = sizeof(tag); });
    // Padding holds bytes the warp must not read into any result: 0xFF.
    input.bytes.assign(static_cast<std::size_t>(input.strides.count) * size, 0xFF);
    for (std::int64_t x = 0; x < s.width; ++x)
        for (std::int64_t y = 0; y < s.height; ++y)
            for (std::int64_t c = 0; c < s.channels; ++c) {
                const std::size_t p = static_cast<std::size_t>(x * s.height + y + c * s.width * s.height);
                const std::int64_t at = x * input.strides.column + y * input.strides.row + c * input.strides.channel;
                withElementType(elementClass, [&](auto tag) {
                    input.planar[p] = stored<decltype(tag)>(wanted[p], input.bytes, at);
                });
            }
    return input;
}

enum class Flow { Smooth, Wild, Special };

struct Values {
    std::vector<double> a, b, u, v;  // planar
};

Values makeValues(const Shape& s, Flow flow, std::mt19937_64& random) {
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height * s.channels;
    Values values{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n),
                  std::vector<double>(n)};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        values.a[i] = unit(random) * 0.9;
        values.b[i] = unit(random) * 0.9;
    }
    const double W = s.width, H = s.height;
    for (std::int64_t x = 0; x < s.width; ++x)
        for (std::int64_t y = 0; y < s.height; ++y) {
            const std::size_t p = static_cast<std::size_t>(x * s.height + y);
            double du = 1.8 * std::sin(0.3 * x + 0.2 * y) + 0.01 * (x - W / 2);
            double dv = 1.6 * std::cos(0.25 * x - 0.15 * y) + 0.01 * (y - H / 2);
            if (flow == Flow::Wild) {
                du = (unit(random) * 1.3 - 0.15) * W - x;
                dv = (unit(random) * 1.3 - 0.15) * H - y;
            } else if (flow == Flow::Special && unit(random) < 0.1) {
                const double specials[] = {kNaN, kInf, -kInf, 1e300, -0.0};
                (unit(random) < 0.5 ? du : dv) = specials[random() % 5];
            }
            for (std::int64_t c = 0; c < s.channels; ++c) {
                const std::size_t e = p + static_cast<std::size_t>(c * s.width * s.height);
                // Only channel 0 is the pixel's displacement.
                values.u[e] = c == 0 ? du : kNaN;
                values.v[e] = c == 0 ? dv : 1e300;
            }
        }
    return values;
}

// The result and the mask in a layout, read back in planar order.
struct Output {
    std::vector<double> result;
    std::vector<std::uint8_t> mask;
    Strides strides;

    Output(const Shape& s, Layout layout)
        : result(static_cast<std::size_t>(stridesOf(layout, s).count), -7.0),
          mask(static_cast<std::size_t>(s.width) * s.height, 0xAA),
          strides(stridesOf(layout, s)) {}
    ResultView view() { return ResultView{result.data(), strides.column, strides.row, strides.channel}; }
    MaskView maskView(const Shape& s, Layout layout) {
        return layout == Layout::Planar ? MaskView{mask.data(), s.height, 1} : MaskView{mask.data(), 1, s.width};
    }
    std::vector<double> planar(const Shape& s) const {
        std::vector<double> out(static_cast<std::size_t>(s.width) * s.height * s.channels);
        for (std::int64_t x = 0; x < s.width; ++x)
            for (std::int64_t y = 0; y < s.height; ++y)
                for (std::int64_t c = 0; c < s.channels; ++c)
                    out[static_cast<std::size_t>(x * s.height + y + c * s.width * s.height)] =
                        result[static_cast<std::size_t>(x * strides.column + y * strides.row + c * strides.channel)];
        return out;
    }
    std::vector<std::uint8_t> planarMask(const Shape& s, Layout layout) const {
        std::vector<std::uint8_t> out(mask.size());
        for (std::int64_t x = 0; x < s.width; ++x)
            for (std::int64_t y = 0; y < s.height; ++y)
                out[static_cast<std::size_t>(x * s.height + y)] =
                    mask[static_cast<std::size_t>(layout == Layout::Planar ? x * s.height + y : y * s.width + x)];
        return out;
    }
};

struct PathRun {
    const WarpPath* path;
    int threads;
};

// Every path that runs here and the emulated 8 lanes, so that the wide
// lanes' row kernels are checked on every machine.
std::vector<PathRun> pathRuns() {
    std::vector<PathRun> list;
    for (const WarpPath* path : runnablePaths()) {
        for (int threads : {1, 3, 7}) list.push_back({path, threads});
    }
    return list;
}

::testing::AssertionResult sameMask(const std::vector<std::uint8_t>& expected,
                                    const std::vector<std::uint8_t>& actual) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            return ::testing::AssertionFailure() << "mask element " << i << " (planar order) is "
                                                 << int{actual[i]} << ", expected " << int{expected[i]};
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(LayoutsAndClasses, EveryLayoutAndClassGivesTheScalarPlanarBits) {
    const Shape shapes[] = {{1, 1, 1}, {1, 9, 2}, {1, 301, 1}, {11, 1, 3}, {7, 5, 3}, {13, 9, 2},
                            {37, 29, 5}, {17, 140, 3}, {143, 23, 1}, {6, 301, 2},
                            // more channels than a vector of pixels' cells serves
                            {9, 7, 17}};
    std::mt19937_64 random(27);
    std::uint64_t round = 0;
    for (const Shape& s : shapes) {
        for (Flow flow : {Flow::Smooth, Flow::Wild, Flow::Special}) {
            const Values values = makeValues(s, flow, random);
            for (ElementClass bClass : kClasses) {
                ++round;
                // A, U and V take a class of their own, changing with the round.
                const ElementClass aClass = kClasses[(round * 3) % 8];
                const ElementClass flowClass = (round % 3 == 0) ? ElementClass::Int16
                                               : (round % 3 == 1) ? ElementClass::Single
                                                                  : ElementClass::Double;
                std::ostringstream label;
                label << s.width << "x" << s.height << "x" << s.channels << ", flow " << static_cast<int>(flow)
                      << ", B " << nameOf(bClass) << ", A " << nameOf(aClass) << ", U and V "
                      << nameOf(flowClass);
                SCOPED_TRACE(label.str());
                // The reference: the values as doubles, planar, scalar, one thread.
                const Input a0 = makeInput(s, Layout::Planar, aClass, values.a);
                const Input b0 = makeInput(s, Layout::Planar, bClass, values.b);
                const Input u0 = makeInput(s, Layout::Planar, flowClass, values.u);
                const Input v0 = makeInput(s, Layout::Planar, flowClass, values.v);
                WarpJob reference;
                reference.fallback = a0.planarView(s);
                reference.frame = b0.planarView(s);
                reference.u = u0.planarView(s);
                reference.v = v0.planarView(s);
                Output expected(s, Layout::Planar);
                reference.result = expected.view();
                reference.outside = expected.maskView(s, Layout::Planar);
                ASSERT_TRUE(finished(runWarp(reference, WarpOptions{&kWarpPaths[0], 1})));
                const std::vector<double> expectedValues = expected.planar(s);
                const std::vector<std::uint8_t> expectedMask = expected.planarMask(s, Layout::Planar);
                for (Layout layout : {Layout::Planar, Layout::Interleaved, Layout::PaddedRows}) {
                    const Input a = makeInput(s, layout, aClass, values.a);
                    const Input b = makeInput(s, layout, bClass, values.b);
                    const Input u = makeInput(s, layout, flowClass, values.u);
                    const Input v = makeInput(s, layout, flowClass, values.v);
                    for (const PathRun& run : pathRuns()) {
                        SCOPED_TRACE(std::string(nameOf(layout)) + ", " + run.path->name + " on " +
                                     std::to_string(run.threads) + " threads");
                        WarpJob job;
                        job.fallback = a.view(s);
                        job.frame = b.view(s);
                        job.u = u.view(s);
                        job.v = v.view(s);
                        Output actual(s, layout);
                        job.result = actual.view();
                        job.outside = actual.maskView(s, layout);
                        // Tasks of one line, so that even small frames are shared out.
                        ASSERT_TRUE(finished(runWarp(job, WarpOptions{run.path, run.threads, run.threads > 1 ? 1 : 0})));
                        const std::vector<double> actualValues = actual.planar(s);
                        ASSERT_TRUE(bitsEqualOrBothNaN(expectedValues.data(), actualValues.data(),
                                                       expectedValues.size()));
                        ASSERT_TRUE(sameMask(expectedMask, actual.planarMask(s, layout)));
                    }
                }
            }
        }
    }
}

// A refused request is the end of one thread's part, not of the call: before
// the threads start the call takes fewer; a worker whose window cannot grow
// hands the rest of its task back, and what no thread could finish the
// calling thread warps alone at the end. So any one refusal leaves the same
// bits; a call fails only when memory stays short (every growth refused), and
// then it holds nothing.
TEST(LayoutsAndClasses, ARefusedRequestIsHandedOnAndOnlyLastingShortageFails) {
    const Shape s{96, 80, 3};
    std::mt19937_64 random(31);
    for (Flow flow : {Flow::Smooth, Flow::Wild}) {
        Values values = makeValues(s, flow, random);
        // Reaching some ten pixels: every window grows, short of the whole frame.
        for (double& d : values.u) d *= 5.0;
        for (double& d : values.v) d *= 5.0;
        for (Layout layout : {Layout::Planar, Layout::Interleaved}) {
            for (ElementClass bClass : {ElementClass::Double, ElementClass::UInt8}) {
                SCOPED_TRACE(std::string(nameOf(layout)) + ", B " + nameOf(bClass) + ", flow " +
                             std::to_string(static_cast<int>(flow)));
                const Input a = makeInput(s, layout, ElementClass::Double, values.a);
                const Input b = makeInput(s, layout, bClass, values.b);
                const Input u = makeInput(s, layout, ElementClass::Double, values.u);
                const Input v = makeInput(s, layout, ElementClass::Double, values.v);
                WarpJob job;
                job.fallback = a.view(s);
                job.frame = b.view(s);
                job.u = u.view(s);
                job.v = v.view(s);
                Output expected(s, layout);
                job.result = expected.view();
                ASSERT_TRUE(finished(runWarp(job, WarpOptions{&dispatchedPath(), 1})));
                // The first worker's tools: the requests of a call whose window never grows.
                std::size_t firstTools = 0;
                {
                    const Input still = makeInput(s, layout, ElementClass::Double,
                                                  std::vector<double>(values.u.size(), 0.0));
                    WarpJob quiet = job;
                    quiet.u = quiet.v = still.view(s);
                    Output out(s, layout);
                    quiet.result = out.view();
                    const ArrayNewWatch watch;
                    ASSERT_TRUE(finished(runWarp(quiet, WarpOptions{&dispatchedPath(), 1})));
                    firstTools = watch.allocations();
                }
                for (int threads : {1, 3}) {
                    SCOPED_TRACE(std::to_string(threads) + " threads");
                    const WarpOptions options{&dispatchedPath(), threads, 1};
                    std::size_t requests = 0;
                    {
                        Output out(s, layout);
                        job.result = out.view();
                        const ArrayNewWatch watch;
                        ASSERT_TRUE(finished(runWarp(job, options)));
                        requests = watch.allocations();
                    }
                    ASSERT_GT(requests, firstTools) << "the windows grow";
                    for (std::size_t refused = 1; refused <= requests; ++refused) {
                        SCOPED_TRACE("request " + std::to_string(refused) + " of " + std::to_string(requests));
                        Output out(s, layout);
                        job.result = out.view();
                        const ArrayNewWatch watch(ArrayNewWatch::Limits::failingAt(refused));
                        const WarpStatus status = runWarp(job, options);
                        EXPECT_EQ(watch.liveBlocks(), 0);
                        if (refused <= firstTools) {
                            EXPECT_EQ(status.outcome, WarpOutcome::OutOfMemory) << "the first worker's tools: not even one thread";
                            continue;
                        }
                        ASSERT_TRUE(finished(status));
                        ASSERT_TRUE(bitsEqualOrBothNaN(expected.result.data(), out.result.data(),
                                                       out.result.size()));
                    }
                    // No window may grow: each thread stops, and the last too.
                    Output out(s, layout);
                    job.result = out.view();
                    const std::size_t firstWindow = 4 * sizeof(double) * 8 * 96 * 3 + 4096;
                    const ArrayNewWatch watch(ArrayNewWatch::Limits::allowingAtMost(firstWindow));
                    EXPECT_EQ(runWarp(job, options).outcome, WarpOutcome::OutOfMemory);
                    EXPECT_GT(watch.refusals(), 0u);
                    EXPECT_EQ(watch.liveBlocks(), 0);
                }
            }
        }
    }
}

// On one thread, with a smooth flow, a call acquires its derivative window
// and, when needed, a line of U and V: no buffer near the
// frame's size, in either layout, for any class of B. Every request above a
// quarter of a frame of doubles is refused, and the call must still succeed.
TEST(LayoutsAndClasses, NoBufferNearTheFramesSizeInAnyLayoutOrClass) {
    const Shape s{203, 301, 3};
    std::mt19937_64 random(28);
    const Values values = makeValues(s, Flow::Smooth, random);
    const std::size_t frameBytes = values.b.size() * sizeof(double);
    for (Layout layout : {Layout::Planar, Layout::Interleaved, Layout::PaddedRows}) {
        for (ElementClass bClass : kClasses) {
            for (ElementClass flowClass : {ElementClass::Double, ElementClass::UInt8}) {
                SCOPED_TRACE(std::string(nameOf(layout)) + ", B " + nameOf(bClass) + ", U and V " +
                             nameOf(flowClass));
                const Input a = makeInput(s, layout, ElementClass::Double, values.a);
                const Input b = makeInput(s, layout, bClass, values.b);
                const Input u = makeInput(s, layout, flowClass, values.u);
                const Input v = makeInput(s, layout, flowClass, values.v);
                WarpJob job;
                job.fallback = a.view(s);
                job.frame = b.view(s);
                job.u = u.view(s);
                job.v = v.view(s);
                Output out(s, layout);
                job.result = out.view();
                const ArrayNewWatch watch(ArrayNewWatch::Limits::allowingAtMost(frameBytes / 4));
                EXPECT_TRUE(finished(runWarp(job, WarpOptions{&dispatchedPath(), 1})));
                EXPECT_EQ(watch.refusals(), 0u);
                // The window, plus one buffer for the flows' lines: on the
                // column route when they are converted, on the row route always
                // here (a channel between pixels, and three channels to spread
                // them over).
                const bool flowsInPlace = layout == Layout::Planar && flowClass == ElementClass::Double;
                EXPECT_EQ(watch.allocations(), flowsInPlace ? 1u : 2u);
                EXPECT_EQ(watch.liveBlocks(), 0);
            }
        }
    }
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

// A single column of one channel -- a host's uint8 column of 2^20 rows here,
// 2^30 + 1 in the large case this stands for -- holds a few rows of window,
// not a column of the frame's height: no request above 64 KiB.
TEST(LayoutsAndClasses, ATallSingleColumnHoldsAFewRows) {
    const std::int32_t H = 1 << 20;
    std::vector<std::uint8_t> a(H, 7), b(H), zero(H, 0);
    for (std::int32_t y = 0; y < H; ++y) b[y] = static_cast<std::uint8_t>(y * 37);
    std::vector<double> result(H, -1.0);
    WarpJob job;
    job.fallback = columnMajorView(a.data(), ElementClass::UInt8, true, H, 1, 1);
    job.frame = columnMajorView(b.data(), ElementClass::UInt8, true, H, 1, 1);
    job.u = columnMajorView(zero.data(), ElementClass::UInt8, true, H, 1, 1);
    job.v = job.u;
    job.result = columnMajorResult(result.data(), H, 1);
    const ArrayNewWatch watch(ArrayNewWatch::Limits::allowingAtMost(64 * 1024));
    ASSERT_TRUE(finished(runWarp(job, WarpOptions{&dispatchedPath(), 3})));
    EXPECT_EQ(watch.refusals(), 0u);
    // Zero flow reproduces B.
    for (std::int32_t y = 0; y < H; ++y) {
        ASSERT_EQ(bitsOf(result[y]), bitsOf(static_cast<double>(b[y]) / 255.0)) << "row " << y;
    }
}

}  // namespace
}  // namespace velmora::test

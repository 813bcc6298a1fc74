// The derivative window: what it holds is, bit for bit, the whole derivative
// images' columns, before and after it grows (to a ring of more columns, or
// to the whole frame); a growth that cannot be had answers false and leaves
// nothing allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/ArrayNewProbe.h"
#include "support/BitCompare.h"
#include "warp/driver/DerivativeWindow.h"
#include "TestRandom.h"
#include "WarpImplementations.h"

namespace velmora::test {
namespace {

struct Frame {
    std::int32_t width, height, channels;
    std::vector<double> samples, dx, dy, dxy;  // planar, whole
};

Frame randomFrame(std::int32_t width, std::int32_t height, std::int32_t channels) {
    Frame f{width, height, channels, {}, {}, {}, {}};
    TestRandom random(static_cast<std::uint64_t>(width * 1000 + height * 10 + channels));
    const std::size_t count = static_cast<std::size_t>(width) * height * channels;
    for (std::size_t i = 0; i < count; ++i) f.samples.push_back(random.normal(0.0, 3.0));
    f.dx.resize(count);
    f.dy.resize(count);
    f.dxy.resize(count);
    makeDerivativeImages(kWarpPaths[0], f.samples.data(), width, height, channels, f.dx.data(),
                         f.dy.data(), f.dxy.data());
    return f;
}

// Columns first ... last of the window against the whole images.
::testing::AssertionResult holdsColumns(const DerivativeWindow& window, const Frame& f,
                                        std::int32_t first, std::int32_t last) {
    const std::int64_t H = f.height, plane = static_cast<std::int64_t>(f.width) * H;
    for (std::int32_t column = first; column <= last; ++column) {
        for (std::int32_t c = 0; c < f.channels; ++c) {
            const std::int64_t whole = column * H + c * plane;
            const std::int64_t held = (column & window.mask()) * H + c * window.channelStride();
            const struct {
                const char* name;
                const double* expected;
                const double* actual;
            } images[] = {{"dx", f.dx.data() + whole, window.dx() + held},
                          {"dy", f.dy.data() + whole, window.dy() + held},
                          {"dxy", f.dxy.data() + whole, window.dxy() + held}};
            for (const auto& image : images) {
                ::testing::AssertionResult same =
                    bitsEqual(image.expected, image.actual, static_cast<std::size_t>(H));
                if (!same) return same << " in " << image.name << ", column " << column
                                       << ", channel " << c;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// On every path of the tests, each filling the window with its own kernel.
class DerivativeWindowOnPaths : public ::testing::TestWithParam<TestPath> {
protected:
    void SetUp() override {
        const std::string why = whyNotRunnable(GetParam());
        if (!why.empty()) GTEST_SKIP() << why;
    }
};

TEST_P(DerivativeWindowOnPaths, HoldsTheWholeImagesColumnsAsItGrows) {
    {
        const WarpPath* path = GetParam().path;
        // Tall enough for every lane width's vector sweep.
        const Frame f = randomFrame(40, 37, 3);
        DerivativeWindow window;
        window.configure(*path, f.samples.data(), f.width, f.height, f.channels);
        ASSERT_TRUE(window.open());
        EXPECT_EQ(window.slots(), kFirstWindowColumns);
        struct Step {
            std::int32_t first, last, slots;
        };
        // Sliding inside the ring, then wider than it (16, 32), then wider
        // than any power of two below the width (the whole frame, 40).
        for (const Step& step : {Step{0, 2, 8}, Step{5, 11, 8}, Step{30, 39, 16}, Step{3, 14, 16},
                                 Step{0, 20, 32}, Step{7, 39, 40}, Step{39, 39, 40}}) {
            SCOPED_TRACE(::testing::Message() << "columns " << step.first << " ... " << step.last);
            ASSERT_TRUE(window.cover(step.first, step.last));
            EXPECT_EQ(window.slots(), step.slots);
            EXPECT_TRUE(holdsColumns(window, f, step.first, step.last));
        }
        EXPECT_EQ(window.mask(), -1);
        window.close();
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DerivativeWindowOnPaths, ::testing::ValuesIn(testPaths()),
                         [](const ::testing::TestParamInfo<TestPath>& info) { return info.param.name; });

TEST(DerivativeWindow, NarrowFramesAreWholeFromTheStart) {
    const Frame f = randomFrame(5, 4, 2);
    DerivativeWindow window;
    window.configure(kWarpPaths[0], f.samples.data(), f.width, f.height, f.channels);
    ASSERT_TRUE(window.open());
    EXPECT_EQ(window.slots(), 5);
    EXPECT_EQ(window.mask(), -1);
    ASSERT_TRUE(window.cover(0, 4));
    EXPECT_TRUE(holdsColumns(window, f, 0, 4));
    window.close();
}

TEST(DerivativeWindow, AGrowthThatCannotBeHadLeavesNothing) {
    const Frame f = randomFrame(64, 24, 2);
    const ArrayNewWatch watch(ArrayNewWatch::Limits::allowingAtMost(
        3 * sizeof(double) * kFirstWindowColumns * 24 * 2 + 64));
    DerivativeWindow window;
    window.configure(kWarpPaths[0], f.samples.data(), f.width, f.height, f.channels);
    ASSERT_TRUE(window.open());
    ASSERT_TRUE(window.cover(10, 17));
    EXPECT_FALSE(window.cover(10, 18)) << "nine columns need a larger window";
    EXPECT_EQ(watch.refusals(), 1u);
    EXPECT_EQ(watch.liveBlocks(), 0) << "the old window released, the new one never had";
    window.close();
    EXPECT_EQ(watch.liveBlocks(), 0);
}

// Windows that must grow to the whole frame take one set of whole images,
// made once, instead of a whole-frame window each; when it cannot be had,
// every one of them answers false and nothing is left.
TEST(DerivativeWindow, WholeFrameImagesAreMadeOnceForAllWindows) {
    const Frame f = randomFrame(40, 9, 3);
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "granted");
        const std::size_t firstWindow = 3 * sizeof(double) * kFirstWindowColumns * 9 * 3 + 64;
        const ArrayNewWatch watch(refused ? ArrayNewWatch::Limits::allowingAtMost(firstWindow)
                                          : ArrayNewWatch::Limits{});
        SharedWholeImages whole;
        DerivativeWindow windows[3];
        for (DerivativeWindow& window : windows) {
            window.configure(kWarpPaths[0], f.samples.data(), f.width, f.height, f.channels);
            window.shareWholeFrom(&whole);
            ASSERT_TRUE(window.open());
        }
        for (DerivativeWindow& window : windows) {
            ASSERT_TRUE(window.cover(2, 5));
            if (refused) {
                EXPECT_FALSE(window.cover(0, 39));
                continue;
            }
            ASSERT_TRUE(window.cover(0, 39));
            EXPECT_EQ(window.dx(), windows[0].dx()) << "one set of whole images";
            EXPECT_EQ(window.mask(), -1);
            EXPECT_TRUE(holdsColumns(window, f, 0, 39));
        }
        // Three first windows, then the one set of whole images.
        EXPECT_EQ(watch.allocations(), 4u);
        EXPECT_EQ(watch.refusals(), refused ? 1u : 0u) << "asked for once";
        for (DerivativeWindow& window : windows) window.close();
        whole.release();
        EXPECT_EQ(watch.liveBlocks(), 0);
    }
}

}  // namespace
}  // namespace velmora::test

// Every path of the tests (WarpImplementations.h: the path table's and the
// emulated 8 lanes), each a row of its own, on one thread and on several,
// against the scalar path on one thread, on random inputs, bit for bit (any NaN matches any
// NaN, see WarpBitCompare.h): many shapes, one to five
// channels, widths that are no multiple of four, frames tall enough for the
// derivative window (and flows wild enough to leave it), NaN, infinities,
// huge and subnormal values in B and in the flow, positions exactly on the
// borders and just beyond them. Each case names its seed, so a failure can be
// replayed alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "WarpBitCompare.h"
#include "TestRandom.h"
#include "WarpImplementations.h"
#include "warp/FlowWarp.h"
#include "warp/reference/SeparableFilters.h"
#include "warp/paths/WarpPaths.h"

namespace velmora {
namespace test {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kHuge = 1.5e308;
const double kSubnormal = 4.9e-324;

// The thread counts a path is compared at.
struct PathRun {
    const WarpPath* path;
    int threads;
    std::int32_t taskColumns;  // 0: the default
};

std::vector<PathRun> pathRuns(const WarpPath* path) {
    std::vector<PathRun> runs;
    for (const PathRun& run : {PathRun{path, 1, 0}, PathRun{path, 2, 0}, PathRun{path, 3, 1},
                               PathRun{path, 7, 1}, PathRun{path, 7, 3}}) {
        if (path == &kWarpPaths[0] && run.threads == 1) continue;  // the reference itself
        runs.push_back(run);
    }
    return runs;
}

class FastPathComparison : public ::testing::TestWithParam<TestPath> {
protected:
    void SetUp() override {
        const std::string why = whyNotRunnable(GetParam());
        if (!why.empty()) GTEST_SKIP() << why;
    }
    const WarpPath* path() const { return GetParam().path; }
};

std::string describe(const PathRun& run) {
    return std::string(run.path->name) + " on " + std::to_string(run.threads) + " threads" +
           (run.taskColumns > 0 ? ", tasks of " + std::to_string(run.taskColumns) + " columns" : "");
}

const WarpOptions kReference{&kWarpPaths[0], 1};

struct Shape {
    std::int32_t width, height, channels;
};

std::string describe(const Shape& s, std::uint64_t seed) {
    std::ostringstream text;
    text << s.width << "x" << s.height << "x" << s.channels << " seed " << seed;
    return text.str();
}

Image<double> shaped(const Shape& s) {
    Image<double> image;
    image.setShape(s.width, s.height, s.channels);
    return image;
}

// Mostly ordinary values; with probability `special` one of the awkward ones.
double sampleValue(TestRandom& random, double special) {
    static const double kSpecials[] = {kNaN,        kInf,  -kInf,      kHuge, -kHuge,
                                       kSubnormal,  -kSubnormal, 1e-310, 0.0,   -0.0};
    if (random.unit() < special) return kSpecials[random.below(10)];
    return random.normal(0.0, 2.0);
}

Image<double> randomImage(const Shape& s, TestRandom& random, double special) {
    Image<double> image = shaped(s);
    for (std::int32_t i = 0; i < image.elementCount; ++i) {
        image.samples[i] = sampleValue(random, special);
    }
    return image;
}

enum class Flow {
    Smooth,   // a few pixels, partly leaving the frame
    Wild,     // anywhere in and far beyond the frame: cells span many rows
    Steep,    // each row's cells span about as many rows as the window holds
    Borders,  // onto the first / last column and row exactly, or just past them
    Special,  // smooth, with NaN, infinities, huge and subnormal displacements
};

// U and V with the frame's channel count; only channel 0 is the pixel's
// displacement, the other channels hold values that must not matter.
void makeFlow(const Shape& s, Flow kind, TestRandom& random, Image<double>& u,
              Image<double>& v) {
    u = shaped(s);
    v = shaped(s);
    auto unit = [&random] { return random.unit(); };
    const double pu = random.uniform(0.0, 6.283185307179586);
    const double pv = random.uniform(0.0, 6.283185307179586);
    const double span = random.uniform(55.0, 72.0);
    const double W = s.width, H = s.height;
    for (std::int32_t y = 0; y < s.height; ++y) {
        for (std::int32_t x = 0; x < s.width; ++x) {
            double du = 2.5 * std::sin(0.21 * x + 0.13 * y + pu) + 0.03 * (x - 0.5 * W);
            double dv = 2.5 * std::cos(0.17 * x - 0.11 * y + pv) + 0.03 * (y - 0.5 * H);
            const double r = unit();
            if (kind == Flow::Steep) {
                dv = (W > 1 ? x / (W - 1) : unit()) * span - 0.5 * span;
            } else if (kind == Flow::Wild) {
                du = (unit() * 1.4 - 0.2) * W - x;
                dv = (unit() * 1.4 - 0.2) * H - y;
            } else if (kind == Flow::Borders) {
                const double edgeX[] = {-static_cast<double>(x), W - 1 - x, -x - 1e-12,
                                        W - 1 - x + 1e-12, -x - kSubnormal, du};
                const double edgeY[] = {-static_cast<double>(y), H - 1 - y, -y - 1e-12,
                                        H - 1 - y + 1e-12, -y - kSubnormal, dv};
                du = edgeX[random.below(6)];
                dv = edgeY[random.below(6)];
            } else if (kind == Flow::Special && r < 0.15) {
                const double specials[] = {kNaN, kInf, -kInf, kHuge, -kHuge, kSubnormal, -0.0};
                const double value = specials[random.below(7)];
                if (unit() < 0.5) du = value; else dv = value;
            }
            const std::int64_t e = (static_cast<std::int64_t>(y) * s.width + x) * s.channels;
            u.samples[e] = du;
            v.samples[e] = dv;
            for (std::int32_t c = 1; c < s.channels; ++c) {
                u.samples[e + c] = kNaN;
                v.samples[e + c] = kHuge;
            }
        }
    }
}

// Narrow and wide frames of every channel count from one to five; the tall
// ones (more than two windows of rows) exercise the derivative window.
std::vector<Shape> comparisonShapes() {
    std::vector<Shape> shapes;
    for (std::int32_t c = 1; c <= 5; ++c) {
        for (const Shape& s : {Shape{1, 1, c}, Shape{1, 7, c}, Shape{2, 3, c}, Shape{3, 1, c},
                               Shape{5, 5, c}, Shape{7, 4, c}, Shape{13, 9, c},
                               Shape{17, 140, c}, Shape{6, 301, c}, Shape{37, 19, c}}) {
            shapes.push_back(s);
        }
    }
    for (std::int32_t c = 1; c <= 4; ++c) {
        shapes.push_back({61, 260, c});
        shapes.push_back({64, 200, c});
    }
    return shapes;
}

TEST_P(FastPathComparison, WarpFrameMatchesTheScalarPath) {
    std::uint64_t seed = 1000;
    for (const Shape& s : comparisonShapes()) {
        for (Flow kind :
             {Flow::Smooth, Flow::Wild, Flow::Steep, Flow::Borders, Flow::Special}) {
            for (double special : {0.0, 0.02}) {
                ++seed;
                SCOPED_TRACE(describe(s, seed));
                TestRandom random(seed);
                const Image<double> b = randomImage(s, random, special);
                const Image<double> a = randomImage(s, random, special);
                Image<double> u, v;
                makeFlow(s, kind, random, u, v);
                Image<double> expected;
                warpFrame(b, a, expected, u, v, kReference);
                for (const PathRun& run : pathRuns(path())) {
                    SCOPED_TRACE(describe(run));
                    Image<double> actual;
                    warpFrame(b, a, actual, u, v, WarpOptions{run.path, run.threads, run.taskColumns});
                    ASSERT_TRUE(sameImage(expected, actual));
                }
            }
        }
    }
}

// The sampler alone, with derivative images that are no derivatives of B
// (random values, specials included), into a result that already has the
// shape and holds garbage.
TEST_P(FastPathComparison, SampleWarpMatchesTheScalarPath) {
    std::uint64_t seed = 2000;
    for (const Shape& s : comparisonShapes()) {
        for (Flow kind : {Flow::Smooth, Flow::Wild, Flow::Borders, Flow::Special}) {
            ++seed;
            SCOPED_TRACE(describe(s, seed));
            TestRandom random(seed);
            const Image<double> b = randomImage(s, random, 0.02);
            const Image<double> a = randomImage(s, random, 0.0);
            const Image<double> dx = randomImage(s, random, 0.02);
            const Image<double> dy = randomImage(s, random, 0.02);
            const Image<double> dxy = randomImage(s, random, 0.02);
            Image<double> u, v;
            makeFlow(s, kind, random, u, v);
            Image<double> expected;
            sampleWarp(b, a, expected, dx, dy, dxy, u, v, kReference);
            for (const PathRun& run : pathRuns(path())) {
                SCOPED_TRACE(describe(run));
                Image<double> actual = randomImage(s, random, 0.5);
                sampleWarp(b, a, actual, dx, dy, dxy, u, v, WarpOptions{run.path, run.threads, run.taskColumns});
                ASSERT_TRUE(sameImage(expected, actual));
            }
        }
    }
}

// Each path's derivative kernel, a column at a time, against the whole-image scalar
// filters, with the central difference and with random three-tap kernels.
TEST_P(FastPathComparison, DerivativePassesMatchTheScalarFilters) {
    std::uint64_t seed = 3000;
    for (const Shape& s : comparisonShapes()) {
        ++seed;
        SCOPED_TRACE(describe(s, seed));
        TestRandom random(seed);
        const Image<double> b = randomImage(s, random, 0.02);
        const double uneven[3] = {random.normal(0.0, 1.0), random.normal(0.0, 1.0),
                                  random.normal(0.0, 1.0)};
        for (const double* kernel : {kCentralDifference, uneven}) {
            Image<double> dx = shaped(s), dy = shaped(s), dxy = shaped(s);
            filterRows(b.samples, dx.samples, s.width, s.height, s.channels, kernel, 1);
            filterColumns(b.samples, dy.samples, s.width, s.height, s.channels, kernel, 1);
            filterColumns(dx.samples, dxy.samples, s.width, s.height, s.channels, kernel, 1);
            {
                const WarpPath& path = *this->path();
                Image<double> fx = randomImage(s, random, 0.5), fy = randomImage(s, random, 0.5);
                Image<double> fxy = randomImage(s, random, 0.5);
                Image<double>* made[3] = {&fx, &fy, &fxy};
                for (int which = 0; which < 3; ++which) {
                    pathDerivative(path, which, b.samples, made[which]->samples, s.width,
                                   s.height, s.channels, kernel);
                }
                EXPECT_TRUE(sameImage(dx, fx)) << "dx";
                EXPECT_TRUE(sameImage(dy, fy)) << "dy";
                EXPECT_TRUE(sameImage(dxy, fxy)) << "dxy";
            }
        }
    }
}

// Each path's inside test of a column's rows against the scalar one: the same
// outside bits and the same reach (a reach too wide would only cost time,
// so the warp tables above would not see it), on blocks of every length
// class starting anywhere in the column, with displacements onto the
// borders, just past them, NaN, infinities and huge ones.
TEST_P(FastPathComparison, OutsideRowsMatchTheScalarTest) {
    if (path() == &kWarpPaths[0]) GTEST_SKIP() << "the scalar test is the reference itself";
    TestRandom random(4000);
    auto unit = [&random] { return random.unit(); };
    for (const Shape& s : {Shape{1, 1, 1}, Shape{2, 9, 1}, Shape{37, 300, 1}, Shape{640, 700, 1}}) {
        const double W = s.width, H = s.height;
        std::vector<double> u(static_cast<std::size_t>(s.height)), v(u.size());
        for (std::int32_t x : {0, s.width / 2, s.width - 1}) {
            for (int trial = 0; trial < 20; ++trial) {
                for (std::int64_t y = 0; y < s.height; ++y) {
                    const double specials[] = {kNaN, kInf, -kInf, kHuge, -kHuge, -0.0,
                                               -static_cast<double>(x), W - 1 - x,
                                               W - 1 - x + 1e-12, -x - kSubnormal};
                    const double rowSpecials[] = {kNaN, -static_cast<double>(y), H - 1 - y,
                                                  H - 1 - y + 1e-12, -y - 1e-12};
                    u[y] = unit() < 0.2 ? specials[random() % 10]
                                              : (unit() * 1.2 - 0.1) * W - x;
                    v[y] = unit() < 0.2 ? rowSpecials[random() % 5]
                                              : (unit() * 1.2 - 0.1) * H - y;
                }
                const std::int64_t first = random() % s.height;
                const std::int64_t rest = s.height - first;
                const std::int32_t most = rest < kOutsideRowsBlock ? static_cast<std::int32_t>(rest)
                                                                   : kOutsideRowsBlock;
                const std::int32_t count = 1 + static_cast<std::int32_t>(random() % most);
                SCOPED_TRACE(describe(s, 0) + " column " + std::to_string(x) + " rows " +
                             std::to_string(first) + " + " + std::to_string(count));
                std::uint64_t expected[kOutsideRowsBlock / 64];
                ColumnReach expectedReach{s.width, -1};
                outsideRowsScalar(u.data(), v.data(), x, first, count, s.width, s.height, expected,
                                  expectedReach);
                {
                    const WarpPath& path = *this->path();
                    std::uint64_t actual[kOutsideRowsBlock / 64];
                    std::fill(std::begin(actual), std::end(actual), ~std::uint64_t{0});
                    ColumnReach reach{s.width, -1};
                    path.outsideRows(u.data(), v.data(), x, first, count, s.width, s.height, actual,
                                     reach);
                    for (std::int32_t word = 0; word < (count + 63) / 64; ++word) {
                        EXPECT_EQ(expected[word], actual[word]) << "word " << word;
                    }
                    EXPECT_EQ(expectedReach.first, reach.first);
                    EXPECT_EQ(expectedReach.last, reach.last);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FastPathComparison, ::testing::ValuesIn(testPaths()),
                         [](const ::testing::TestParamInfo<TestPath>& info) { return info.param.name; });

}  // namespace
}  // namespace test
}  // namespace velmora

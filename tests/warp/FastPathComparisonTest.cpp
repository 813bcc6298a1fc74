// The AVX2 path against the scalar path on random inputs, bit for bit (any
// NaN matches any NaN, see WarpBitCompare.h): many shapes, one to five
// channels, widths that are no multiple of four, frames tall enough for the
// derivative window (and flows wild enough to leave it), NaN, infinities,
// huge and subnormal values in B and in the flow, positions exactly on the
// borders and just beyond them. Each case names its seed, so a failure can be
// replayed alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "WarpBitCompare.h"
#include "warp/CpuFeatures.h"
#include "warp/FilterPassesAvx2.h"
#include "warp/SeparableFilters.h"
#include "warp/WarpPaths.h"

namespace velmora {
namespace test {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kHuge = 1.5e308;
const double kSubnormal = 4.9e-324;

class FastPathComparison : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cpuHasAvx2()) GTEST_SKIP() << "this CPU does not run AVX2";
    }
};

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
double sampleValue(std::mt19937_64& random, double special) {
    static const double kSpecials[] = {kNaN,        kInf,  -kInf,      kHuge, -kHuge,
                                       kSubnormal,  -kSubnormal, 1e-310, 0.0,   -0.0};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    if (unit(random) < special) {
        return kSpecials[std::uniform_int_distribution<int>(0, 9)(random)];
    }
    return std::normal_distribution<double>(0.0, 2.0)(random);
}

Image<double> randomImage(const Shape& s, std::mt19937_64& random, double special) {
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
void makeFlow(const Shape& s, Flow kind, std::mt19937_64& random, Image<double>& u,
              Image<double>& v) {
    u = shaped(s);
    v = shaped(s);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
    const double pu = phase(random), pv = phase(random);
    const double span = std::uniform_real_distribution<double>(55.0, 72.0)(random);
    const double W = s.width, H = s.height;
    for (std::int32_t y = 0; y < s.height; ++y) {
        for (std::int32_t x = 0; x < s.width; ++x) {
            double du = 2.5 * std::sin(0.21 * x + 0.13 * y + pu) + 0.03 * (x - 0.5 * W);
            double dv = 2.5 * std::cos(0.17 * x - 0.11 * y + pv) + 0.03 * (y - 0.5 * H);
            const double r = unit(random);
            if (kind == Flow::Steep) {
                dv = (W > 1 ? x / (W - 1) : unit(random)) * span - 0.5 * span;
            } else if (kind == Flow::Wild) {
                du = (unit(random) * 1.4 - 0.2) * W - x;
                dv = (unit(random) * 1.4 - 0.2) * H - y;
            } else if (kind == Flow::Borders) {
                const double edgeX[] = {-static_cast<double>(x), W - 1 - x, -x - 1e-12,
                                        W - 1 - x + 1e-12, -x - kSubnormal, du};
                const double edgeY[] = {-static_cast<double>(y), H - 1 - y, -y - 1e-12,
                                        H - 1 - y + 1e-12, -y - kSubnormal, dv};
                du = edgeX[std::uniform_int_distribution<int>(0, 5)(random)];
                dv = edgeY[std::uniform_int_distribution<int>(0, 5)(random)];
            } else if (kind == Flow::Special && r < 0.15) {
                const double specials[] = {kNaN, kInf, -kInf, kHuge, -kHuge, kSubnormal, -0.0};
                const double value = specials[std::uniform_int_distribution<int>(0, 6)(random)];
                if (unit(random) < 0.5) du = value; else dv = value;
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

TEST_F(FastPathComparison, WarpFrameMatchesTheScalarPath) {
    std::uint64_t seed = 1000;
    for (const Shape& s : comparisonShapes()) {
        for (Flow kind :
             {Flow::Smooth, Flow::Wild, Flow::Steep, Flow::Borders, Flow::Special}) {
            for (double special : {0.0, 0.02}) {
                ++seed;
                SCOPED_TRACE(describe(s, seed));
                std::mt19937_64 random(seed);
                const Image<double> b = randomImage(s, random, special);
                const Image<double> a = randomImage(s, random, special);
                Image<double> u, v;
                makeFlow(s, kind, random, u, v);
                Image<double> expected, actual;
                warpFrameScalar(b, a, expected, u, v);
                warpFrameAvx2(b, a, actual, u, v);
                ASSERT_TRUE(sameImage(expected, actual));
            }
        }
    }
}

// The sampler alone, with derivative images that are no derivatives of B
// (random values, specials included), into a result that already has the
// shape and holds garbage.
TEST_F(FastPathComparison, SampleWarpMatchesTheScalarPath) {
    std::uint64_t seed = 2000;
    for (const Shape& s : comparisonShapes()) {
        for (Flow kind : {Flow::Smooth, Flow::Wild, Flow::Borders, Flow::Special}) {
            ++seed;
            SCOPED_TRACE(describe(s, seed));
            std::mt19937_64 random(seed);
            const Image<double> b = randomImage(s, random, 0.02);
            const Image<double> a = randomImage(s, random, 0.0);
            const Image<double> dx = randomImage(s, random, 0.02);
            const Image<double> dy = randomImage(s, random, 0.02);
            const Image<double> dxy = randomImage(s, random, 0.02);
            Image<double> u, v;
            makeFlow(s, kind, random, u, v);
            Image<double> expected, actual = randomImage(s, random, 0.5);
            sampleWarpScalar(b, a, expected, dx, dy, dxy, u, v);
            sampleWarpAvx2(b, a, actual, dx, dy, dxy, u, v);
            ASSERT_TRUE(sameImage(expected, actual));
        }
    }
}

// The one-sweep derivative pass against the three scalar filter passes, with
// the central difference and with random three-tap kernels.
TEST_F(FastPathComparison, DerivativePassMatchesTheScalarFilters) {
    std::uint64_t seed = 3000;
    for (const Shape& s : comparisonShapes()) {
        ++seed;
        SCOPED_TRACE(describe(s, seed));
        std::mt19937_64 random(seed);
        const Image<double> b = randomImage(s, random, 0.02);
        std::normal_distribution<double> weight(0.0, 1.0);
        const double central[3] = {-0.5, 0.0, 0.5};
        const double uneven[3] = {weight(random), weight(random), weight(random)};
        for (const double* kernel : {central, uneven}) {
            Image<double> dx = shaped(s), dy = shaped(s), dxy = shaped(s);
            filterRows(b.samples, dx.samples, s.width, s.height, s.channels, kernel, 1);
            filterColumns(b.samples, dy.samples, s.width, s.height, s.channels, kernel, 1);
            filterColumns(dx.samples, dxy.samples, s.width, s.height, s.channels, kernel, 1);
            Image<double> fx = randomImage(s, random, 0.5), fy = randomImage(s, random, 0.5);
            Image<double> fxy = randomImage(s, random, 0.5);
            derivativeImagesAvx2(b.samples, fx.samples, fy.samples, fxy.samples, s.width,
                                 s.height, s.channels, kernel);
            EXPECT_TRUE(sameImage(dx, fx)) << "dx";
            EXPECT_TRUE(sameImage(dy, fy)) << "dy";
            EXPECT_TRUE(sameImage(dxy, fxy)) << "dxy";
        }
    }
}

// Whole-image filters with any half-width (the row and column passes the
// derivative pass is built from), random kernels and special samples.
TEST_F(FastPathComparison, FiltersMatchTheScalarFilters) {
    std::uint64_t seed = 4000;
    for (const Shape& s : comparisonShapes()) {
        for (std::int32_t halfWidth : {-1, 0, 1, 2, 5}) {
            ++seed;
            SCOPED_TRACE(describe(s, seed) + " half-width " + std::to_string(halfWidth));
            std::mt19937_64 random(seed);
            const Image<double> source = randomImage(s, random, 0.02);
            std::vector<double> kernel(halfWidth >= 0 ? 2 * halfWidth + 1 : 0);
            for (double& w : kernel) w = sampleValue(random, 0.1);
            Image<double> expectedRows = shaped(s), expectedColumns = shaped(s);
            filterRows(source.samples, expectedRows.samples, s.width, s.height, s.channels,
                       kernel.data(), halfWidth);
            filterColumns(source.samples, expectedColumns.samples, s.width, s.height,
                          s.channels, kernel.data(), halfWidth);
            Image<double> rows = randomImage(s, random, 0.5);
            Image<double> columns = randomImage(s, random, 0.5);
            filterRowsAvx2(source.samples, rows.samples, s.width, s.height, s.channels,
                           kernel.data(), halfWidth);
            filterColumnsAvx2(source.samples, columns.samples, s.width, s.height, s.channels,
                              kernel.data(), halfWidth);
            EXPECT_TRUE(sameImage(expectedRows, rows)) << "rows";
            EXPECT_TRUE(sameImage(expectedColumns, columns)) << "columns";
        }
    }
}

}  // namespace
}  // namespace test
}  // namespace velmora

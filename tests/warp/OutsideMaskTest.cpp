// The mask of where the warp took A's pixel (WarpJob::outside), on every path
// this CPU runs and the emulated 8 lanes, one and several threads, from
// column-major inputs into a mask of either layout: each
// element is written once (the buffer starts at 0xAA), 1 exactly where an
// independent reading of the inside rule puts the moved position outside B
// (NaN inside, infinities and huge flows outside), and the warp's result is
// the same with and without the mask.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "WarpImplementations.h"
#include "support/BitCompare.h"
#include "warp/driver/WarpDriver.h"
#include "warp/paths/WarpPaths.h"
#include "support/WarpStatusCheck.h"

namespace velmora::test {
namespace {

struct Shape {
    std::int32_t width, height, channels;
};

// The inside rule read plainly: a coordinate leaves its axis when it lies
// below 0 or beyond the last index; a NaN coordinate leaves nothing.
bool leavesAxis(double coordinate, std::int32_t extent) {
    if (std::isnan(coordinate)) return false;
    return coordinate < 0 || coordinate > extent - 1;
}

bool leavesFrame(double x, double y, double u, double v, std::int32_t width, std::int32_t height) {
    return leavesAxis(x + u, width) || leavesAxis(y + v, height);
}

double flowValue(std::mt19937_64& random, std::int32_t extent) {
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e308, -1e308, 0.0};
    if (random() % 8 == 0) return specials[random() % 6];
    return std::uniform_real_distribution<double>(-0.6 * extent, 0.6 * extent)(random);
}

TEST(OutsideMask, EveryPixelOnceAsTheInsideRuleSays) {
    const Shape shapes[] = {{1, 1, 1}, {7, 5, 3}, {40, 300, 2}, {130, 70, 1}};
    std::mt19937_64 random(20261224);
    for (const Shape& s : shapes) {
        const std::size_t pixels = static_cast<std::size_t>(s.width) * s.height;
        const std::size_t count = pixels * s.channels;
        std::vector<double> a(count), b(count), u(pixels), v(pixels);
        for (double& e : a) e = std::uniform_real_distribution<double>(-9, 9)(random);
        for (double& e : b) e = std::uniform_real_distribution<double>(-9, 9)(random);
        for (double& e : u) e = flowValue(random, s.width);
        for (double& e : v) e = flowValue(random, s.height);
        // Column-major flows, one channel.
        std::vector<std::uint8_t> expected(pixels);
        for (std::int32_t x = 0; x < s.width; ++x)
            for (std::int32_t y = 0; y < s.height; ++y) {
                const std::size_t p = static_cast<std::size_t>(x) * s.height + y;
                expected[p] = leavesFrame(x, y, u[p], v[p], s.width, s.height) ? 1 : 0;
            }
        for (const WarpPath* runnable : runnablePaths()) {
            const WarpPath& path = *runnable;
            for (int threads : {1, 4}) {
                for (bool rowMajorMask : {false, true}) {
                    std::ostringstream label;
                    label << s.width << "x" << s.height << "x" << s.channels << " " << path.name << " on "
                          << threads << " threads, " << (rowMajorMask ? "row" : "column") << "-major mask";
                    SCOPED_TRACE(label.str());
                    WarpJob job;
                    job.fallback = columnMajorView(a.data(), ElementClass::Double, true, s.height, s.width,
                                                   s.channels);
                    job.frame = columnMajorView(b.data(), ElementClass::Double, true, s.height, s.width,
                                                s.channels);
                    job.u = columnMajorView(u.data(), ElementClass::Double, true, s.height, s.width, 1);
                    job.v = columnMajorView(v.data(), ElementClass::Double, true, s.height, s.width, 1);
                    job.u.channels = job.v.channels = s.channels;
                    std::vector<double> plain(count), masked(count);
                    job.result = columnMajorResult(plain.data(), s.height, s.width);
                    ASSERT_TRUE(finished(runWarp(job, WarpOptions{&path, threads})));
                    std::vector<std::uint8_t> mask(pixels, 0xAA);
                    job.outside = rowMajorMask ? MaskView{mask.data(), 1, s.width}
                                               : MaskView{mask.data(), s.height, 1};
                    job.result = columnMajorResult(masked.data(), s.height, s.width);
                    ASSERT_TRUE(finished(runWarp(job, WarpOptions{&path, threads})));
                    EXPECT_TRUE(bitsEqual(plain, masked));
                    for (std::int32_t x = 0; x < s.width; ++x)
                        for (std::int32_t y = 0; y < s.height; ++y) {
                            const std::size_t at = rowMajorMask ? static_cast<std::size_t>(y) * s.width + x
                                                                : static_cast<std::size_t>(x) * s.height + y;
                            const std::size_t p = static_cast<std::size_t>(x) * s.height + y;
                            ASSERT_EQ(int{expected[p]}, int{mask[at]})
                                << "pixel x " << x << ", y " << y << ": u " << u[p] << ", v " << v[p];
                        }
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmora::test

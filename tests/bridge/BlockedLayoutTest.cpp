// The cache-blocked layout conversions against the position formula, on
// shapes that end inside a tile and on tile borders,
// with one to five channels: every element lands where the formula says,
// and empty shapes write nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bridge/BlockedLayout.h"
#include "support/BitCompare.h"

namespace velmora::test {
namespace {

struct Shape {
    std::int32_t width, height, channels;
};

// Combines four channel counts with five widths and five heights, 100 shapes in all. The sizes are
// a single element, one short of a tile, exactly a tile, one past it, and two tiles followed by a
// partial one.
std::vector<Shape> tileShapes() {
    std::vector<Shape> shapes;
    const auto rows = static_cast<std::int32_t>(detail::kTileRows);
    const auto columns = static_cast<std::int32_t>(detail::kTileColumns);
    for (std::int32_t channels : {1, 2, 3, 5}) {
        for (std::int32_t width : {1, columns - 1, columns, columns + 1, 2 * columns + 2}) {
            for (std::int32_t height : {1, rows - 1, rows, rows + 1, 2 * rows + 1}) {
                shapes.push_back({width, height, channels});
            }
        }
    }
    return shapes;
}

// Host position of record element (x, y, c).
std::size_t hostPosition(const Shape& s, std::int64_t x, std::int64_t y, std::int64_t c) {
    // With width 3 and height 2, element x = 2, y = 1, c = 1 lands at 1 + 2 * 2 + 1 * 3 * 2 = 11.
    // The 64-bit coordinates keep the products in 64-bit arithmetic.
    return static_cast<std::size_t>(y + x * s.height + c * s.width * s.height);
}

TEST(BlockedLayout, FillFromColumnMajorPlacesEveryElement) {
    for (const Shape& s : tileShapes()) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels);
        const std::size_t count = static_cast<std::size_t>(s.width) * s.height * s.channels;
        std::vector<std::uint8_t> host(count);
        // The cast wraps modulo 256. Since 7 is odd, any 256 consecutive positions hold different
        // bytes, so an element taken from a nearby wrong position shows up.
        for (std::size_t i = 0; i < count; ++i) host[i] = static_cast<std::uint8_t>(i * 7 + 3);
        std::vector<double> expected(count);
        // The expectation comes from plain nested loops without tiles, so it shares no traversal
        // order with the code under test.
        for (std::int64_t y = 0; y < s.height; ++y)
            for (std::int64_t x = 0; x < s.width; ++x)
                for (std::int64_t c = 0; c < s.channels; ++c)
                    expected[static_cast<std::size_t>((y * s.width + x) * s.channels + c)] =
                        host[hostPosition(s, x, y, c)] / 255.0;
        Image<double> image;
        image.setShape(s.width, s.height, s.channels);
        // The conversion divides exactly as the expectation does, which a bitwise comparison
        // relies on.
        fillFromColumnMajorBlocked(image, host.data(),
                                   [](std::uint8_t v) { return static_cast<double>(v) / 255.0; });
        EXPECT_TRUE(bitsEqual(expected.data(), image.samples, count));
    }
}

TEST(BlockedLayout, CopyToColumnMajorPlacesEveryElement) {
    for (const Shape& s : tileShapes()) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels);
        const std::size_t count = static_cast<std::size_t>(s.width) * s.height * s.channels;
        Image<double> image;
        image.setShape(s.width, s.height, s.channels);
        // Each value is distinct and exactly representable, and none equals the -1.0 that the
        // destination is filled with below.
        for (std::size_t i = 0; i < count; ++i) image.samples[i] = 0.5 + static_cast<double>(i);
        std::vector<double> expected(count);
        for (std::int64_t y = 0; y < s.height; ++y)
            for (std::int64_t x = 0; x < s.width; ++x)
                for (std::int64_t c = 0; c < s.channels; ++c)
                    expected[hostPosition(s, x, y, c)] =
                        image.samples[(y * s.width + x) * s.channels + c];
        // The filler makes a position that the copy skipped differ from the expectation.
        std::vector<double> host(count, -1.0);
        copyToColumnMajorBlocked(image, host.data());
        EXPECT_TRUE(bitsEqual(expected, host));
    }
}

TEST(BlockedLayout, EmptyShapesWriteNothing) {
    // Covers both sizes zero, each one zero alone, and a shape that has pixels but no channels.
    for (const Shape& s : {Shape{0, 0, 1}, Shape{0, 4, 3}, Shape{5, 0, 2}, Shape{3, 2, 0}}) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels);
        Image<double> image;
        image.setShape(s.width, s.height, s.channels);
        // A single double stands in as the whole destination, so a stray write to its first
        // element changes the value checked at the end.
        double guard = -7.0;
        const double source = 1.0;
        copyToColumnMajorBlocked(image, &guard);
        fillFromColumnMajorBlocked(image, &source, [](double v) { return v; });
        EXPECT_EQ(bitsOf(guard), bitsOf(-7.0));
    }
}

}  // namespace
}  // namespace velmora::test

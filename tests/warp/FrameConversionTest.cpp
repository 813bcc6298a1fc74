// The frame conversion into the planar layout against the position formula,
// on shapes that end inside a tile or strip and on their borders, with one to
// five channels and views of either layout: every element lands where the
// formula says, once, and empty shapes write nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/BitCompare.h"
#include "warp/views/FrameConversion.h"

namespace velmora::test {
namespace {

struct Shape {
    std::int32_t width, height, channels;
};

// Crosses 4 channel counts, 5 widths and 5 heights into 100 shapes. The sizes sit one below, at
// and one above a single strip or tile, and a little past two, so the last one is full in some
// shapes and only partly filled in others.
std::vector<Shape> tileShapes() {
    std::vector<Shape> shapes;
    for (std::int32_t channels : {1, 2, 3, 5}) {
        for (std::int32_t width : {1, kStripColumns - 1, kStripColumns, kStripColumns + 1,
                                   2 * kStripColumns + 2}) {
            for (std::int32_t height : {1, kTileRows - 1, kTileRows, kTileRows + 1, 2 * kTileRows + 1}) {
                shapes.push_back({width, height, channels});
            }
        }
    }
    return shapes;
}

// Runs the strips one after another into a single frame. The -1.0 fill marks elements that no
// strip wrote: the sources in these tests are never negative, so a gap fails the comparison.
std::vector<double> converted(const SampleView& view) {
    std::vector<double> frame(static_cast<std::size_t>(view.width) * view.height * view.channels,
                              -1.0);
    for (std::int32_t strip = 0; strip < columnStripCount(view); ++strip) {
        convertColumnStrip(view, frame.data(), strip);
    }
    return frame;
}

TEST(FrameConversion, ColumnMajorPlacesEveryElement) {
    for (const Shape& s : tileShapes()) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels);
        const std::size_t count = static_cast<std::size_t>(s.width) * s.height * s.channels;
        std::vector<std::uint8_t> host(count);
        // The cast wraps modulo 256: element 36 holds 255 and element 37 holds 6. As 7 is odd, any
        // 256 consecutive elements differ, so a small shift in position shows.
        for (std::size_t i = 0; i < count; ++i) host[i] = static_cast<std::uint8_t>(i * 7 + 3);
        std::vector<double> expected(count);
        // Source and target share one index here, because the host array is already planar; only
        // the division by 255 changes the values.
        for (std::int64_t y = 0; y < s.height; ++y)
            for (std::int64_t x = 0; x < s.width; ++x)
                for (std::int64_t c = 0; c < s.channels; ++c)
                    expected[static_cast<std::size_t>(y + x * s.height + c * s.width * s.height)] =
                        host[static_cast<std::size_t>(y + x * s.height + c * s.width * s.height)] /
                        255.0;
        // Takes height before width, the reverse of interleavedView in the next test.
        const SampleView view = columnMajorView(host.data(), ElementClass::UInt8, true, s.height,
                                                s.width, s.channels);
        EXPECT_TRUE(bitsEqual(expected, converted(view)));
    }
}

TEST(FrameConversion, InterleavedViewsBecomePlanar) {
    for (const Shape& s : tileShapes()) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels);
        std::vector<double> record(static_cast<std::size_t>(s.width) * s.height * s.channels);
        // Every element gets its own exactly representable value, so any swap of two elements is
        // seen.
        for (std::size_t i = 0; i < record.size(); ++i) record[i] = 0.5 + static_cast<double>(i);
        std::vector<double> expected(record.size());
        // For width 3, height 2 and 2 channels, the element y=0, x=1, c=1 is read from record[3],
        // which is 3.5, and expected at planar index 0 + 2 + 6 = 8.
        for (std::int64_t y = 0; y < s.height; ++y)
            for (std::int64_t x = 0; x < s.width; ++x)
                for (std::int64_t c = 0; c < s.channels; ++c)
                    expected[static_cast<std::size_t>(y + x * s.height + c * s.width * s.height)] =
                        record[static_cast<std::size_t>((y * s.width + x) * s.channels + c)];
        EXPECT_TRUE(bitsEqual(expected, converted(interleavedView(record.data(), s.width, s.height,
                                                                  s.channels))));
    }
}

TEST(FrameConversion, EmptyShapesWriteNothing) {
    // Each dimension is zero in some shape. With 3x2x0 there are still columns and rows, so the
    // strip count alone need not stop the loop.
    for (const Shape& s : {Shape{0, 0, 1}, Shape{0, 4, 3}, Shape{5, 0, 2}, Shape{3, 2, 0}}) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels);
        // Stands in for the frame, so that a write to its first element would replace the -7.0.
        double guard = -7.0;
        const double source = 1.0;
        const SampleView view =
            columnMajorView(&source, ElementClass::Double, true, s.height, s.width, s.channels);
        for (std::int32_t strip = 0; strip < columnStripCount(view); ++strip) {
            convertColumnStrip(view, &guard, strip);
        }
        EXPECT_EQ(bitsOf(guard), bitsOf(-7.0));
    }
}

}  // namespace
}  // namespace velmora::test

// B's lines as the derivative windows make them doubles: a column of every
// channel (convertFrameColumn) and an interleaved row (convertFrameRow), from
// views of either layout -- planar, interleaved, interleaved with padded
// rows -- and classes, against the position formula and the class's rule
// (integers divided by 255 when asked, a true division), on shapes that are
// no multiple of anything; every element of the line written, nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/BitCompare.h"
#include "warp/views/ViewColumns.h"
#include "warp/views/ViewRows.h"

namespace velmora::test {
namespace {

struct Shape {
    std::int32_t width, height, channels;
};

// Element (x, y, c) of a view holds code(x, y, c), stored as S.
double code(std::int64_t x, std::int64_t y, std::int64_t c) { return static_cast<double>((x * 31 + y * 7 + c * 3) % 250); }

template <typename S>
void checkLines(const Shape& s, bool divide) {
    const std::int64_t W = s.width, H = s.height, C = s.channels;
    struct Layout {
        const char* name;
        std::int64_t column, row, channel, count;
    };
    const Layout layouts[] = {{"planar", H, 1, W * H, W * H * C},
                              {"interleaved", C, W * C, 1, W * H * C},
                              {"padded rows", C, W * C + 5, 1, (W * C + 5) * H}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::vector<S> data(static_cast<std::size_t>(layout.count), static_cast<S>(251));
        for (std::int64_t x = 0; x < W; ++x)
            for (std::int64_t y = 0; y < H; ++y)
                for (std::int64_t c = 0; c < C; ++c)
                    data[static_cast<std::size_t>(x * layout.column + y * layout.row + c * layout.channel)] =
                        static_cast<S>(code(x, y, c));
        ElementClass elementClass = ElementClass::Double;
        if (std::is_same<S, std::uint8_t>::value) elementClass = ElementClass::UInt8;
        if (std::is_same<S, std::int16_t>::value) elementClass = ElementClass::Int16;
        if (std::is_same<S, float>::value) elementClass = ElementClass::Single;
        const SampleView view{data.data(), elementClass, divide, s.width, s.height, s.channels,
                              layout.column, layout.row, layout.channel};
        const auto expected = [&](std::int64_t x, std::int64_t y, std::int64_t c) {
            const double value = code(x, y, c);
            return divide && !std::is_floating_point<S>::value ? value / 255.0 : value;
        };
        // A column: channel c's rows at out[c * stride + y]; the gaps untouched.
        const std::int64_t stride = H + 3;
        for (std::int32_t x : {0, s.width / 2, s.width - 1}) {
            std::vector<double> out(static_cast<std::size_t>(stride * C), -9.0);
            convertFrameColumn(view, x, out.data(), stride);
            for (std::int64_t c = 0; c < C; ++c)
                for (std::int64_t y = 0; y < stride; ++y) {
                    const double want = y < H ? expected(x, y, c) : -9.0;
                    ASSERT_EQ(bitsOf(want), bitsOf(out[static_cast<std::size_t>(c * stride + y)]))
                        << "column " << x << ", channel " << c << ", row " << y;
                }
        }
        // A row: element (x, c) at out[x * C + c], one past it untouched.
        for (std::int32_t y : {0, s.height / 2, s.height - 1}) {
            std::vector<double> out(static_cast<std::size_t>(W * C + 1), -9.0);
            convertFrameRow(view, y, out.data());
            for (std::int64_t x = 0; x < W; ++x)
                for (std::int64_t c = 0; c < C; ++c)
                    ASSERT_EQ(bitsOf(expected(x, y, c)), bitsOf(out[static_cast<std::size_t>(x * C + c)]))
                        << "row " << y << ", pixel " << x << ", channel " << c;
            ASSERT_EQ(bitsOf(-9.0), bitsOf(out.back()));
        }
    }
}

TEST(LineConversion, ColumnsAndRowsOfEveryLayoutAndClass) {
    for (const Shape& s : {Shape{1, 1, 1}, Shape{7, 5, 3}, Shape{13, 33, 1}, Shape{3, 17, 5}}) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels);
        for (bool divide : {true, false}) {
            SCOPED_TRACE(divide ? "divided by 255" : "as stored");
            checkLines<double>(s, divide);
            checkLines<float>(s, divide);
            checkLines<std::uint8_t>(s, divide);
            checkLines<std::int16_t>(s, divide);
        }
    }
}

}  // namespace
}  // namespace velmora::test

/*
 * Checks the frame warp and its sampler for each entry of warpImplementations(): on small cases
 * worked by hand, on properties of whole frames, on the number of buffers acquired, and against a
 * separate Hermite interpolation in long double. The tests build their images with the helpers
 * below, run the implementation through the fixture or GetParam(), and compare with sameImage
 * where the result must be exact, or with closeTo where the reference rounds differently. Images,
 * helpers and reference planes share one layout: row by row, with a pixel's channels side by side.
 * The generators have fixed seeds and are drawn from in order, so an added draw changes the inputs
 * after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "WarpBitCompare.h"
#include "WarpImplementations.h"
#include "support/ArrayNewProbe.h"

namespace velmora {
namespace test {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The values must number exactly width * height * channels, since the copy does not compare their
// count with the shape. For 2 x 1 x 2 the order is pixel 0 channel 0, pixel 0 channel 1, pixel 1
// channel 0, pixel 1 channel 1.
Image<double> makeImage(std::int32_t width, std::int32_t height, std::int32_t channels,
                        const std::vector<double>& values) {
    Image<double> image;
    image.setShape(width, height, channels);
    std::copy(values.begin(), values.end(), image.samples);
    return image;
}

Image<double> filledImage(std::int32_t width, std::int32_t height, std::int32_t channels,
                          double value) {
    return makeImage(width, height, channels,
                     std::vector<double>(static_cast<std::size_t>(width) * height * channels,
                                         value));
}

// Values between 0.5 and 3 are finite, positive and far from overflow, so a warp that lands on
// whole pixels must give back B's samples bit for bit. A -0 would come back as +0, and a huge
// sample as NaN.
Image<double> randomImage(std::int32_t width, std::int32_t height, std::int32_t channels,
                          std::mt19937_64& random) {
    std::uniform_real_distribution<double> value(0.5, 3.0);
    std::vector<double> values(static_cast<std::size_t>(width) * height * channels);
    for (double& v : values) v = value(random);
    return makeImage(width, height, channels, values);
}

// The row is widened to 64 bits before the multiplication, so the index is not computed in 32
// bits. In a 5 x 4 x 3 image, x = 2, y = 1, c = 1 gives (1 * 5 + 2) * 3 + 1 = 22.
double& at(Image<double>& image, std::int32_t x, std::int32_t y, std::int32_t c) {
    return image.samples[(static_cast<std::int64_t>(y) * image.width + x) * image.channels + c];
}

double at(const Image<double>& image, std::int32_t x, std::int32_t y, std::int32_t c) {
    return image.samples[(static_cast<std::int64_t>(y) * image.width + x) * image.channels + c];
}

class FlowWarp : public ImplementationTest<WarpImplementation> {
protected:
    // Takes A before B, while the implementation's own warp takes B first; both have the same
    // type, so a swap compiles and shows up only in the values. The result starts with no shape
    // set, so tests that need an existing buffer call GetParam().warp themselves.
    Image<double> warp(const Image<double>& a, const Image<double>& b, const Image<double>& u,
                       const Image<double>& v) const {
        Image<double> result;
        GetParam().warp(b, a, result, u, v);
        return result;
    }
};

// ---------------------------------------------------------------------------
// Small cases written out by hand.

struct WarpCase {
    const char* name;
    std::int32_t width, height, channels;
    // Each list holds width * height * channels values, flows included, in the order makeImage
    // expects. Within a case A and B share no value, so the expected list shows which frame a
    // pixel came from.
    std::vector<double> b, a, u, v, expected;
};

// The comparison is bit for bit, so expected values must come out exactly in double. In the first
// case pixel 0 lies at X = 0.5 and the cubic gives (0 + 1) / 2 + (0.5 - 1) / 8 = 0.4375; pixel 2
// gives 2.5 + (1 - 0.5) / 8 = 2.5625. For the large samples, nine times 1.99e307 is 1.791e308,
// below the largest double of about 1.798e308, while nine times 2e307 is 1.8e308 and overflows to
// infinity, which times zero is NaN.
const std::vector<WarpCase> kWarpCases = {
    // Dx is 0.5, 1, 1, 0.5: cubics between neighbours at s = 0.5; X = 3.5 leaves.
    {"half-pixel shift of the row 0 1 2 3", 4, 1, 1,
     {0, 1, 2, 3}, {9, 9, 9, 9}, {0.5, 0.5, 0.5, 0.5}, {0, 0, 0, 0},
     {0.4375, 1.5, 2.5625, 9}},
    {"half-pixel shift down the column 0 1 2", 1, 3, 1,
     {0, 1, 2}, {9, 9, 9}, {0, 0, 0}, {0.5, 0.5, 0.5},
     {0.4375, 1.5625, 9}},
    // W = 1: only X = 0 is inside (0 + -0.0 is +0.0).
    {"width 1 takes A for horizontal moves", 1, 3, 1,
     {1, 2, 3}, {7, 8, 9}, {0.5, -0.0, -0.25}, {0, 0, 0},
     {7, 2, 9}},
    {"height 1 takes A for vertical moves", 3, 1, 1,
     {1, 2, 3}, {7, 8, 9}, {0, 0, 0}, {1e-9, 0, -1e-9},
     {7, 2, 9}},
    // X = W - 1 exactly is inside, with x0 = x1 = W - 1 and s = 0.
    {"positions exactly on the last column", 3, 2, 1,
     {1, 2, 4, 10, 20, 40}, {7, 8, 9, 70, 80, 90}, {2, 1, 0, 2, 1, 0}, {0, 0, 0, -1, -1, -1},
     {4, 4, 4, 4, 4, 4}},
    {"positions just outside the first and last column", 3, 1, 1,
     {1, 2, 4}, {7, 8, 9}, {-4.9e-324, 1.0000001, 0}, {0, 0, 0},
     {7, 8, 4}},
    {"NaN horizontal displacement makes every channel NaN", 3, 1, 2,
     {1, 10, 2, 20, 4, 40}, {7, 70, 8, 80, 9, 90}, {0, 0, kNaN, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
     {1, 10, kNaN, kNaN, 4, 40}},
    {"NaN vertical displacement makes every channel NaN", 1, 3, 2,
     {1, 10, 2, 20, 4, 40}, {7, 70, 8, 80, 9, 90}, {0, 0, 0, 0, 0, 0}, {kNaN, 0, 0, 0, 0, 0},
     {kNaN, kNaN, 2, 20, 4, 40}},
    // Ordered comparisons: a NaN coordinate never decides, the other one does.
    {"infinite displacements take A", 3, 2, 1,
     {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {kInf, -kInf, 0, 0, kNaN, kInf},
     {0, 0, kInf, -kInf, kInf, kNaN},
     {7, 8, 9, 10, 11, 12}},
    {"NaN displacement takes A where the other component leaves the frame", 2, 1, 1,
     {1, 2}, {7, 8}, {kNaN, -3}, {5, kNaN},
     {7, 8}},
    // A whole-pixel position still sums the patch's terms, each times s^i t^j = 0:
    // B's sample comes back while the coefficients' sums (nine times the
    // sample, for one pixel) stay finite, and a -0 sample as +0.
    {"whole pixel of 1.99e307: the patch sums stay finite", 1, 1, 1,
     {1.99e307}, {7}, {0}, {0},
     {1.99e307}},
    {"whole pixel of 2e307: the patch sums overflow", 1, 1, 1,
     {2e307}, {7}, {0}, {0},
     {kNaN}},
    {"whole pixel of 1e308: the patch sums overflow", 1, 1, 1,
     {1e308}, {7}, {0}, {0},
     {kNaN}},
    {"whole pixel of -0 gives +0", 1, 1, 1,
     {-0.0}, {7}, {0}, {0},
     {0.0}},
    // The displacement of a pixel is its own first flow channel; with the
    // element at the pixel index pixel 1 would read U's NaN.
    {"two-channel flow read from each pixel's first channel", 2, 1, 2,
     {1, 10, 2, 20}, {7, 70, 8, 80}, {1, kNaN, 0, kNaN}, {0, kNaN, 0, 5},
     {2, 20, 2, 20}},
};

TEST_P(FlowWarp, WorkedExamples) {
    for (const WarpCase& c : kWarpCases) {
        SCOPED_TRACE(c.name);
        const Image<double> b = makeImage(c.width, c.height, c.channels, c.b);
        const Image<double> a = makeImage(c.width, c.height, c.channels, c.a);
        const Image<double> u = makeImage(c.width, c.height, c.channels, c.u);
        const Image<double> v = makeImage(c.width, c.height, c.channels, c.v);
        const Image<double> expected = makeImage(c.width, c.height, c.channels, c.expected);
        EXPECT_TRUE(sameImage(expected, warp(a, b, u, v)));
    }
}

// ---------------------------------------------------------------------------
// Whole-frame properties.

struct Shape {
    std::int32_t width, height, channels;
};

// With s = t = 0 at every pixel, the patch must return the corner sample without any rounding. The
// shapes of width or height 1 add cells whose two corners along that axis are the same sample.
TEST_P(FlowWarp, ZeroDisplacementReproducesB) {
    std::mt19937_64 random(21);
    for (const Shape& s : {Shape{1, 1, 1}, Shape{1, 5, 2}, Shape{5, 1, 3}, Shape{4, 3, 1},
                           Shape{7, 6, 5}}) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels);
        const Image<double> b = randomImage(s.width, s.height, s.channels, random);
        const Image<double> a = randomImage(s.width, s.height, s.channels, random);
        const Image<double> zero = filledImage(s.width, s.height, s.channels, 0.0);
        EXPECT_TRUE(sameImage(b, warp(a, b, zero, zero)));
    }
}

TEST_P(FlowWarp, IntegerShiftsTakeAWhereTheyLeaveTheFrame) {
    std::mt19937_64 random(22);
    const std::int32_t W = 5, H = 4, C = 3;
    const Image<double> b = randomImage(W, H, C, random);
    const Image<double> a = randomImage(W, H, C, random);
    // Shifts along one axis, along both, and almost across the whole frame. With {4, -3} on the 5
    // x 4 frame only pixel (0, 3) stays inside and reads B at (4, 0); the other 19 pixels take A.
    const int shifts[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-2, 1}, {4, -3}};
    for (const auto& shift : shifts) {
        SCOPED_TRACE(::testing::Message() << "u=" << shift[0] << " v=" << shift[1]);
        const Image<double> u = filledImage(W, H, C, shift[0]);
        const Image<double> v = filledImage(W, H, C, shift[1]);
        Image<double> expected = filledImage(W, H, C, 0.0);
        for (std::int32_t y = 0; y < H; ++y) {
            for (std::int32_t x = 0; x < W; ++x) {
                const std::int32_t sx = x + shift[0], sy = y + shift[1];
                const bool inside = sx >= 0 && sx < W && sy >= 0 && sy < H;
                for (std::int32_t c = 0; c < C; ++c) {
                    // The fallback is not displaced: A is read at the pixel itself, B at the
                    // shifted position.
                    at(expected, x, y, c) = inside ? at(b, sx, sy, c) : at(a, x, y, c);
                }
            }
        }
        EXPECT_TRUE(sameImage(expected, warp(a, b, u, v)));
    }
}

// A non-finite sample of B spoils, in its own channel, every pixel whose cell
// or derivative stencils reach it (columns x0 - 1 ... x1 + 1, rows y0 - 1 ...
// y1 + 1, clamped), even at zero displacement; everything else is B.
TEST_P(FlowWarp, NonFiniteSamplesOfBSpoilThePixelsThatReachThem) {
    std::mt19937_64 random(23);
    const std::int32_t W = 6, H = 5, C = 3;
    struct Bad { std::int32_t x, y, c; double value; };
    for (const Bad& bad : {Bad{3, 2, 1, kNaN}, Bad{0, 0, 0, kInf}, Bad{5, 4, 2, -kInf},
                           Bad{5, 1, 0, kNaN}}) {
        SCOPED_TRACE(::testing::Message() << "bad sample at " << bad.x << "," << bad.y
                                          << " channel " << bad.c << " = " << bad.value);
        Image<double> b = randomImage(W, H, C, random);
        at(b, bad.x, bad.y, bad.c) = bad.value;
        const Image<double> a = randomImage(W, H, C, random);
        const Image<double> zero = filledImage(W, H, C, 0.0);
        Image<double> expected = b;
        for (std::int32_t y = 0; y < H; ++y) {
            for (std::int32_t x = 0; x < W; ++x) {
                // x1 and y1 are the cell's far corner. The derivative there looks one sample
                // further, so a pixel reaches two samples right and down but only one left and up.
                // The bad sample at (3, 2) therefore spoils x = 1 to 4 and y = 0 to 3, sixteen
                // pixels, and the one in the corner (5, 4) spoils x = 3 to 5 and y = 2 to 4, nine
                // pixels.
                const std::int32_t x1 = std::min(x + 1, W - 1), y1 = std::min(y + 1, H - 1);
                const bool reached =
                    bad.x >= std::max(x - 1, 0) && bad.x <= std::min(x1 + 1, W - 1) &&
                    bad.y >= std::max(y - 1, 0) && bad.y <= std::min(y1 + 1, H - 1);
                // An infinite sample is expected as NaN too, because the patch multiplies it by
                // powers of s and t that are zero here.
                if (reached) at(expected, x, y, bad.c) = kNaN;
            }
        }
        EXPECT_TRUE(sameImage(expected, warp(a, b, zero, zero)));
    }
}

TEST_P(FlowWarp, EmptyShapesGiveAnEmptyResult) {
    // One zero is enough to leave no elements, yet the other two extents must still be carried
    // over to the result.
    for (const Shape& s : {Shape{0, 0, 0}, Shape{0, 3, 2}, Shape{3, 0, 2}, Shape{0, 0, 3},
                           Shape{2, 2, 0}}) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels);
        Image<double> b, a, u, v;
        for (Image<double>* image : {&b, &a, &u, &v}) {
            image->setShape(s.width, s.height, s.channels);
        }
        // Starts with a shape and a buffer, so the warp has to take both away; a result that was
        // empty from the start would meet most of the checks below untouched.
        Image<double> result = filledImage(2, 1, 1, 5.0);
        GetParam().warp(b, a, result, u, v);
        EXPECT_EQ(result.width, s.width);
        EXPECT_EQ(result.height, s.height);
        EXPECT_EQ(result.channels, s.channels);
        EXPECT_EQ(result.elementCount, 0);
        EXPECT_EQ(result.samples, nullptr);
    }
}

// The result is reshaped only when its shape differs; either way every
// element is written.
TEST_P(FlowWarp, ResultIsReshapedOnlyOnADifference) {
    std::mt19937_64 random(24);
    const std::int32_t W = 4, H = 3, C = 2;
    const Image<double> b = randomImage(W, H, C, random);
    const Image<double> a = randomImage(W, H, C, random);
    const Image<double> u = filledImage(W, H, C, 0.25);
    const Image<double> v = filledImage(W, H, C, -0.75);
    // A quarter pixel right and three quarters up: row 0 and the last column leave the frame and
    // take A, the rest is interpolated, so both ways of writing an element take part.
    const Image<double> fresh = warp(a, b, u, v);

    // The NaN filling makes a skipped element visible, as fresh holds finite values only. The
    // address is noted before the warp to show that a matching shape keeps its buffer.
    Image<double> reused = filledImage(W, H, C, kNaN);
    const double* buffer = reused.samples;
    GetParam().warp(b, a, reused, u, v);
    EXPECT_EQ(reused.samples, buffer);
    EXPECT_TRUE(sameImage(fresh, reused));

    // 3 x 4 x 2 has the same 24 elements as 4 x 3 x 2, so comparing element counts alone would
    // leave the wrong width and height in place.
    for (const Shape& s : {Shape{H, W, C}, Shape{W, H, 1}, Shape{1, 1, 1}}) {
        Image<double> other = filledImage(s.width, s.height, s.channels, kNaN);
        GetParam().warp(b, a, other, u, v);
        EXPECT_TRUE(sameImage(fresh, other));
    }
}

// On records the warp reads every record where it lies and writes the
// result in place: warpFrame acquires its window of rows (one buffer for
// B's rows, the three derivative images and the rows they hold), one buffer
// for a row of U and V (a record's flows hold a channel between pixels) and,
// when its shape is not yet right, the result's buffer; the sampler, given
// the derivatives, only the row of U and V.
TEST_P(FlowWarp, AcquiresTheWindowAndAMisshapenResultOnly) {
    std::mt19937_64 random(28);
    const std::int32_t W = 5, H = 4, C = 2;
    const Image<double> b = randomImage(W, H, C, random);
    const Image<double> a = randomImage(W, H, C, random);
    const Image<double> u = filledImage(W, H, C, 0.5), v = filledImage(W, H, C, 0.25);
    Image<double> shaped = filledImage(W, H, C, 0.0);
    // One extra row is enough to require a new buffer. The warp leaves this image in the right
    // shape, so it can serve for a single count.
    Image<double> misshapen = filledImage(W, H + 1, C, 0.0);

    // The choice rests on the text of the name: a threaded implementation named without "threads"
    // would be held to the counts for one thread.
    if (GetParam().name.find("threads") != std::string::npos) {
        GTEST_SKIP() << "each thread started has its own window: counted on one thread";
    }
    // The watch is made just before the operation and read just after it, so the images, built
    // beforehand, stay out of the count.
    const auto arraysAcquiredBy = [](const auto& operation) {
        const ArrayNewWatch watch;
        operation();
        return watch.allocations();
    };
    EXPECT_EQ(arraysAcquiredBy([&] { GetParam().warp(b, a, shaped, u, v); }), 2u) << "result already shaped";
    EXPECT_EQ(arraysAcquiredBy([&] { GetParam().warp(b, a, misshapen, u, v); }), 3u) << "result reshaped";

    // One image plays all three derivative roles, because this check looks at the count and not at
    // the values.
    const Image<double> dx = randomImage(W, H, C, random);
    EXPECT_EQ(arraysAcquiredBy([&] { GetParam().sample(b, a, shaped, dx, dx, dx, u, v); }), 1u) << "sampler";
}

// Each channel is interpolated on its own with its pixel's one displacement,
// taken from the first flow channel: the other flow channels hold NaN and
// huge values and must not be read.
TEST_P(FlowWarp, ChannelsAreWarpedAloneWithThePixelsDisplacement) {
    std::mt19937_64 random(25);
    std::uniform_real_distribution<double> shift(-1.6, 1.6);
    const std::int32_t W = 6, H = 5;
    for (std::int32_t C : {2, 3, 5}) {
        SCOPED_TRACE(::testing::Message() << C << " channels");
        const Image<double> b = randomImage(W, H, C, random);
        const Image<double> a = randomImage(W, H, C, random);
        Image<double> u = filledImage(W, H, C, kNaN), v = filledImage(W, H, C, 1e300);
        Image<double> u1 = filledImage(W, H, 1, 0.0), v1 = filledImage(W, H, 1, 0.0);
        for (std::int32_t p = 0; p < W * H; ++p) {
            // Element p * C is the first channel of pixel p: with C = 3, pixel 2 keeps its
            // displacement in element 6. The one-channel flows receive the same numbers, which is
            // what makes the single-channel warps below comparable.
            u.samples[p * C] = u1.samples[p] = shift(random);
            v.samples[p * C] = v1.samples[p] = shift(random);
        }
        const Image<double> all = warp(a, b, u, v);
        for (std::int32_t c = 0; c < C; ++c) {
            Image<double> b1 = filledImage(W, H, 1, 0.0), a1 = filledImage(W, H, 1, 0.0);
            Image<double> picked = filledImage(W, H, 1, 0.0);
            for (std::int32_t p = 0; p < W * H; ++p) {
                b1.samples[p] = b.samples[p * C + c];
                a1.samples[p] = a.samples[p * C + c];
                picked.samples[p] = all.samples[p * C + c];
            }
            // Bit equality, not closeness: a channel's result must not depend on its place in the
            // pixel or on how many channels stand beside it, even where an implementation handles
            // several at once.
            EXPECT_TRUE(sameImage(warp(a1, b1, u1, v1), picked)) << "channel " << c;
        }
    }
}

// ---------------------------------------------------------------------------
// Independent reference: the bicubic Hermite patch through the corner values
// and derivatives, evaluated with the Hermite basis in long double.

struct ReferenceFrame {
    std::int32_t width, height, channels;
    // The samples and their horizontal, vertical and mixed derivatives, each laid out like the
    // image. Both places that build a frame fill these by position, so changing the order here
    // would silently swap their roles.
    std::vector<long double> f, fx, fy, fxy;

    long double get(const std::vector<long double>& plane, std::int32_t x, std::int32_t y,
                    std::int32_t c) const {
        return plane[(static_cast<std::size_t>(y) * width + x) * channels + c];
    }
};

std::vector<long double> toLong(const Image<double>& image) {
    return std::vector<long double>(image.samples, image.samples + image.elementCount);
}

// Central differences, half the larger neighbour minus the smaller, borders
// repeated; the mixed derivative is the vertical difference of the horizontal one.
ReferenceFrame centralDifferences(const Image<double>& b) {
    ReferenceFrame frame{b.width, b.height, b.channels, toLong(b), {}, {}, {}};
    const std::size_t n = frame.f.size();
    frame.fx.resize(n);
    frame.fy.resize(n);
    frame.fxy.resize(n);
    auto index = [&](std::int32_t x, std::int32_t y, std::int32_t c) {
        return (static_cast<std::size_t>(y) * b.width + x) * b.channels + c;
    };
    // At a border the pixel itself stands in for the missing neighbour, and the difference is
    // still halved. The row 0 1 2 3 gives (1 - 0) / 2 = 0.5, then 1, 1 and 0.5. With an extent of
    // 1 both neighbours are the same sample and the derivative is 0.
    auto left = [&](std::int32_t x) { return std::max(x - 1, 0); };
    auto right = [&](std::int32_t x) { return std::min(x + 1, b.width - 1); };
    auto up = [&](std::int32_t y) { return std::max(y - 1, 0); };
    auto down = [&](std::int32_t y) { return std::min(y + 1, b.height - 1); };
    for (std::int32_t y = 0; y < b.height; ++y)
        for (std::int32_t x = 0; x < b.width; ++x)
            for (std::int32_t c = 0; c < b.channels; ++c) {
                frame.fx[index(x, y, c)] =
                    (frame.f[index(right(x), y, c)] - frame.f[index(left(x), y, c)]) / 2;
                frame.fy[index(x, y, c)] =
                    (frame.f[index(x, down(y), c)] - frame.f[index(x, up(y), c)]) / 2;
            }
    // A pass of its own, because fxy in row y reads fx in row y + 1, which the loop above has not
    // yet filled when it is at row y.
    for (std::int32_t y = 0; y < b.height; ++y)
        for (std::int32_t x = 0; x < b.width; ++x)
            for (std::int32_t c = 0; c < b.channels; ++c)
                frame.fxy[index(x, y, c)] =
                    (frame.fx[index(x, down(y), c)] - frame.fx[index(x, up(y), c)]) / 2;
    return frame;
}

// The four cubic Hermite weights for the values and slopes at the two ends of a cell. At s = 0
// valueAt0 is 1 and the others are 0, so the sample itself comes back. At s = 0.5 they are 0.5,
// 0.5, 0.125 and -0.125: the mean of the two values plus an eighth of the difference of the
// slopes.
long double valueAt0(long double s) { return 1 - 3 * s * s + 2 * s * s * s; }
long double valueAt1(long double s) { return 3 * s * s - 2 * s * s * s; }
long double slopeAt0(long double s) { return s - 2 * s * s + s * s * s; }
long double slopeAt1(long double s) { return s * s * s - s * s; }

// W: B sampled at (x + u, y + v) where inside, A's pixel elsewhere.
std::vector<long double> referenceWarp(const ReferenceFrame& b, const Image<double>& a,
                                       const Image<double>& u, const Image<double>& v) {
    std::vector<long double> out(static_cast<std::size_t>(a.elementCount));
    for (std::int32_t y = 0; y < u.height; ++y) {
        for (std::int32_t x = 0; x < u.width; ++x) {
            // The position is summed in double and widened only afterwards, so a sum that rounds
            // onto a border counts as lying on it; long double serves the interpolation alone.
            const double X = x + at(u, x, y, 0);
            const double Y = y + at(v, x, y, 0);
            // Both borders are included. A NaN position fails these comparisons and would take A
            // here, unlike the NaN results in the worked cases, so this reference is for flows
            // without NaN.
            const bool inside = X >= 0 && X <= b.width - 1 && Y >= 0 && Y <= b.height - 1;
            // The conversion to an integer happens only for positions inside, where the value
            // fits; a far-off position would be undefined behaviour. The zeros used otherwise are
            // never read as a cell.
            const std::int32_t x0 = inside ? static_cast<std::int32_t>(std::floor(X)) : 0;
            const std::int32_t y0 = inside ? static_cast<std::int32_t>(std::floor(Y)) : 0;
            // On the last column x0 + 1 would lie past the frame, so both corners become the same
            // sample. Nothing is lost, since s is 0 there and the second corner has zero weight.
            const std::int32_t cx[2] = {x0, std::min(x0 + 1, b.width - 1)};
            const std::int32_t cy[2] = {y0, std::min(y0 + 1, b.height - 1)};
            const long double s = static_cast<long double>(X) - x0;
            const long double t = static_cast<long double>(Y) - y0;
            const long double hs[2] = {valueAt0(s), valueAt1(s)};
            const long double gs[2] = {slopeAt0(s), slopeAt1(s)};
            const long double ht[2] = {valueAt0(t), valueAt1(t)};
            const long double gt[2] = {slopeAt0(t), slopeAt1(t)};
            for (std::int32_t c = 0; c < b.channels; ++c) {
                long double value = at(a, x, y, c);
                if (inside) {
                    value = 0;
                    // Sums over the four corners, i across and j down. Each weight is a horizontal
                    // one times a vertical one: fx takes the slope weight in s, fy the slope
                    // weight in t, and fxy both.
                    for (int i = 0; i < 2; ++i)
                        for (int j = 0; j < 2; ++j)
                            value += hs[i] * ht[j] * b.get(b.f, cx[i], cy[j], c) +
                                     gs[i] * ht[j] * b.get(b.fx, cx[i], cy[j], c) +
                                     hs[i] * gt[j] * b.get(b.fy, cx[i], cy[j], c) +
                                     gs[i] * gt[j] * b.get(b.fxy, cx[i], cy[j], c);
                }
                out[(static_cast<std::size_t>(y) * u.width + x) * b.channels + c] = value;
            }
        }
    }
    return out;
}

// Smooth frame and smooth flow of up to +-1.7 pixels: most positions fall
// between samples, some beyond the border. One flow lands every pixel
// exactly on the last column.
struct SmoothCase {
    Image<double> a, b, u, v;
};

SmoothCase smoothCase(const Shape& shape, std::mt19937_64& random, bool ontoLastColumn) {
    std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
    const double p[6] = {phase(random), phase(random), phase(random),
                         phase(random), phase(random), phase(random)};
    SmoothCase sc{filledImage(shape.width, shape.height, shape.channels, 0.0),
                  filledImage(shape.width, shape.height, shape.channels, 0.0),
                  filledImage(shape.width, shape.height, shape.channels, 0.0),
                  filledImage(shape.width, shape.height, shape.channels, 0.0)};
    for (std::int32_t y = 0; y < shape.height; ++y) {
        for (std::int32_t x = 0; x < shape.width; ++x) {
            for (std::int32_t c = 0; c < shape.channels; ++c) {
                // B stays within 1.5 of zero while A starts at 100, so the size of a result tells
                // which frame it came from. The comparison test relies on this gap.
                at(sc.b, x, y, c) = std::sin(0.7 * x + 0.4 * y + p[0] + c) +
                                    0.5 * std::cos(0.3 * x - 0.8 * y + p[1] * c);
                at(sc.a, x, y, c) = 100.0 + x + 10.0 * y + 0.1 * c;
            }
            // The first form puts X exactly on W - 1: with width 9, pixel 2 moves by 6 to column
            // 8. V still varies then, so rows fall between samples or leave the frame. Only
            // channel 0 is set; the other flow channels stay 0.
            at(sc.u, x, y, 0) = ontoLastColumn ? shape.width - 1 - x
                                               : 1.7 * std::sin(0.5 * x + 0.3 * y + p[2]);
            at(sc.v, x, y, 0) = 1.7 * std::cos(0.2 * x - 0.6 * y + p[3]);
        }
    }
    return sc;
}

TEST_P(FlowWarp, MatchesHermiteReferenceOnSmoothFlows) {
    std::mt19937_64 random(26);
    const Shape shapes[] = {{9, 7, 1}, {8, 6, 2}, {2, 9, 3}, {12, 2, 1}, {5, 5, 4}};
    for (const Shape& shape : shapes) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(::testing::Message() << shape.width << "x" << shape.height << "x"
                                              << shape.channels << " round " << round);
            // Rounds 0 to 2 use the wavy flow with new phases each time, round 3 the flow onto the
            // last column.
            const SmoothCase sc = smoothCase(shape, random, round == 3);
            const Image<double> bBefore = sc.b;
            const Image<double> result = warp(sc.a, sc.b, sc.u, sc.v);
            const std::vector<long double> reference =
                referenceWarp(centralDifferences(sc.b), sc.a, sc.u, sc.v);
            ASSERT_EQ(result.elementCount, static_cast<std::int32_t>(reference.size()));
            EXPECT_TRUE(closeTo(reference.data(), result.samples, reference.size(), 1e-12L));
            // B is an input and must come out of the warp unchanged.
            EXPECT_TRUE(sameImage(bBefore, sc.b));
            // The fallback is copied, not computed.
            for (std::int32_t i = 0; i < result.elementCount; ++i) {
                // Interpolated values stay far below 100, so this picks out the pixels taken from
                // A. The reference carried the same double through long double, which loses
                // nothing, so the bits must agree and not merely be close.
                if (result.samples[i] >= 100.0) {
                    ASSERT_EQ(bitsOf(result.samples[i]), bitsOf(static_cast<double>(reference[i])));
                }
            }
        }
    }
}

// sampleWarp interpolates with the derivative images it is given, each in its role.
TEST_P(FlowWarp, SamplerUsesTheGivenDerivativeImages) {
    std::mt19937_64 random(27);
    const Shape shape{7, 6, 2};
    // The flow onto the last column would not do here: with s = 0 the horizontal slope weights
    // vanish, and dx and dxy would have no effect on the result.
    const SmoothCase sc = smoothCase(shape, random, false);
    // Three separate random images, unrelated to B. Swapping two of them, or computing the
    // derivatives from B instead, would therefore change the result.
    Image<double> dx = randomImage(shape.width, shape.height, shape.channels, random);
    Image<double> dy = randomImage(shape.width, shape.height, shape.channels, random);
    Image<double> dxy = randomImage(shape.width, shape.height, shape.channels, random);
    const ReferenceFrame frame{shape.width, shape.height, shape.channels,
                               toLong(sc.b), toLong(dx), toLong(dy), toLong(dxy)};
    Image<double> result;
    GetParam().sample(sc.b, sc.a, result, dx, dy, dxy, sc.u, sc.v);
    const std::vector<long double> reference = referenceWarp(frame, sc.a, sc.u, sc.v);
    ASSERT_EQ(result.elementCount, static_cast<std::int32_t>(reference.size()));
    EXPECT_TRUE(closeTo(reference.data(), result.samples, reference.size(), 1e-12L));
}

// One instance for each entry of warpImplementations(), so an implementation added there goes
// through the tests above with no change here.
INSTANTIATE_TEST_SUITE_P(Implementations, FlowWarp, ::testing::ValuesIn(warpImplementations()),
                         ImplementationName());

}  // namespace
}  // namespace test
}  // namespace velmora

/*
 * Runs each one-dimensional filter implementation over interleaved images of doubles, along rows
 * and along columns, and compares the results bit for bit. The filter is a correlation: taps
 * beyond an edge read the edge sample, and products are added in ascending tap order from +0.0, so
 * another order of additions can fail on rounding alone. Worked cases fix edges, signs and
 * non-finite samples, a plain loop gives the expected values for random images, and further tests
 * cover channel separation and empty shapes. Images go through the fixture's run, while the empty
 * shapes call the filter functions directly. Implementations without anyHalfWidth are given
 * half-width 1 alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "WarpBitCompare.h"
#include "WarpImplementations.h"

namespace velmora {
namespace test {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Written into every destination before a call: each element must be overwritten.
const double kUnwritten = -12345.678;

// The direction in which the taps move: Rows steps through x within a row, Columns through y
// within a column. The memory layout is the same for both.
enum class Along { Rows, Columns };

// One filter call and its result. Element (x, y, c) of source and expected lies at (y * width + x)
// * channels + c, and kernel holds 2 * halfWidth + 1 weights, or none when halfWidth is negative.
struct FilterCase {
    const char* name;
    Along along;
    std::int32_t width, height, channels;
    std::vector<double> source;
    std::vector<double> kernel;
    std::int32_t halfWidth;
    std::vector<double> expected;
};

// Half the difference of the two neighbours. With the edge sample repeated, 1 2 4 gives (2 - 1) /
// 2 = 0.5, (4 - 1) / 2 = 1.5 and (4 - 2) / 2 = 1.
const std::vector<double> kCentral = {-0.5, 0.0, 0.5};

// Expected zeros are +0.0 and are compared as bits, so a result of -0.0 fails. With a negative
// half-width there are no taps, yet the destination must still be overwritten with zeros.
const std::vector<FilterCase> kFilterCases = {
    {"row 1 2 4 along rows", Along::Rows, 3, 1, 1, {1, 2, 4}, kCentral, 1, {0.5, 1.5, 1.0}},
    {"row 1 2 4 along columns", Along::Columns, 3, 1, 1, {1, 2, 4}, kCentral, 1, {0, 0, 0}},
    {"column 1 2 4 along rows", Along::Rows, 1, 3, 1, {1, 2, 4}, kCentral, 1, {0, 0, 0}},
    {"column 1 2 4 along columns", Along::Columns, 1, 3, 1, {1, 2, 4}, kCentral, 1,
     {0.5, 1.5, 1.0}},
    // Correlation: weight 0 reads the sample before the output position.
    {"kernel 1 0 0 moves a row right", Along::Rows, 4, 1, 1, {1, 2, 4, 8}, {1, 0, 0}, 1,
     {1, 1, 2, 4}},
    {"kernel 1 0 0 moves a column down", Along::Columns, 1, 4, 1, {1, 2, 4, 8}, {1, 0, 0}, 1,
     {1, 1, 2, 4}},
    {"kernel 0 0 1 moves a row left", Along::Rows, 4, 1, 1, {1, 2, 4, 8}, {0, 0, 1}, 1,
     {2, 4, 8, 8}},
    // Weights 2^k tell which column each tap read: columns 0,0,0,0,1,1,1 for
    // output 0 and 0,0,0,1,1,1,1 for output 1 (samples 1 and 1024).
    {"half-width 3 on a row of width 2", Along::Rows, 2, 1, 1, {1, 1024},
     {1, 2, 4, 8, 16, 32, 64}, 3, {15 + 112 * 1024, 7 + 120 * 1024}},
    {"half-width 3 on a column of height 2", Along::Columns, 1, 2, 1, {1, 1024},
     {1, 2, 4, 8, 16, 32, 64}, 3, {15 + 112 * 1024, 7 + 120 * 1024}},
    {"half-width 0 scales", Along::Rows, 2, 2, 1, {1, -2, 3.5, 0}, {3}, 0, {3, -6, 10.5, 0}},
    {"half-width 0 scales columns", Along::Columns, 2, 1, 2, {1, -2, 3.5, 0.25}, {-2}, 0,
     {-2, 4, -7, -0.5}},
    {"negative half-width leaves zeros", Along::Rows, 2, 2, 1, {1, 2, 3, 4}, {}, -1,
     {0, 0, 0, 0}},
    {"negative half-width leaves zeros in columns", Along::Columns, 3, 1, 1, {1, 2, 3}, {}, -2,
     {0, 0, 0}},
    // The zero-weight centre tap turns an infinite sample into NaN.
    {"row 1 inf 4 8", Along::Rows, 4, 1, 1, {1, kInf, 4, 8}, kCentral, 1,
     {kInf, kNaN, -kInf, 2}},
    {"column 1 inf 4 8", Along::Columns, 1, 4, 1, {1, kInf, 4, 8}, kCentral, 1,
     {kInf, kNaN, -kInf, 2}},
    {"NaN reaches its neighbours", Along::Rows, 4, 1, 1, {1, kNaN, 4, 8}, kCentral, 1,
     {kNaN, kNaN, kNaN, 2}},
    {"width 1 gives zero", Along::Rows, 1, 2, 1, {5, -7}, kCentral, 1, {0, 0}},
    // Channels stay apart: channel 1 is channel 0 times -10.
    {"two channels", Along::Rows, 3, 1, 2, {1, -10, 2, -20, 4, -40}, kCentral, 1,
     {0.5, -5, 1.5, -15, 1.0, -10}},
    {"two channels along columns", Along::Columns, 1, 3, 2, {1, -10, 2, -20, 4, -40}, kCentral,
     1, {0.5, -5, 1.5, -15, 1.0, -10}},
};

class SeparableFilters : public ImplementationTest<FilterImplementation> {
protected:
    // Filters into a fresh destination of the source's size, as the shape doesn't change. The
    // filter gets bare pointers, so source must hold width * height * channels elements and kernel
    // enough weights for halfWidth.
    std::vector<double> run(Along along, const std::vector<double>& source, std::int32_t width,
                            std::int32_t height, std::int32_t channels,
                            const std::vector<double>& kernel, std::int32_t halfWidth) const {
        std::vector<double> destination(source.size(), kUnwritten);
        const FilterFunction filter = along == Along::Rows ? GetParam().rows : GetParam().columns;
        filter(source.data(), destination.data(), width, height, channels, kernel.data(),
               halfWidth);
        return destination;
    }
};

TEST_P(SeparableFilters, WorkedExamples) {
    for (const FilterCase& c : kFilterCases) {
        // An implementation with a fixed half-width can't take the other cases, so they are passed
        // over without a failure.
        if (!GetParam().anyHalfWidth && c.halfWidth != 1) continue;
        SCOPED_TRACE(c.name);
        // Stops here on a mistyped table row: the comparison below reads as many expected values
        // as the source has elements.
        ASSERT_EQ(c.source.size(), c.expected.size());
        // A copy from before the call, compared afterwards to show that the filter left its input
        // alone.
        const std::vector<double> source = c.source;
        const std::vector<double> result =
            run(c.along, c.source, c.width, c.height, c.channels, c.kernel, c.halfWidth);
        EXPECT_TRUE(bitsEqualOrBothNaN(c.expected.data(), result.data(), result.size()));
        EXPECT_TRUE(bitsEqual(source.data(), c.source.data(), source.size()));
    }
}

// Draws from the caller's engine, so the fixed seed and the order of calls together decide the
// samples. Adding or moving a call changes all later data in that test.
std::vector<double> randomSamples(std::size_t count, std::mt19937_64& random) {
    std::uniform_real_distribution<double> value(-4.0, 4.0);
    std::vector<double> samples(count);
    for (double& s : samples) s = value(random);
    return samples;
}

// The plain reading of the filter: per element, taps in ascending order from +0.0.
std::vector<double> referenceFilter(Along along, const std::vector<double>& source,
                                    std::int32_t width, std::int32_t height,
                                    std::int32_t channels, const std::vector<double>& kernel,
                                    std::int32_t n) {
    std::vector<double> out(source.size());
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            for (std::int32_t c = 0; c < channels; ++c) {
                // Starting at +0.0 matters for signs: a lone product of -0.0 plus +0.0 gives +0.0.
                double sum = 0.0;
                for (std::int32_t t = -n; t <= n; ++t) {
                    std::int32_t sx = x, sy = y;
                    // Clamping repeats the edge sample: at width 4, x = 0 with t = -1 reads column
                    // 0, and x = 3 with t = 1 reads column 3.
                    if (along == Along::Rows) sx = std::min(std::max(x + t, 0), width - 1);
                    if (along == Along::Columns) sy = std::min(std::max(y + t, 0), height - 1);
                    // The first weight goes with the lowest position, t = -n, so the kernel is not
                    // reversed as in a convolution.
                    sum = kernel[t + n] * source[(sy * width + sx) * channels + c] + sum;
                }
                out[(y * width + x) * channels + c] = sum;
            }
        }
    }
    return out;
}

TEST_P(SeparableFilters, MatchesPlainCorrelationOnRandomImages) {
    std::mt19937_64 random(7);
    struct Shape { std::int32_t width, height, channels, halfWidth; };
    // Includes half-widths as large as the image or larger: in the 2x2 shape with half-width 4,
    // output column 0 reads column 0 for taps -4 to 0 and column 1 for taps 1 to 4.
    const Shape shapes[] = {{7, 5, 1, 1}, {6, 4, 3, 2}, {5, 6, 4, 1}, {4, 3, 5, 3},
                            {3, 7, 8, 1}, {2, 2, 9, 4}, {9, 1, 6, 2}, {1, 9, 7, 0}};
    for (const Shape& shape : shapes) {
        if (!GetParam().anyHalfWidth && shape.halfWidth != 1) continue;
        for (Along along : {Along::Rows, Along::Columns}) {
            SCOPED_TRACE(::testing::Message()
                         << shape.width << "x" << shape.height << "x" << shape.channels
                         << " n=" << shape.halfWidth
                         << (along == Along::Rows ? " rows" : " columns"));
            const std::vector<double> source = randomSamples(
                static_cast<std::size_t>(shape.width) * shape.height * shape.channels, random);
            const std::vector<double> kernel =
                randomSamples(static_cast<std::size_t>(2 * shape.halfWidth + 1), random);
            const std::vector<double> expected = referenceFilter(
                along, source, shape.width, shape.height, shape.channels, kernel,
                shape.halfWidth);
            const std::vector<double> result = run(along, source, shape.width, shape.height,
                                                   shape.channels, kernel, shape.halfWidth);
            // The samples and weights are finite and small, so no NaN can arise and plain bit
            // equality is enough.
            EXPECT_TRUE(bitsEqual(expected.data(), result.data(), result.size()));
        }
    }
}

// Every channel of an interleaved image, whatever their number, must come
// out exactly as if it had been filtered alone: no channel reads another's
// samples.
TEST_P(SeparableFilters, ChannelsComeOutAsIfFilteredAlone) {
    std::mt19937_64 random(11);
    const std::int32_t width = 5, height = 4;
    // The wider kernel where it is supported, otherwise the one half-width each implementation
    // takes.
    const std::int32_t n = GetParam().anyHalfWidth ? 2 : 1;
    for (std::int32_t channels : {2, 4, 5, 9}) {
        for (Along along : {Along::Rows, Along::Columns}) {
            SCOPED_TRACE(::testing::Message() << channels << " channels"
                                              << (along == Along::Rows ? " rows" : " columns"));
            const std::vector<double> source =
                randomSamples(static_cast<std::size_t>(width) * height * channels, random);
            const std::vector<double> kernel = randomSamples(2 * n + 1, random);
            // Both this result and the single-channel ones come from the implementation under
            // test, so the comparison shows separation of channels; the values themselves are
            // checked against referenceFilter above.
            const std::vector<double> all =
                run(along, source, width, height, channels, kernel, n);
            for (std::int32_t c = 0; c < channels; ++c) {
                std::vector<double> alone(static_cast<std::size_t>(width) * height);
                std::vector<double> picked(alone.size());
                // Channel c of pixel p sits at p * channels + c: with 4 channels, channel 1 of
                // pixel 2 is element 9.
                for (std::size_t p = 0; p < alone.size(); ++p) alone[p] = source[p * channels + c];
                const std::vector<double> filtered = run(along, alone, width, height, 1, kernel, n);
                for (std::size_t p = 0; p < alone.size(); ++p) picked[p] = all[p * channels + c];
                EXPECT_TRUE(bitsEqual(filtered.data(), picked.data(), picked.size()))
                    << "channel " << c;
            }
        }
    }
}

// Empty shapes: nothing is read or written, null buffers included.
TEST_P(SeparableFilters, EmptyShapesTouchNothing) {
    struct Shape { std::int32_t width, height, channels; };
    // Each shape has a zero extent and so no elements. In 3x2x0 the pixel loops still have a
    // range, and with width or height 0 the last index to clamp to would be -1.
    const Shape shapes[] = {{0, 0, 0}, {0, 3, 2}, {3, 0, 2}, {3, 2, 0}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(::testing::Message() << shape.width << "x" << shape.height << "x"
                                          << shape.channels);
        for (const FilterFunction& filter : {GetParam().rows, GetParam().columns}) {
            filter(nullptr, nullptr, shape.width, shape.height, shape.channels, kCentral.data(),
                   1);
            // With valid addresses a stray write to the first element shows up as a changed guard.
            // Filtering the 1.0 with kCentral would give 0, which differs from the guard's value.
            double guard = kUnwritten;
            const double source = 1.0;
            filter(&source, &guard, shape.width, shape.height, shape.channels, kCentral.data(),
                   1);
            EXPECT_EQ(bitsOf(guard), bitsOf(kUnwritten));
        }
    }
}

// Each test runs once per implementation in the list, so a new one added there gets all of these
// checks.
INSTANTIATE_TEST_SUITE_P(Implementations, SeparableFilters,
                         ::testing::ValuesIn(filterImplementations()), ImplementationName());

}  // namespace
}  // namespace test
}  // namespace velmora

// Bilinear resize: scaleBy on the record and the resampleBilinear kernel,
// both against a plain reading of the mapping (i + 1) / ratio - 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "ImageTestSupport.h"
#include "image/Image.h"
#include "support/ArrayNewProbe.h"

namespace velmora::test {
namespace {

// Checks bilinear resizing by working out the expected image a second time with a slow, literal
// implementation. A table of cases feeds the same samples to that reference, to a record's scaleBy
// and to the bare kernel, and the results must agree to the bit; where a row has hand-written
// values, they check the reference first. The other tests cover the independence of channels, the
// ratios and shapes that must be refused, and an allocation that throws. The last two take a
// snapshot just before the call and compare the record with it afterwards.
struct Resized {
    std::int32_t width, height;
    std::vector<double> values;
};

// Straight from the description: truncate the position, clamp the fraction to
// [0, 1] and the neighbours to the edge, add the four weighted samples to 0 in
// the order (ix, iy), (ix, iy + 1), (ix + 1, iy), (ix + 1, iy + 1).
Resized referenceResize(const std::vector<double>& source, std::int32_t width, std::int32_t height,
                        std::int32_t channels, double ratio) {
    // The cast drops the fraction: 5 x 3 by 1.7 gives 8 x 5 from 8.5 and 5.1, and 3 x 3 by 0.3
    // gives 0 x 0 from 0.9. It checks no range, so callers must pass ratios whose products fit 32
    // bits.
    Resized out{static_cast<std::int32_t>(width * ratio), static_cast<std::int32_t>(height * ratio), {}};
    out.values.assign(static_cast<std::size_t>(out.width) * out.height * channels, 0.0);
    // Enlarging puts the first position below zero: ratio 2 gives 1 / 2 - 1 = -0.5, which
    // truncates to 0 and leaves a fraction of -0.5. Clamped to 0 it repeats the edge sample;
    // unclamped, 10 and 20 would blend to 1.5 * 10 - 0.5 * 20 = 5.
    auto clampFraction = [](double f) { return f >= 1.0 ? 1.0 : (f <= 0.0 ? 0.0 : f); };
    // The neighbour ix + 1 lies one past the edge when ix is the last column, and likewise for
    // rows, so both are clamped before indexing. The channels of a pixel lie side by side, hence
    // the channel is added last.
    auto at = [&](long long column, long long row, std::int32_t c) {
        column = column < 0 ? 0 : (column > width - 1 ? width - 1 : column);
        row = row < 0 ? 0 : (row > height - 1 ? height - 1 : row);
        return source[static_cast<std::size_t>((row * width + column) * channels + c)];
    };
    for (std::int32_t y = 0; y < out.height; ++y) {
        const double sy = (y + 1) / ratio - 1;
        const long long iy = static_cast<long long>(std::trunc(sy));
        const double fy = clampFraction(sy - static_cast<double>(iy));
        for (std::int32_t x = 0; x < out.width; ++x) {
            // For the row {10, 20} and ratio 2 the four positions are -0.5, 0, 0.5 and 1, giving
            // 10, 10, 15 and 20.
            const double sx = (x + 1) / ratio - 1;
            const long long ix = static_cast<long long>(std::trunc(sx));
            const double fx = clampFraction(sx - static_cast<double>(ix));
            for (std::int32_t c = 0; c < channels; ++c) {
                double sum = 0.0;
                // Floating-point addition is not associative, so regrouping or reordering these
                // sums can change the last bit, which is enough to fail the comparisons below.
                sum = sum + (1 - fx) * (1 - fy) * at(ix, iy, c);
                sum = sum + (1 - fx) * fy * at(ix, iy + 1, c);
                sum = sum + fx * (1 - fy) * at(ix + 1, iy, c);
                sum = sum + fx * fy * at(ix + 1, iy + 1, c);
                out.values[static_cast<std::size_t>((y * out.width + x) * channels + c)] = sum;
            }
        }
    }
    return out;
}

// One row of the table. The new size is written out even where the values are left to the
// reference, so the reference's own size calculation is checked as well.
struct ResizeCase {
    const char* name;
    std::int32_t width, height, channels;
    std::vector<double> source;  // empty: generated values
    double ratio;
    std::int32_t newWidth, newHeight;
    std::vector<double> expected;  // empty: the reference's values
};

// Shrinking 4x2 by 0.5 puts x at 1 and 3 and y at 1. These are whole numbers, so the result is
// samples 6 and 8 of the second row, with no averaging over the skipped ones.
std::vector<ResizeCase> resizeCases() {
    return {
        {"2x1 by 2", 2, 1, 1, {10, 20}, 2.0, 4, 2, {10, 10, 15, 20, 10, 10, 15, 20}},
        {"4x2 by 0.5", 4, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 0.5, 2, 1, {6, 8}},
        {"3x3 by 0.3", 3, 3, 1, {}, 0.3, 0, 0, {}},
        {"ratio 1 keeps the samples",
         3,
         2,
         2,
         {1, -2, 3.25, 4, 5, 6, 7, 8, 9, 10, 11, -12.5},
         1.0,
         3,
         2,
         {1, -2, 3.25, 4, 5, 6, 7, 8, 9, 10, 11, -12.5}},
        {"single pixel by 3", 1, 1, 1, {2.5}, 3.0, 3, 3, {2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5}},
        {"5x3x3 by 1.7", 5, 3, 3, {}, 1.7, 8, 5, {}},
        {"4x6x2 by 0.75", 4, 6, 2, {}, 0.75, 3, 4, {}},
        {"3x2 by 2.5", 3, 2, 1, {}, 2.5, 7, 5, {}},
        {"2x1 by 4", 2, 1, 1, {}, 4.0, 8, 4, {}},
        {"7x5 by 1/3", 7, 5, 1, {}, 1.0 / 3.0, 2, 1, {}},
        {"2x3x4 by 1.25", 2, 3, 4, {}, 1.25, 2, 3, {}},
        {"6x4 by 0.999", 6, 4, 1, {}, 0.999, 5, 3, {}},
    };
}

std::vector<double> sourceOf(const ResizeCase& c) {
    if (!c.source.empty()) return c.source;
    return sampleValues(static_cast<std::size_t>(c.width) * c.height * c.channels, 31);
}

TEST(ImageResize, ScaleByMatchesTheExamplesAndTheReference) {
    for (const auto& c : resizeCases()) {
        SCOPED_TRACE(c.name);
        const auto source = sourceOf(c);
        const auto reference = referenceResize(source, c.width, c.height, c.channels, c.ratio);
        ASSERT_EQ(reference.width, c.newWidth);
        ASSERT_EQ(reference.height, c.newHeight);
        if (!c.expected.empty()) {
            EXPECT_TRUE(bitsEqual(c.expected, reference.values)) << "reference";
        }
        // Stays empty for 3x3 by 0.3, where the reference has no elements either; that selects the
        // branch without a buffer below.
        const auto& expected = c.expected.empty() ? reference.values : c.expected;

        auto record = makeRecord(c.width, c.height, c.channels, source);
        // Nonzero marks, so that a resize which resets either field is noticed.
        record.auxFlag = 1;
        record.auxTag = 7;
        const double* oldBuffer = record.samples;
        // Created after the record is built, so the count covers the resize and not the setup.
        const ArrayNewWatch watch;
        EXPECT_TRUE(record.scaleBy(c.ratio));
        if (expected.empty()) {  // no elements: no buffer, as after setShape
            EXPECT_EQ(watch.allocations(), 0u);
            EXPECT_EQ(record.samples, nullptr);
        } else {
            // One new buffer is required even for ratio 1, where the samples come out the same:
            // there is no shortcut that keeps the old one.
            EXPECT_EQ(watch.allocations(), 1u);
            EXPECT_NE(record.samples, nullptr);
            EXPECT_NE(record.samples, oldBuffer);
        }
        EXPECT_EQ(record.width, c.newWidth);
        EXPECT_EQ(record.height, c.newHeight);
        EXPECT_EQ(record.channels, c.channels);
        EXPECT_EQ(record.pixelCount, c.newWidth * c.newHeight);
        EXPECT_EQ(record.elementCount, c.newWidth * c.newHeight * c.channels);
        EXPECT_EQ(record.auxFlag, 1);
        EXPECT_EQ(record.auxTag, 7);
        EXPECT_TRUE(bitsEqual(expected, samplesOf(record))) << "scaleBy";

        // The kernel on its own clears a destination full of NaN.
        std::vector<double> destination(expected.size(), std::numeric_limits<double>::quiet_NaN());
        // NaN survives any addition, so a kernel that added to the old contents would leave it in
        // the result.
        resampleBilinear(source.data(), destination.data(), c.width, c.height, c.channels, c.ratio);
        EXPECT_TRUE(bitsEqual(expected, destination)) << "resampleBilinear";
    }
}

// Resizes an interleaved image, then each channel as a one-channel image of its own, and expects
// identical bits. An offset error that mixes neighbouring channels shows up here.
TEST(ImageResize, EachChannelIsResizedOnItsOwn) {
    const std::int32_t width = 5, height = 4, channels = 3;
    const auto source = sampleValues(static_cast<std::size_t>(width) * height * channels, 41);
    for (double ratio : {1.5, 0.6, 2.0}) {
        SCOPED_TRACE(::testing::Message() << "ratio " << ratio);
        auto all = makeRecord(width, height, channels, source);
        ASSERT_TRUE(all.scaleBy(ratio));
        for (std::int32_t c = 0; c < channels; ++c) {
            SCOPED_TRACE(::testing::Message() << "channel " << c);
            std::vector<double> plane;
            // Starts at the channel's offset and steps over whole pixels: channel 1 of 3 takes
            // elements 1, 4, 7 and so on.
            for (std::size_t i = static_cast<std::size_t>(c); i < source.size(); i += channels)
                plane.push_back(source[i]);
            auto one = makeRecord(width, height, 1, plane);
            ASSERT_TRUE(one.scaleBy(ratio));
            // Must hold before the loop below, which uses the pixel count of the full image to
            // index it.
            ASSERT_EQ(one.pixelCount, all.pixelCount);
            std::vector<double> fromAll;
            for (std::int32_t p = 0; p < all.pixelCount; ++p) fromAll.push_back(all.samples[p * channels + c]);
            EXPECT_TRUE(bitsEqual(samplesOf(one), fromAll));
        }
    }
}

TEST(ImageResize, ScaleByRefusesWhatItCannotDoAndChangesNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::int32_t width, height, channels;  // width < 0: a new record
        double ratio;
        double resizedFirstBy = 0.0;  // > 0: the record got its shape from this resize
    };
    // The size limits fail at different stages: 2 * 2e9 exceeds 32 bits as a width, 46341 * 46341
    // = 2147488281 only as a pixel count, and 30000 * 30000 * 3 = 2.7e9 only as an element count.
    // NaN fails every ordered comparison and -0.0 is not less than zero, so a plain test for
    // negative ratios would catch neither.
    const Case cases[] = {
        {"record without buffer", -1, 0, 0, 2.0},
        {"shaped 0 x 0 x 2", 0, 0, 2, 2.0},
        {"4 x 3 x 2 resized to 0 x 0 x 2", 4, 3, 2, 2.0, 1e-300},
        {"shaped 4 x 0 x 2", 4, 0, 2, 2.0},
        {"NaN", 2, 2, 1, std::numeric_limits<double>::quiet_NaN()},
        {"+Inf", 2, 2, 1, inf},
        {"-Inf", 2, 2, 1, -inf},
        {"zero", 2, 2, 1, 0.0},
        {"negative zero", 2, 2, 1, -0.0},
        {"negative", 2, 2, 1, -1.0},
        {"width beyond 32 bits", 2, 1, 1, 2e9},
        {"pixels beyond 2^31 - 1", 1, 1, 1, 46341.0},
        {"elements beyond 2^31 - 1", 1, 1, 3, 30000.0},
        {"huge ratio", 2, 2, 1, 1e300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image<double> record;
        if (c.width >= 0) {
            record = makeRecord(c.width, c.height, c.channels,
                                sampleValues(static_cast<std::size_t>(c.width) * c.height * c.channels, 51));
        }
        // A tiny positive ratio is accepted and truncates both sides to 0, unlike a ratio of zero.
        // The second resize then meets a record that lost its buffer that way.
        if (c.resizedFirstBy > 0.0) {
            ASSERT_TRUE(record.scaleBy(c.resizedFirstBy));
        }
        record.auxFlag = 1;
        record.auxTag = 7;
        const auto before = snapshotOf(record);
        const ArrayNewWatch watch;
        EXPECT_FALSE(record.scaleBy(c.ratio));
        EXPECT_EQ(watch.allocations(), 0u);
        EXPECT_TRUE(isUnchanged(record, before));
    }
}

TEST(ImageResize, FailedAllocationLeavesTheRecordUnchanged) {
    auto record = makeRecord(3, 2, 1, sampleValues(6, 61));
    const auto before = snapshotOf(record);
    {
        // Makes the resize's single array allocation throw. The inner block ends the watch before
        // the record is compared.
        const ArrayNewWatch refusing(ArrayNewWatch::Limits::failingAt(1));
        EXPECT_THROW(record.scaleBy(2.0), std::bad_alloc);
    }
    EXPECT_TRUE(isUnchanged(record, before));
}

}  // namespace
}  // namespace velmora::test

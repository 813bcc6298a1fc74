// Array export through the stand-in host: shape, class and layout of the new
// array, and import followed by export.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "HostArrays.h"
#include "bridge/ArrayExport.h"
#include "bridge/ArrayImport.h"
#include "support/BitCompare.h"

namespace velmora::test {
namespace {

// Passes a null slot and takes ownership of whatever exportArray stores there, so the host array
// is destroyed with the returned pointer. No callEntry surrounds the call, so a host error would
// reach the test as a thrown HostError.
ArrayPtr exported(const Image<double>& image) {
    mxArray* slot = nullptr;
    exportArray(image, &slot);
    return ArrayPtr(slot);
}

TEST(ArrayExport, WorkedExampleOfWidthThreeHeightTwo) {
    Image<double> image;
    image.setShape(3, 2, 1);
    // Samples are numbered in record order, giving rows (0, 1, 2) and (3, 4, 5). Read column by
    // column they become 0, 3, 1, 4, 2, 5.
    for (std::int32_t i = 0; i < 6; ++i) image.samples[i] = i;
    const ArrayPtr array = exported(image);
    EXPECT_EQ(standin::classOf(array.get()), ClassId::Double);
    EXPECT_FALSE(standin::isComplex(array.get()));
    EXPECT_EQ(standin::dimensionsOf(array.get()), (std::vector<std::int32_t>{2, 3}));
    EXPECT_TRUE(bitsEqual({0, 3, 1, 4, 2, 5}, standin::elementsOf<double>(array.get())));
}

TEST(ArrayExport, InterleavedChannelsBecomeColumnMajorPages) {
    struct Row {
        std::int32_t width, height, channels;
        std::vector<std::int32_t> dims;
    };
    // The expected dimensions put height before width. A single channel leaves no third dimension,
    // while zero channels keep one, as in {2, 2, 0}, because only trailing sizes of 1 are dropped.
    const Row table[] = {
        {3, 2, 1, {2, 3}},    {2, 3, 1, {3, 2}},       {1, 4, 1, {4, 1}},    {3, 2, 3, {2, 3, 3}},
        {1, 1, 4, {1, 1, 4}}, {4, 5, 2, {5, 4, 2}},    {0, 0, 1, {0, 0}},    {0, 0, 3, {0, 0, 3}},
        {5, 0, 1, {0, 5}},    {2, 2, 0, {2, 2, 0}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + "x" +
                     std::to_string(row.channels));
        Image<double> image;
        image.setShape(row.width, row.height, row.channels);
        // Each sample holds its own (row, column, channel), 100 y + 10 x + c.
        std::vector<double> expected(static_cast<std::size_t>(image.elementCount));
        for (std::int32_t y = 0; y < row.height; ++y)
            for (std::int32_t x = 0; x < row.width; ++x)
                for (std::int32_t c = 0; c < row.channels; ++c) {
                    const double value = 100.0 * y + 10.0 * x + c;
                    // For width 3, height 2 and 3 channels, the sample at y = 1, x = 2, c = 1 has
                    // the value 121. It sits at (1 * 3 + 2) * 3 + 1 = 16 in the record and at 1 +
                    // 2 * 2 + 1 * 6 = 11 in the host array.
                    image.samples[(y * row.width + x) * row.channels + c] = value;
                    expected[static_cast<std::size_t>(y + x * row.height + c * image.pixelCount)] = value;
                }
        const ArrayPtr array = exported(image);
        EXPECT_EQ(standin::classOf(array.get()), ClassId::Double);
        EXPECT_EQ(standin::dimensionsOf(array.get()), row.dims);
        EXPECT_TRUE(bitsEqual(expected, standin::elementsOf<double>(array.get())));
    }
}

TEST(ArrayExport, OverwritesTheSlotUnread) {
    const ArrayPtr earlier = hostArray(ClassId::UInt8, {1, 1}, {7});
    Image<double> image;
    image.setShape(1, 1, 1);
    image.samples[0] = 2.5;
    // The slot starts out pointing at an array that `earlier` still owns. If the export released
    // it, the deleter of `earlier` would destroy it a second time, and if the export wrote into
    // it, the stored 7 would change.
    mxArray* slot = earlier.get();
    exportArray(image, &slot);
    const ArrayPtr array(slot);
    EXPECT_NE(array.get(), earlier.get());
    EXPECT_TRUE(bitsEqual({2.5}, standin::elementsOf<double>(array.get())));
    EXPECT_EQ(standin::elementsOf<std::uint8_t>(earlier.get()), std::vector<std::uint8_t>{7});
}

TEST(ArrayExport, ImportThenExportKeepsDoublesAndDividesIntegers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        ClassId classId;
        std::vector<std::int32_t> dims;
        std::vector<double> values;
    };
    // Values are listed in column-major order. No shape here ends in a third size of 1, so the
    // exported dimensions can be compared with the input's directly.
    const Row table[] = {
        {ClassId::Double, {2, 3}, {0.1, -0.0, nan, inf, -inf, 1e-310}},
        {ClassId::Double, {2, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {ClassId::UInt8, {2, 3}, {0, 102, 255, 153, 51, 204}},
        {ClassId::Int16, {3, 1, 2}, {-32768, 33, 32767, 0, -1, 37}},
        {ClassId::Single, {1, 3}, {0.1f, 300, -2.5}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(standin::className(row.classId));
        const ArrayPtr input = hostArray(row.classId, row.dims, row.values);
        Image<double> image;
        importArray(image, input.get(), true);
        const ArrayPtr output = exported(image);
        std::vector<double> expected;
        // A uint8 of 51 is expected back as 0.2, while floating values return as stored. The
        // literal 0.1f is already rounded to single precision, so its trip through a single array
        // loses nothing.
        for (double value : row.values) expected.push_back(isIntegerClass(row.classId) ? value / 255.0 : value);
        EXPECT_EQ(standin::classOf(output.get()), ClassId::Double);
        EXPECT_EQ(standin::dimensionsOf(output.get()), row.dims);
        // An ordinary == would fail on the NaN and could not tell -0.0 from 0.0.
        EXPECT_TRUE(bitsEqual(expected, standin::elementsOf<double>(output.get())));
    }
}

}  // namespace
}  // namespace velmora::test

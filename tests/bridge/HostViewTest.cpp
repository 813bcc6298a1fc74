// Host arrays as the warp reads them, through the stand-in host: classes,
// division by 255, layout, refusals (with their order and before anything is
// read or acquired) and the empty and largest cases. What a view yields is
// read a column at a time (warp/views/ViewColumns.h), the way the derivative
// window reads B.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "HostArrays.h"
#include "bridge/HostViews.h"
#include "support/ArrayNewProbe.h"
#include "support/BitCompare.h"
#include "warp/views/ViewColumns.h"

namespace velmora::test {
namespace {

// Returns a std::string so that traces can append to it with +. The class id must be a known one,
// since className answers nullptr otherwise.
std::string nameOf(ClassId classId) { return standin::className(classId); }

// Host position of (row j, column k, page l) and the value the layout tests
// store there: its own coordinates, so a misplaced element names where it came from.
double coded(std::int64_t j, std::int64_t k, std::int64_t l) { return 100.0 * j + 10.0 * k + l; }

// Rows vary fastest, then columns, then pages, which is the host's storage order. Two rows, three
// columns and one page give 0, 100, 10, 110, 20, 120.
std::vector<double> codedColumnMajor(std::int32_t rows, std::int32_t columns, std::int32_t pages) {
    std::vector<double> values;
    for (std::int32_t l = 0; l < pages; ++l)
        for (std::int32_t k = 0; k < columns; ++k)
            for (std::int32_t j = 0; j < rows; ++j) values.push_back(coded(j, k, l));
    return values;
}

// The array's elements as the warp reads them, interleaved row-major; with
// `divide` clear, integer classes as they are stored.
std::vector<double> readThrough(const mxArray* array, bool divide = true) {
    // The flag is changed on a local view, so neither the array nor another view of it is
    // affected.
    SampleView view = inputView(array);
    view.divideIntegers = divide;
    const std::int64_t W = view.width, H = view.height, C = view.channels;
    std::vector<double> planar(static_cast<std::size_t>(W * H * C));
    // Column x is written at offset x * H and its channels lie W * H apart, so the buffer ends up
    // planar and column-major. With 2 rows and 3 columns, column 2 starts at 4. An empty width
    // skips the loop.
    for (std::int32_t x = 0; x < view.width; ++x) convertFrameColumn(view, x, planar.data() + x * H, W * H);
    std::vector<double> samples(planar.size());
    // Reorders the planar buffer into interleaved rows, so that tests can list their expected
    // values in reading order.
    for (std::int64_t y = 0; y < H; ++y)
        for (std::int64_t x = 0; x < W; ++x)
            for (std::int64_t c = 0; c < C; ++c)
                samples[static_cast<std::size_t>((y * W + x) * C + c)] =
                    planar[static_cast<std::size_t>(x * H + y + c * W * H)];
    return samples;
}

TEST(HostView, WorkedExampleOfTwoRowsAndThreeColumns) {
    // Rows (0, 255, 51) and (102, 153, 204), stored column by column.
    const ArrayPtr array = hostArray(ClassId::UInt8, {2, 3}, {0, 102, 255, 153, 51, 204});
    // The dimensions {2, 3} are rows and columns, so the view's width comes from the second and
    // its height from the first.
    const SampleView view = inputView(array.get());
    EXPECT_EQ(view.width, 3);
    EXPECT_EQ(view.height, 2);
    EXPECT_EQ(view.channels, 1);
    EXPECT_TRUE(view.divideIntegers);
    // The results run along the rows although storage runs down the columns: 51 / 255 = 0.2 comes
    // third here but is stored fifth.
    EXPECT_TRUE(bitsEqual({0.0, 1.0, 0.2, 0.4, 0.6, 0.8}, readThrough(array.get())));
    EXPECT_TRUE(bitsEqual({0, 255, 51, 102, 153, 204}, readThrough(array.get(), false)));
}

TEST(HostView, DividedValuesAreKnownQuotients) {
    struct Row {
        ClassId classId;
        double stored;
        double read;
    };
    // The larger integers are multiples of 255, so their quotients are whole: 65535 / 255 = 257
    // and -32640 / 255 = -128. Read as signed, the uint32 4294967295 would be -1 and give a small
    // negative fraction instead of 16843009.
    const Row rows[] = {
        {ClassId::UInt8, 255, 1.0},
        {ClassId::UInt8, 51, 0.2},
        {ClassId::Int8, -51, -0.2},
        {ClassId::UInt16, 65535, 257.0},
        {ClassId::Int16, -32640, -128.0},
        {ClassId::Int32, 2147483520, 8421504.0},
        {ClassId::UInt32, 4294967295.0, 16843009.0},  // read as unsigned
        {ClassId::Single, 300, 300.0},                // floating classes are never divided
        {ClassId::Double, 0.5, 0.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(nameOf(row.classId) + " " + std::to_string(row.stored));
        const ArrayPtr array = hostArray(row.classId, {1, 1}, {row.stored});
        EXPECT_TRUE(bitsEqual({row.read}, readThrough(array.get())));
    }
}

TEST(HostView, EveryClassWithAndWithoutTheDivision) {
    // Extremes of each class and values (33, 37, ...) whose quotient by 255
    // differs from the product with 1/255, so only a true division passes.
    struct Row {
        ClassId classId;
        std::vector<double> values;
    };
    // The uint32 values above 2147483647 would turn negative if read as signed. The single
    // literals 0.1f and 1e30f are already rounded to single precision, so storing them as single
    // changes nothing.
    const Row rows[] = {
        {ClassId::UInt8, {0, 1, 33, 254, 255}},
        {ClassId::Int8, {-128, -37, -1, 0, 127}},
        {ClassId::Int32, {-2147483648.0, -41, 0, 45, 2147483647.0}},
        {ClassId::UInt32, {0, 49, 2147483681.0, 3000000000.0, 4294967295.0}},
        {ClassId::Int16, {-32768, -53, 0, 57, 32767}},
        {ClassId::UInt16, {0, 61, 40000, 65535}},
        {ClassId::Single, {0.1f, -1.25, 300, 1e30f, 33}},
        {ClassId::Double, {0.1, -0.0, 300, 1e300, 33, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}},
    };
    for (const Row& row : rows) {
        for (bool scale : {true, false}) {
            SCOPED_TRACE(nameOf(row.classId) + (scale ? " scaled" : " unscaled"));
            std::vector<double> expected;
            for (double value : row.values) {
                // Only integer classes with the division switched on are expected to change, so
                // for single and double both passes of the loop expect the stored values.
                expected.push_back(scale && isIntegerClass(row.classId) ? value / 255.0 : value);
            }
            const std::int32_t count = static_cast<std::int32_t>(row.values.size());
            // In an array of one row, column-major and row-major order coincide, so the values
            // need no rearranging and layout plays no part in this test.
            const ArrayPtr array = hostArray(row.classId, {1, count}, row.values);
            EXPECT_TRUE(bitsEqual(expected, readThrough(array.get(), scale)));
        }
    }
}

TEST(HostView, ColumnMajorPagesBecomeInterleavedChannels) {
    struct Row {
        std::vector<std::int32_t> dims;
        std::int32_t rows, columns, pages;
    };
    // The shape {3, 2, 1} reaches the view with its explicit third size, because arrays made by
    // the test API keep their dimensions as given. It must read like a plain 3 x 2 array.
    const Row table[] = {
        {{2, 3}, 2, 3, 1},    {{3, 2}, 3, 2, 1},       {{4, 1}, 4, 1, 1},
        {{1, 4}, 1, 4, 1},    {{2, 3, 4}, 2, 3, 4},    {{1, 1, 3}, 1, 1, 3},
        {{3, 2, 1}, 3, 2, 1}, {{5, 4, 2}, 5, 4, 2},
    };
    for (const Row& row : table) {
        // The two classes have elements of 8 and 2 bytes, so an offset computed for the wrong
        // element size is exposed. The largest coded value is 431, from the 5 x 4 x 2 shape, which
        // fits in 16 bits but not in 8.
        for (ClassId classId : {ClassId::Double, ClassId::UInt16}) {
            SCOPED_TRACE(nameOf(classId) + " " + std::to_string(row.rows) + "x" +
                         std::to_string(row.columns) + "x" + std::to_string(row.pages));
            const ArrayPtr array =
                hostArray(classId, row.dims, codedColumnMajor(row.rows, row.columns, row.pages));
            const SampleView view = inputView(array.get());
            // These are assertions that end the test, because readThrough sizes its buffers from
            // the view and comparing elements means little once the shape is wrong.
            ASSERT_EQ(view.width, row.columns);
            ASSERT_EQ(view.height, row.rows);
            ASSERT_EQ(view.channels, row.pages);
            std::vector<double> expected;
            for (std::int32_t y = 0; y < row.rows; ++y)
                for (std::int32_t x = 0; x < row.columns; ++x)
                    for (std::int32_t c = 0; c < row.pages; ++c) expected.push_back(coded(y, x, c));
            // The division is off so that the uint16 elements come back as their plain
            // coordinates.
            EXPECT_TRUE(bitsEqual(expected, readThrough(array.get(), false)));
        }
    }
}

TEST(HostView, EmptyArraysGiveEmptyViews) {
    struct Row {
        std::vector<std::int32_t> dims;
        std::int32_t width, height, channels;
    };
    // Two dimensions still give one channel when there are no elements, and a zero in one
    // dimension leaves the other sizes as they are. In the last row the product is 0, so the size
    // limit is not exceeded even though one dimension is the largest 32-bit value.
    const Row table[] = {
        {{0, 0}, 0, 0, 1},
        {{0, 5}, 5, 0, 1},
        {{3, 0}, 0, 3, 1},
        {{0, 0, 3}, 0, 0, 3},
        {{2, 2, 0}, 2, 2, 0},
        {{0, 2147483647}, 2147483647, 0, 1},  // no element, so not too large
    };
    for (const Row& row : table) {
        SCOPED_TRACE(::testing::PrintToString(row.dims));
        const ArrayPtr array = standin::createShapeOnly(ClassId::Double, row.dims);
        // The watch starts after the array exists, so the count covers the creation of the view
        // and not the test's own setup.
        ArrayNewWatch watch;
        const SampleView view = inputView(array.get());
        EXPECT_EQ(watch.allocations(), 0u);
        EXPECT_EQ(view.width, row.width);
        EXPECT_EQ(view.height, row.height);
        EXPECT_EQ(view.channels, row.channels);
    }
}

// Every refusal: its message, in the view's order, and before anything is
// read or allocated. Shape-only arrays have no data, and sparse ones hold only
// their non-zeros, so reading them would be caught by the sanitizer.
TEST(HostView, RefusalsComeBeforeAnyAllocation) {
    const std::string sparse = "Sparse arrays are not supported!";
    const std::string unknown = "Unknown type of the image!";
    const std::string dimension = "The image doesn't have the appropriate dimension!";
    const std::string tooLarge = "The image is too large!";
    struct Row {
        const char* name;
        // A function rather than a finished array, so each case builds its array in its own
        // iteration, before the watch starts, and drops it when the iteration ends.
        std::function<ArrayPtr()> make;
        std::string message;
    };
    // Cases that break several rules fix the order: class before dimension count, and dimension
    // count before size. The sizes target 32-bit products: 65536 * 65536 would wrap to 0, and
    // 46341 * 46341 = 2147488281 is just above 2147483647. In {0, -1} the product is 0, yet the
    // negative size must still be refused.
    const Row table[] = {
        {"sparse double", [] { return standin::createSparse(4, 4, {1.0, 2.0}); }, sparse},
        {"sparse empty", [] { return standin::createSparse(3, 3, {}); }, sparse},
        {"logical", [] { return standin::createShapeOnly(ClassId::Logical, {2, 2}); }, unknown},
        {"char", [] { return standin::createShapeOnly(ClassId::Char, {1, 5}); }, unknown},
        {"int64", [] { return standin::createShapeOnly(ClassId::Int64, {2, 2}); }, unknown},
        {"uint64", [] { return standin::createShapeOnly(ClassId::UInt64, {2, 2}); }, unknown},
        {"cell", [] { return standin::createShapeOnly(ClassId::Cell, {1, 1}); }, unknown},
        {"struct", [] { return standin::createShapeOnly(ClassId::Struct, {1, 1}); }, unknown},
        {"logical 4-D: class first", [] { return standin::createShapeOnly(ClassId::Logical, {2, 2, 2, 2}); }, unknown},
        {"int64 too large: class first", [] { return standin::createShapeOnly(ClassId::Int64, {65536, 65536}); }, unknown},
        {"double 4-D", [] { return standin::createShapeOnly(ClassId::Double, {2, 2, 2, 2}); }, dimension},
        {"uint8 1-D", [] { return standin::createShapeOnly(ClassId::UInt8, {5}); }, dimension},
        {"single 0-D", [] { return standin::createShapeOnly(ClassId::Single, {}); }, dimension},
        {"4-D too large: count first", [] { return standin::createShapeOnly(ClassId::Int16, {65536, 65536, 1, 2}); }, dimension},
        {"65536 x 65536", [] { return standin::createShapeOnly(ClassId::UInt8, {65536, 65536}); }, tooLarge},
        {"46341 x 46341", [] { return standin::createShapeOnly(ClassId::Double, {46341, 46341}); }, tooLarge},
        {"2^31 elements", [] { return standin::createShapeOnly(ClassId::Single, {65536, 32768}); }, tooLarge},
        {"2^31 elements in pages", [] { return standin::createShapeOnly(ClassId::UInt16, {1024, 1024, 2048}); }, tooLarge},
        {"2^31 - 1 rows, 2 columns", [] { return standin::createShapeOnly(ClassId::Int32, {2147483647, 2}); }, tooLarge},
        {"pages overflow 32 bits", [] { return standin::createShapeOnly(ClassId::Int8, {65536, 65536, 65536}); }, tooLarge},
        {"negative rows", [] { return standin::createShapeOnly(ClassId::Double, {-1, 4}); }, tooLarge},
        {"negative columns", [] { return standin::createShapeOnly(ClassId::UInt32, {4, -1}); }, tooLarge},
        {"negative pages", [] { return standin::createShapeOnly(ClassId::Double, {2, 2, -3}); }, tooLarge},
        {"negative beside zero", [] { return standin::createShapeOnly(ClassId::Double, {0, -1}); }, tooLarge},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const ArrayPtr array = row.make();
        ArrayNewWatch watch;
        // Outside callEntry the host's error call throws HostError, which hostErrorOf turns into
        // its text. An array that was accepted would yield "(no error)" and fail the comparison.
        // The strings and the std::function involved allocate through plain operator new, so they
        // do not disturb the count of array allocations.
        EXPECT_EQ(hostErrorOf([&] { inputView(array.get()); }), row.message);
        EXPECT_EQ(watch.allocations(), 0u);
    }
}

// The largest shapes a record can hold pass the size test, and a view costs
// no allocation however large its array.
TEST(HostView, LargestShapesPassTheSizeTest) {
    // Every product stays within 2147483647: 46340 * 46340 = 2147395600, 65535 * 32768 =
    // 2147450880 and 1024 * 1024 * 2047 = 2146435072. One more row and column, one more row, or
    // one more page respectively turns the last three into refused cases of the previous test.
    const std::vector<std::int32_t> table[] = {
        {2147483647, 1}, {1, 2147483647}, {46340, 46340}, {65535, 32768}, {1024, 1024, 2047}, {1, 1, 2147483647},
    };
    for (const std::vector<std::int32_t>& dims : table) {
        SCOPED_TRACE(::testing::PrintToString(dims));
        const ArrayPtr array = standin::createShapeOnly(ClassId::UInt8, dims);
        ArrayNewWatch watch;
        const SampleView view = inputView(array.get());
        EXPECT_EQ(watch.allocations(), 0u);
        // Both sides multiply in 64 bits, so a wrapped 32-bit product cannot make them agree by
        // accident. The third size is read only when the shape has one; otherwise a single page is
        // assumed.
        EXPECT_EQ(static_cast<std::int64_t>(view.width) * view.height * view.channels,
                  std::int64_t{dims[0]} * dims[1] * (dims.size() == 3 ? dims[2] : 1));
    }
}

}  // namespace
}  // namespace velmora::test

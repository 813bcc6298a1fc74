// The result the host receives: createResult's array (class, shape), and the
// warp writing into it where it lies, column-major, from inputs read where
// they lie: with zero displacement every element of B lands at its host
// position, with an infinite one every element of A does, each converted by
// its own class -- over heights that are no multiple of a vector's lanes and
// one to five channels.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "HostArrays.h"
#include "bridge/HostViews.h"
#include "support/BitCompare.h"
#include "warp/driver/WarpDriver.h"
#include "support/WarpStatusCheck.h"

namespace velmora::test {
namespace {

TEST(ResultArray, DoubleOfTheInputsShape) {
    struct Row {
        std::vector<std::int32_t> input, result;
    };
    const Row table[] = {
        {{2, 3}, {2, 3}},       {{2, 3, 1}, {2, 3}},  {{2, 3, 4}, {2, 3, 4}},
        {{0, 0}, {0, 0}},       {{0, 3, 2}, {0, 3, 2}}, {{4, 1}, {4, 1}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(::testing::PrintToString(row.input));
        const ArrayPtr input = standin::createArray(ClassId::UInt8, row.input);
        const ArrayPtr result(createResult(inputView(input.get())));
        EXPECT_EQ(standin::classOf(result.get()), ClassId::Double);
        EXPECT_FALSE(standin::isComplex(result.get()));
        EXPECT_EQ(standin::dimensionsOf(result.get()), row.result);
    }
}

// The element at host position i of every input, as a class stores it.
std::vector<double> storedValues(ClassId classId, std::size_t count, double offset) {
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double v = offset + static_cast<double>((i * 37) % 251);
        values[i] = classId == ClassId::Int8 ? v - 128.0 : v;
    }
    return values;
}

TEST(ResultArray, EveryElementLandsAtItsHostPosition) {
    const double inf = std::numeric_limits<double>::infinity();
    for (ClassId classId : {ClassId::Double, ClassId::Single, ClassId::UInt8, ClassId::Int8}) {
        for (std::int32_t rows : {1, 7, 8, 9, 33}) {
            for (std::int32_t channels : {1, 2, 3, 5}) {
                const std::int32_t columns = 6;
                SCOPED_TRACE(standin::className(classId) + std::string(" ") +
                             std::to_string(rows) + "x6x" + std::to_string(channels));
                const std::vector<std::int32_t> dims = {rows, columns, channels};
                const std::size_t count = static_cast<std::size_t>(rows) * columns * channels;
                const std::vector<double> a = storedValues(classId, count, 1.0);
                const std::vector<double> b = storedValues(classId, count, 2.0);
                const ArrayPtr frameA = hostArray(classId, dims, a);
                const ArrayPtr frameB = hostArray(classId, dims, b);
                for (double displacement : {0.0, inf}) {
                    SCOPED_TRACE(displacement == 0.0 ? "B" : "A");
                    const std::vector<double> flow(count, displacement);
                    const ArrayPtr u = hostArray(ClassId::Double, dims, flow);
                    const ArrayPtr v = hostArray(ClassId::Double, dims, flow);
                    const std::vector<double>& source = displacement == 0.0 ? b : a;
                    std::vector<double> expected;
                    for (double value : source) {
                        expected.push_back(isIntegerClass(classId) ? value / 255.0 : value);
                    }
                    WarpJob job;
                    job.fallback = inputView(frameA.get());
                    job.frame = inputView(frameB.get());
                    job.u = inputView(u.get());
                    job.v = inputView(v.get());
                    std::vector<double> result(count, -1.0);
                    job.result = columnMajorResult(result.data(), rows, columns);
                    ASSERT_TRUE(finished(runWarp(job, WarpOptions{})));
                    EXPECT_TRUE(bitsEqual(expected, result));
                }
            }
        }
    }
}

// Wherever the host's array starts within a cache line (the samplers' stores
// are unaligned, some masked), on one thread and on several, the column
// route gives the bits the row route writes into an interleaved record.
TEST(ResultArray, EveryStartWithinACacheLine) {
    const std::int32_t rows = 72, columns = 5, channels = 2;
    const std::size_t count = static_cast<std::size_t>(rows) * columns * channels;
    std::vector<double> a(count), b(count), u(count), v(count);
    for (std::size_t i = 0; i < count; ++i) {
        a[i] = 50.0 + static_cast<double>(i);
        b[i] = static_cast<double>((i * 37) % 101) / 7.0;
        u[i] = static_cast<double>(i % 9) * 0.37 - 1.2;
        v[i] = static_cast<double>(i % 13) * 0.61 - 3.5;
    }
    WarpJob job;
    job.fallback = columnMajorView(a.data(), ElementClass::Double, true, rows, columns, channels);
    job.frame = columnMajorView(b.data(), ElementClass::Double, true, rows, columns, channels);
    job.u = columnMajorView(u.data(), ElementClass::Double, true, rows, columns, channels);
    job.v = columnMajorView(v.data(), ElementClass::Double, true, rows, columns, channels);
    std::vector<double> interleaved(count);
    job.result = interleavedResult(interleaved.data(), columns, channels);
    ASSERT_TRUE(finished(runWarp(job, WarpOptions{})));
    std::vector<double> expected(count);
    for (std::int32_t y = 0; y < rows; ++y)
        for (std::int32_t x = 0; x < columns; ++x)
            for (std::int32_t c = 0; c < channels; ++c)
                expected[static_cast<std::size_t>(y + x * rows + c * rows * columns)] =
                    interleaved[(static_cast<std::size_t>(y) * columns + x) * channels + c];
    std::vector<double> storage(count + 8);
    for (int start = 0; start < 8; ++start) {
        for (int threads : {1, 3}) {
            SCOPED_TRACE("start " + std::to_string(start) + ", " + std::to_string(threads) + " threads");
            double* data = storage.data() + start;
            job.result = columnMajorResult(data, rows, columns);
            ASSERT_TRUE(finished(runWarp(job, WarpOptions{nullptr, threads})));
            EXPECT_TRUE(bitsEqual(expected, std::vector<double>(data, data + count)));
        }
    }
}

}  // namespace
}  // namespace velmora::test

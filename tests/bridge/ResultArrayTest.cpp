// The result the host receives: createResult's array (class, shape), and the
// warp writing into it where it lies, column-major, from inputs read where
// they lie: with zero displacement every element of B lands at its host
// position, with an infinite one every element of A does, each converted by
// its own class -- over heights that end inside a band of rows and one to
// five channels.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "HostArrays.h"
#include "bridge/HostViews.h"
#include "support/BitCompare.h"
#include "warp/WarpDriver.h"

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
                    ASSERT_TRUE(runWarp(job, WarpOptions{}));
                    EXPECT_TRUE(bitsEqual(expected, result));
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmora::test

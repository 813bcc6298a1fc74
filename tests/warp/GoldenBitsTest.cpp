// Golden results, bit for bit. The expected bits were worked out once, long
// hand, from the plain arithmetic: every product rounded on its own, sums in
// the written order. The inputs are chosen so that a build which fuses a
// multiply into the following add (FMA contraction) or reorders the sums
// changes several of these bits.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "WarpBitCompare.h"
#include "WarpImplementations.h"

namespace velmora {
namespace test {
namespace {

std::vector<double> fromBitList(const std::vector<std::uint64_t>& bits) {
    std::vector<double> values;
    for (std::uint64_t b : bits) values.push_back(fromBits(b));
    return values;
}

const std::vector<double> kRow = {0.3, 1.7, 2.9, 0.45, 3.3, -1.1};
const double kKernel[3] = {0.1, 0.7, 0.2};
// 0.58, 1.8, 2.29, 1.265, 2.135, -0.66 up to the last bits.
const std::vector<std::uint64_t> kFilteredRowBits = {
    0x3fe28f5c28f5c290, 0x3ffccccccccccccc, 0x400251eb851eb851,
    0x3ff43d70a3d70a3e, 0x4001147ae147ae13, 0xbfe51eb851eb851f};

class GoldenFilters : public ImplementationTest<FilterImplementation> {};

TEST_P(GoldenFilters, UnevenKernelAlongRowsAndColumns) {
    const std::vector<double> expected = fromBitList(kFilteredRowBits);
    std::vector<double> out(kRow.size());
    GetParam().rows(kRow.data(), out.data(), 6, 1, 1, kKernel, 1);
    EXPECT_TRUE(bitsEqual(expected.data(), out.data(), out.size())) << "rows";
    GetParam().columns(kRow.data(), out.data(), 1, 6, 1, kKernel, 1);
    EXPECT_TRUE(bitsEqual(expected.data(), out.data(), out.size())) << "columns";
}

class GoldenPatch : public ImplementationTest<PatchImplementation> {};

TEST_P(GoldenPatch, CoefficientsOfOneCell) {
    // Corner positions (x0, y0), (x0, y1), (x1, y0), (x1, y1).
    const double f[4] = {1.6, 1.5, 0.99, -0.99};
    const double fx[4] = {0.91, -1.21, 0.33, 1.81};
    const double fy[4] = {-0.84, -0.28, 0.9, -1.53};
    const double fxy[4] = {-0.12, 1.54, -0.14, 1.2};
    const std::int32_t corners[4] = {0, 1, 2, 3};
    const std::vector<double> expected = fromBitList({
        0x3ff999999999999a, 0xbfeae147ae147ae1, 0x3ffa8f5c28f5c28c, 0xbfed70a3d70a3d6f,
        0x3fed1eb851eb851f, 0xbfbeb851eb851eb8, 0xc01ea3d70a3d70a3, 0x4016a3d70a3d70a4,
        0xc00fd70a3d70a3da, 0x4016666666666667, 0xc0279eb851eb851f, 0x400aa3d70a3d709c,
        0x4003ae147ae147af, 0xc00deb851eb851ec, 0x4027333333333330, 0xc012f5c28f5c28f4});
    std::array<double, 16> c;
    GetParam().coefficients(c.data(), f, fx, fy, fxy, corners);
    EXPECT_TRUE(bitsEqual(expected.data(), c.data(), 16));
}

class GoldenWarp : public ImplementationTest<WarpImplementation> {};

TEST_P(GoldenWarp, FractionalFlowOverASmallFrame) {
    const std::int32_t W = 4, H = 3;
    const double b[] = {0.3, 1.7, 2.9, 0.45, 3.3, -1.1, 0.8, 2.6, -0.7, 1.9, 0.05, 1.35};
    const double u[] = {0.3, -0.45, 0.7, -0.2, 0.15, 0.6, -0.35, 0.9, 0.55, -0.8, 0.25, -0.6};
    const double v[] = {0.4, 0.35, -0.1, 0.75, -0.55, 0.2, 0.65, -0.3, -0.15, 0.45, -0.7, 0.1};
    Image<double> frameB, frameA, flowU, flowV, result;
    for (Image<double>* image : {&frameB, &frameA, &flowU, &flowV}) image->setShape(W, H, 1);
    for (std::int32_t i = 0; i < W * H; ++i) {
        frameB.samples[i] = b[i];
        frameA.samples[i] = 9.5 + i;
        flowU.samples[i] = u[i];
        flowV.samples[i] = v[i];
    }
    // Pixels 2, 7, 9 and 11 leave the frame and take A.
    const std::vector<double> expected = fromBitList({
        0x3ff47b4f2bb73ded, 0x3feccf0b511c5244, 0x4027000000000000, 0x40011619652bd3c4,
        0x3ffa8803d45dbac6, 0xbfd25deb6da1c409, 0x3fd29a915dc0a58a, 0x4030800000000000,
        0x3febad61705d6028, 0x4032800000000000, 0x3fed931a9fbe76c9, 0x4034800000000000});
    GetParam().warp(frameB, frameA, result, flowU, flowV);
    ASSERT_EQ(result.elementCount, W * H);
    EXPECT_TRUE(bitsEqual(expected.data(), result.samples, expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Implementations, GoldenFilters,
                         ::testing::ValuesIn(filterImplementations()), ImplementationName());
INSTANTIATE_TEST_SUITE_P(Implementations, GoldenPatch,
                         ::testing::ValuesIn(patchImplementations()), ImplementationName());
INSTANTIATE_TEST_SUITE_P(Implementations, GoldenWarp,
                         ::testing::ValuesIn(warpImplementations()), ImplementationName());

}  // namespace
}  // namespace test
}  // namespace velmora

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "WarpBitCompare.h"
#include "WarpImplementations.h"

namespace velmora {
namespace test {
namespace {

// Corner data by corner position: 0 = (x0, y0), 1 = (x0, y1), 2 = (x1, y0), 3 = (x1, y1).
struct CornerData {
    std::array<double, 4> f, fx, fy, fxy;
};

using Coefficients = std::array<double, 16>;
using ReferenceCoefficients = std::array<long double, 16>;

class PatchCoefficients : public ImplementationTest<PatchImplementation> {
protected:
    Coefficients compute(const CornerData& d,
                         const std::array<std::int32_t, 4>& corners = {0, 1, 2, 3}) const {
        Coefficients c;
        c.fill(-777.0);
        GetParam().coefficients(c.data(), d.f.data(), d.fx.data(), d.fy.data(), d.fxy.data(),
                                corners.data());
        return c;
    }
};

// Cubic Hermite basis on [0, 1] as coefficients of 1, s, s^2, s^3: value at 0,
// value at 1, slope at 0, slope at 1.
const long double kValueAt0[4] = {1, 0, -3, 2};
const long double kValueAt1[4] = {0, 0, 3, -2};
const long double kSlopeAt0[4] = {0, 1, -2, 1};
const long double kSlopeAt1[4] = {0, 0, -1, 1};

const long double* valueBasis(int offset) { return offset == 0 ? kValueAt0 : kValueAt1; }
const long double* slopeBasis(int offset) { return offset == 0 ? kSlopeAt0 : kSlopeAt1; }

// The bicubic Hermite patch as the tensor product of the 1-D bases:
// p = sum over corners of f H(s)H(t) + fx G(s)H(t) + fy H(s)G(t) + fxy G(s)G(t).
ReferenceCoefficients hermiteCoefficients(const CornerData& d) {
    ReferenceCoefficients c{};
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            const int q = 2 * a + b;
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    c[4 * i + j] += valueBasis(a)[i] * valueBasis(b)[j] * d.f[q] +
                                    slopeBasis(a)[i] * valueBasis(b)[j] * d.fx[q] +
                                    valueBasis(a)[i] * slopeBasis(b)[j] * d.fy[q] +
                                    slopeBasis(a)[i] * slopeBasis(b)[j] * d.fxy[q];
                }
            }
        }
    }
    return c;
}

// d^m/ds^m d^n/dt^n of the polynomial at (s, t), m, n in {0, 1}.
long double derivative(const Coefficients& c, int m, int n, long double s, long double t) {
    long double sum = 0;
    for (int i = m; i < 4; ++i) {
        for (int j = n; j < 4; ++j) {
            const long double fs = (m == 1 ? i : 1) * std::pow(s, static_cast<long double>(i - m));
            const long double ft = (n == 1 ? j : 1) * std::pow(t, static_cast<long double>(j - n));
            sum += c[4 * i + j] * fs * ft;
        }
    }
    return sum;
}

CornerData randomCorners(std::mt19937_64& random) {
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    CornerData d;
    for (std::array<double, 4>* kind : {&d.f, &d.fx, &d.fy, &d.fxy}) {
        for (double& v : *kind) v = value(random);
    }
    return d;
}

struct PatchCase {
    const char* name;
    CornerData data;
    Coefficients expected;
};

const std::vector<PatchCase> kPatchCases = {
    {"constant corners", {{2.5, 2.5, 2.5, 2.5}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
     {2.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"plane 1 + 2s + 3t", {{1, 4, 3, 6}, {2, 2, 2, 2}, {3, 3, 3, 3}, {0, 0, 0, 0}},
     {1, 3, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"product s t", {{0, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}},
     {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    // Along t only: p(0, t) = t^3 - t at x0 and x1, so c[2] = 0, c[3] = 1, c[1] = -1.
    {"cubic t^3 - t", {{0, 0, 0, 0}, {0, 0, 0, 0}, {-1, 2, -1, 2}, {0, 0, 0, 0}},
     {0, -1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    // s^2 t^3: values 0 but at (1, 1); fx = 2 s t^3, fy = 3 s^2 t^2, fxy = 6 s t^2.
    {"monomial s^2 t^3", {{0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 3}, {0, 0, 0, 6}},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
};

TEST_P(PatchCoefficients, WorkedExamples) {
    for (const PatchCase& c : kPatchCases) {
        SCOPED_TRACE(c.name);
        const Coefficients result = compute(c.data);
        EXPECT_TRUE(bitsEqual(c.expected.data(), result.data(), 16));
    }
}

TEST_P(PatchCoefficients, MatchHermiteTensorProductOnRandomCorners) {
    std::mt19937_64 random(3);
    for (int trial = 0; trial < 2000; ++trial) {
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        const CornerData d = randomCorners(random);
        const Coefficients c = compute(d);
        const ReferenceCoefficients reference = hermiteCoefficients(d);
        ASSERT_TRUE(closeTo(reference.data(), c.data(), 16, 1e-12L));
        // The copies are exact.
        ASSERT_EQ(bitsOf(c[0]), bitsOf(d.f[0]));
        ASSERT_EQ(bitsOf(c[1]), bitsOf(d.fy[0]));
        ASSERT_EQ(bitsOf(c[4]), bitsOf(d.fx[0]));
        ASSERT_EQ(bitsOf(c[5]), bitsOf(d.fxy[0]));
    }
}

// p, dp/ds, dp/dt and d2p/dsdt at the unit square's corners give back the data.
TEST_P(PatchCoefficients, ReproduceCornerData) {
    std::mt19937_64 random(5);
    for (int trial = 0; trial < 500; ++trial) {
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        const CornerData d = randomCorners(random);
        const Coefficients c = compute(d);
        for (int a = 0; a < 2; ++a) {
            for (int b = 0; b < 2; ++b) {
                const int q = 2 * a + b;
                const long double expected[4] = {d.f[q], d.fx[q], d.fy[q], d.fxy[q]};
                const double got[4] = {
                    static_cast<double>(derivative(c, 0, 0, a, b)),
                    static_cast<double>(derivative(c, 1, 0, a, b)),
                    static_cast<double>(derivative(c, 0, 1, a, b)),
                    static_cast<double>(derivative(c, 1, 1, a, b))};
                ASSERT_TRUE(closeTo(expected, got, 4, 1e-12L)) << "corner " << q;
            }
        }
    }
}

// Exactly the sixteen elements at the corner indices are read, each from its
// own buffer: scattered corners inside larger NaN-filled buffers give the
// same coefficients as the compact layout.
TEST_P(PatchCoefficients, ReadOnlyTheCornerElements) {
    std::mt19937_64 random(9);
    const CornerData d = randomCorners(random);
    const std::array<std::int32_t, 4> corners = {13, 2, 21, 7};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> f(24, nan), fx(24, nan), fy(24, nan), fxy(24, nan);
    for (int q = 0; q < 4; ++q) {
        f[corners[q]] = d.f[q];
        fx[corners[q]] = d.fx[q];
        fy[corners[q]] = d.fy[q];
        fxy[corners[q]] = d.fxy[q];
    }
    Coefficients scattered;
    GetParam().coefficients(scattered.data(), f.data(), fx.data(), fy.data(), fxy.data(),
                            corners.data());
    const Coefficients compact = compute(d);
    EXPECT_TRUE(bitsEqual(compact.data(), scattered.data(), 16));
}

// Corners 2 and 3 on the indices of 0 and 1 (x1 = x0) are not special-cased.
TEST_P(PatchCoefficients, CoincidingCornersUseTheFormulasUnchanged) {
    std::mt19937_64 random(13);
    for (int trial = 0; trial < 50; ++trial) {
        CornerData d = randomCorners(random);
        const Coefficients separate = compute(d);
        const Coefficients coinciding = compute(d, {0, 1, 0, 1});
        for (int k = 0; k < 4; ++k) EXPECT_EQ(bitsOf(coinciding[k]), bitsOf(separate[k]));
        EXPECT_EQ(bitsOf(coinciding[8]), bitsOf(-3.0 * d.fx[0]));
        EXPECT_EQ(bitsOf(coinciding[12]), bitsOf(2.0 * d.fx[0]));
        for (std::array<double, 4>* kind : {&d.f, &d.fx, &d.fy, &d.fxy}) {
            (*kind)[2] = (*kind)[0];
            (*kind)[3] = (*kind)[1];
        }
        const Coefficients copied = compute(d);
        EXPECT_TRUE(bitsEqual(copied.data(), coinciding.data(), 16));
    }
}

// A non-finite input reaches exactly the coefficients whose Hermite expansion
// contains it, and leaves the others as they were.
TEST_P(PatchCoefficients, NonFiniteInputsReachTheirCoefficientsOnly) {
    std::mt19937_64 random(17);
    const CornerData base = randomCorners(random);
    const Coefficients clean = compute(base);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        for (int kind = 0; kind < 4; ++kind) {
            for (int q = 0; q < 4; ++q) {
                SCOPED_TRACE(::testing::Message() << "kind " << kind << " corner " << q
                                                  << " value " << bad);
                CornerData unit{};
                CornerData d = base;
                std::array<double, 4>* units[] = {&unit.f, &unit.fx, &unit.fy, &unit.fxy};
                std::array<double, 4>* kinds[] = {&d.f, &d.fx, &d.fy, &d.fxy};
                (*units[kind])[q] = 1.0;
                (*kinds[kind])[q] = bad;
                const ReferenceCoefficients weight = hermiteCoefficients(unit);
                const Coefficients c = compute(d);
                for (int k = 0; k < 16; ++k) {
                    if (weight[k] != 0) {
                        EXPECT_FALSE(std::isfinite(c[k])) << "c[" << k << "]";
                    } else {
                        EXPECT_EQ(bitsOf(c[k]), bitsOf(clean[k])) << "c[" << k << "]";
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Implementations, PatchCoefficients,
                         ::testing::ValuesIn(patchImplementations()), ImplementationName());

}  // namespace
}  // namespace test
}  // namespace velmora

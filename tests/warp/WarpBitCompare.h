// Comparisons for the warp tests, on top of the shared bit-exact helpers.
// NaN results made by arithmetic carry the platform's payload (x86 and ARM
// differ), which is not part of the warp's results: bitsEqualOrBothNaN lets
// any NaN match any NaN and is otherwise bit-exact like bitsEqual.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "image/Image.h"
#include "support/BitCompare.h"

namespace velmora {
namespace test {

inline bool sameBitsOrBothNaN(double expected, double actual) {
    if (std::isnan(expected) && std::isnan(actual)) return true;
    return bitsOf(expected) == bitsOf(actual);
}

inline ::testing::AssertionResult bitsEqualOrBothNaN(const double* expected, const double* actual,
                                                     std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!sameBitsOrBothNaN(expected[i], actual[i])) {
            return ::testing::AssertionFailure()
                   << "element " << i << " of " << count << " differs: expected "
                   << describeDouble(expected[i]) << ", actual " << describeDouble(actual[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

// |actual - reference| <= tolerance for every element; non-finite references
// must be matched exactly (NaN by any NaN).
inline ::testing::AssertionResult closeTo(const long double* reference, const double* actual,
                                          std::size_t count, long double tolerance) {
    for (std::size_t i = 0; i < count; ++i) {
        const long double r = reference[i];
        const bool ok = std::isfinite(r)
                            ? std::fabs(static_cast<long double>(actual[i]) - r) <= tolerance
                            : sameBitsOrBothNaN(static_cast<double>(r), actual[i]);
        if (!ok) {
            return ::testing::AssertionFailure()
                   << "element " << i << " of " << count << " differs: reference "
                   << describeDouble(static_cast<double>(r)) << ", actual "
                   << describeDouble(actual[i]) << ", difference "
                   << static_cast<double>(static_cast<long double>(actual[i]) - r);
        }
    }
    return ::testing::AssertionSuccess();
}

// Same shape, and every element the same bits (or NaN in both).
inline ::testing::AssertionResult sameImage(const Image<double>& expected, const Image<double>& actual) {
    if (expected.width != actual.width || expected.height != actual.height ||
        expected.channels != actual.channels) {
        return ::testing::AssertionFailure()
               << "shape " << actual.width << "x" << actual.height << "x" << actual.channels
               << ", expected " << expected.width << "x" << expected.height << "x"
               << expected.channels;
    }
    return bitsEqualOrBothNaN(expected.samples, actual.samples,
                              static_cast<std::size_t>(expected.elementCount));
}

}  // namespace test
}  // namespace velmora

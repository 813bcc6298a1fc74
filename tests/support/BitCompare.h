// Bitwise comparison of double buffers for test assertions. Two elements are
// equal when their 64-bit patterns are, so NaN payloads and the sign of zero
// count. A failure names the first differing element, both values and their
// bits in hex.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::test {

inline std::uint64_t bitsOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline double fromBits(std::uint64_t bits) {
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline std::string describeDouble(double value) {
    std::ostringstream text;
    text << std::setprecision(17) << value << " (0x" << std::hex << std::setw(16) << std::setfill('0') << bitsOf(value)
         << ")";
    return text.str();
}

inline ::testing::AssertionResult bitsEqual(const double* expected, const double* actual, std::size_t count) {
    if (count > 0 && (expected == nullptr || actual == nullptr)) {
        return ::testing::AssertionFailure() << count << " elements to compare but the "
                                             << (expected == nullptr ? "expected" : "actual") << " buffer is null";
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (bitsOf(expected[i]) != bitsOf(actual[i])) {
            return ::testing::AssertionFailure()
                   << "element " << i << " of " << count << " differs: expected " << describeDouble(expected[i])
                   << ", actual " << describeDouble(actual[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult bitsEqual(const std::vector<double>& expected, const std::vector<double>& actual) {
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure() << "expected " << expected.size() << " elements, actual " << actual.size();
    }
    return bitsEqual(expected.data(), actual.data(), expected.size());
}

}  // namespace velmora::test

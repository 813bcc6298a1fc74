// The implementations every warp test table runs through. The scalar path
// defines the results; a further path (e.g. a vectorised one) is added to
// these lists and must then pass the same tables bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "warp/FlowWarp.h"
#include "warp/PatchCoefficients.h"
#include "warp/SeparableFilters.h"

namespace velmora {
namespace test {

using FilterFunction = void (*)(const double* source, double* destination, std::int32_t width,
                                std::int32_t height, std::int32_t channels,
                                const double* kernel, std::int32_t halfWidth);
using PatchFunction = void (*)(double* c, const double* f, const double* fx, const double* fy,
                               const double* fxy, const std::int32_t* corners);
// Both invoked on frame b, with the arguments of warpFrame / sampleWarp.
using WarpFunction = void (*)(const Image<double>& b, const Image<double>& a,
                              Image<double>& result, const Image<double>& u,
                              const Image<double>& v);
using SampleFunction = void (*)(const Image<double>& b, const Image<double>& a,
                                Image<double>& result, const Image<double>& dx,
                                const Image<double>& dy, const Image<double>& dxy,
                                const Image<double>& u, const Image<double>& v);

struct FilterImplementation {
    std::string name;
    FilterFunction rows;
    FilterFunction columns;
};

struct PatchImplementation {
    std::string name;
    PatchFunction coefficients;
};

struct WarpImplementation {
    std::string name;
    WarpFunction warp;
    SampleFunction sample;
};

inline std::vector<FilterImplementation> filterImplementations() {
    return {{"Scalar", &filterRows, &filterColumns}};
}

inline std::vector<PatchImplementation> patchImplementations() {
    return {{"Scalar", &patchCoefficients}};
}

inline std::vector<WarpImplementation> warpImplementations() {
    return {{"Scalar",
             [](const Image<double>& b, const Image<double>& a, Image<double>& result,
                const Image<double>& u, const Image<double>& v) { b.warpFrame(a, result, u, v); },
             [](const Image<double>& b, const Image<double>& a, Image<double>& result,
                const Image<double>& dx, const Image<double>& dy, const Image<double>& dxy,
                const Image<double>& u, const Image<double>& v) {
                 b.sampleWarp(a, result, dx, dy, dxy, u, v);
             }}};
}

// gtest prints a parameter with these; without them it dumps its bytes.
inline void PrintTo(const FilterImplementation& i, std::ostream* os) { *os << i.name; }
inline void PrintTo(const PatchImplementation& i, std::ostream* os) { *os << i.name; }
inline void PrintTo(const WarpImplementation& i, std::ostream* os) { *os << i.name; }

struct ImplementationName {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        return info.param.name;
    }
};

}  // namespace test
}  // namespace velmora

// The implementations every warp test table runs through. The scalar path
// defines the results; a further path (e.g. a vectorised one) is added to
// these lists and must then pass the same tables bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "warp/CpuFeatures.h"
#include "warp/FilterPassesAvx2.h"
#include "warp/FlowWarp.h"
#include "warp/PatchCoefficients.h"
#include "warp/SampleRowAvx2.h"
#include "warp/SeparableFilters.h"
#include "warp/WarpPaths.h"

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

// Whether this CPU runs an implementation; nullptr: every CPU does.
using RunnableTest = bool (*)();

struct FilterImplementation {
    std::string name;
    FilterFunction rows;
    FilterFunction columns;
    RunnableTest runnable = nullptr;
};

struct PatchImplementation {
    std::string name;
    PatchFunction coefficients;
    RunnableTest runnable = nullptr;
};

struct WarpImplementation {
    std::string name;
    WarpFunction warp;
    SampleFunction sample;
    RunnableTest runnable = nullptr;
};

inline std::vector<FilterImplementation> filterImplementations() {
    return {{"Scalar", &filterRows, &filterColumns},
            {"Avx2", &filterRowsAvx2, &filterColumnsAvx2, &cpuHasAvx2}};
}

inline std::vector<PatchImplementation> patchImplementations() {
    return {{"Scalar", &patchCoefficients},
            {"Avx2", &avx2::patchCoefficients, &cpuHasAvx2}};
}

// "Scalar" and "Avx2" name the paths; "Dispatched" is what Image::warpFrame
// and Image::sampleWarp pick on this CPU.
inline std::vector<WarpImplementation> warpImplementations() {
    return {{"Scalar", &warpFrameScalar, &sampleWarpScalar},
            {"Avx2", &warpFrameAvx2, &sampleWarpAvx2, &cpuHasAvx2},
            {"Dispatched",
             [](const Image<double>& b, const Image<double>& a, Image<double>& result,
                const Image<double>& u, const Image<double>& v) { b.warpFrame(a, result, u, v); },
             [](const Image<double>& b, const Image<double>& a, Image<double>& result,
                const Image<double>& dx, const Image<double>& dy, const Image<double>& dxy,
                const Image<double>& u, const Image<double>& v) {
                 b.sampleWarp(a, result, dx, dy, dxy, u, v);
             }}};
}

// Base of the fixtures that run through these lists: an implementation this
// CPU cannot run is skipped, not failed.
template <typename Implementation>
class ImplementationTest : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override {
        const Implementation& implementation = this->GetParam();
        if (implementation.runnable != nullptr && !implementation.runnable()) {
            GTEST_SKIP() << implementation.name << " does not run on this CPU";
        }
    }
};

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

// The implementations every warp test table runs through, from one list of
// paths (testPaths): every path name of the path table (warp/paths/WarpPaths.h)
// and the emulated 8 lanes. A path added there runs through every table here
// and must give the scalar path's bits; one this build or CPU cannot run
// skips with the reason.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "warp/FlowWarp.h"
#include "warp/reference/PatchCoefficients.h"
#include "warp/reference/SeparableFilters.h"
#include "warp/driver/DerivativeWindow.h"
#include "warp/paths/WarpPaths.h"
#include "EmulatedPath.h"

namespace velmora {
namespace test {

using FilterFunction = std::function<void(const double* source, double* destination,
                                          std::int32_t width, std::int32_t height,
                                          std::int32_t channels, const double* kernel,
                                          std::int32_t halfWidth)>;
using PatchFunction = void (*)(double* c, const double* f, const double* fx, const double* fy,
                               const double* fxy, const std::int32_t* corners);
// Both invoked on frame b, with the arguments of warpFrame / sampleWarp.
using WarpFunction = std::function<void(const Image<double>& b, const Image<double>& a,
                                        Image<double>& result, const Image<double>& u,
                                        const Image<double>& v)>;
using SampleFunction = std::function<void(
    const Image<double>& b, const Image<double>& a, Image<double>& result,
    const Image<double>& dx, const Image<double>& dy, const Image<double>& dxy,
    const Image<double>& u, const Image<double>& v)>;

// A path of the tests: its name and, when this build has it, the path.
struct TestPath {
    std::string name;
    const WarpPath* path;  // nullptr: not compiled into this build
};

// Every path name any build's table has, then the emulated 8 lanes.
inline std::vector<TestPath> testPaths() {
    std::vector<TestPath> list;
    for (const char* name : {"scalar", "avx2", "avx512", "neon"}) list.push_back({name, findPath(name)});
    list.push_back({emulatedPath().name, &emulatedPath()});
    return list;
}

// Why a path cannot run here, or empty when it can.
inline std::string whyNotRunnable(const TestPath& p) {
    if (p.path == nullptr) return p.name + " is not compiled into this build (not this target's vector unit)";
    if (!p.path->runsHere()) return p.name + " does not run on this CPU";
    return "";
}

// The paths that run here, in list order (the scalar path first).
inline std::vector<const WarpPath*> runnablePaths() {
    std::vector<const WarpPath*> list;
    for (const TestPath& p : testPaths()) {
        if (whyNotRunnable(p).empty()) list.push_back(p.path);
    }
    return list;
}

// Whether this CPU runs an implementation; a default one (no path) always.
using RunnableTest = TestPath;

struct FilterImplementation {
    std::string name;
    FilterFunction rows;
    FilterFunction columns;
    RunnableTest runnable = {"", nullptr};
    bool anyHalfWidth = false;  // else three taps only, as the paths' passes
};

struct PatchImplementation {
    std::string name;
    PatchFunction coefficients;
    RunnableTest runnable = {"", nullptr};
};

struct WarpImplementation {
    std::string name;
    WarpFunction warp;
    SampleFunction sample;
    RunnableTest runnable = {"", nullptr};
};

// Interleaved record samples to and from the warp's planar column-major
// layout: element (x, y, c) at x * height + y + c * width * height.
inline std::vector<double> toPlanar(const double* samples, std::int32_t width,
                                    std::int32_t height, std::int32_t channels) {
    std::vector<double> planar(static_cast<std::size_t>(width) * height * channels);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
            for (std::int64_t c = 0; c < channels; ++c)
                planar[static_cast<std::size_t>(x * height + y + c * width * height)] =
                    samples[(y * width + x) * channels + c];
    return planar;
}

inline void fromPlanar(const std::vector<double>& planar, double* samples, std::int32_t width,
                       std::int32_t height, std::int32_t channels) {
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
            for (std::int64_t c = 0; c < channels; ++c)
                samples[(y * width + x) * channels + c] =
                    planar[static_cast<std::size_t>(x * height + y + c * width * height)];
}

// Dx (which 0), Dy (1) or Dxy (2) of an interleaved image as a path's
// derivative kernel makes them, a column at a time in the planar layout.
inline void pathDerivative(const WarpPath& path, int which, const double* source,
                           double* destination, std::int32_t width, std::int32_t height,
                           std::int32_t channels, const double* kernel) {
    if (width <= 0 || height <= 0 || channels <= 0) return;
    const std::vector<double> planar = toPlanar(source, width, height, channels);
    std::vector<double> images[3];
    for (std::vector<double>& image : images) image.resize(planar.size());
    makeDerivativeImages(path, planar.data(), width, height, channels, images[0].data(),
                         images[1].data(), images[2].data(), kernel);
    fromPlanar(images[which], destination, width, height, channels);
}

// filterRows / filterColumns (any half-width), then each path's derivative
// kernel (three taps): its Dx as the rows filter, its Dy as the columns one.
inline std::vector<FilterImplementation> filterImplementations() {
    std::vector<FilterImplementation> list = {{"Filters", &filterRows, &filterColumns, {"", nullptr}, true}};
    for (const TestPath& p : testPaths()) {
        const WarpPath* path = p.path;
        auto filter = [path](int which) -> FilterFunction {
            return [path, which](const double* source, double* destination, std::int32_t width,
                                 std::int32_t height, std::int32_t channels, const double* kernel,
                                 std::int32_t) {
                pathDerivative(*path, which, source, destination, width, height, channels, kernel);
            };
        };
        list.push_back({p.name, filter(0), filter(1), p, false});
    }
    return list;
}

// patchCoefficients; the vectorised sampler forms the same coefficients
// inside its sums, which the warp tables compare bit for bit.
inline std::vector<PatchImplementation> patchImplementations() {
    return {{"scalar", &patchCoefficients}};
}

// Each path on one thread and on three and seven (tasks of one column), and "dispatched": what
// Image::warpFrame and Image::sampleWarp pick on this CPU.
inline std::vector<WarpImplementation> warpImplementations() {
    std::vector<WarpImplementation> list;
    for (const TestPath& p : testPaths()) {
        const WarpPath* path = p.path;
        for (int threads : {1, 3, 7}) {
            // Several threads take one column at a time, so that even the
            // small fixtures are shared out.
            const WarpOptions options{path, threads, threads == 1 ? 0 : 1};
            list.push_back(
                {p.name + (threads == 1 ? "" : "_" + std::to_string(threads) + "threads"),
                 [options](const Image<double>& b, const Image<double>& a, Image<double>& result,
                           const Image<double>& u, const Image<double>& v) {
                     warpFrame(b, a, result, u, v, options);
                 },
                 [options](const Image<double>& b, const Image<double>& a, Image<double>& result,
                           const Image<double>& dx, const Image<double>& dy,
                           const Image<double>& dxy, const Image<double>& u,
                           const Image<double>& v) {
                     sampleWarp(b, a, result, dx, dy, dxy, u, v, options);
                 },
                 p});
        }
    }
    list.push_back({"dispatched",
                    [](const Image<double>& b, const Image<double>& a, Image<double>& result,
                       const Image<double>& u, const Image<double>& v) { b.warpFrame(a, result, u, v); },
                    [](const Image<double>& b, const Image<double>& a, Image<double>& result,
                       const Image<double>& dx, const Image<double>& dy, const Image<double>& dxy,
                       const Image<double>& u, const Image<double>& v) {
                        b.sampleWarp(a, result, dx, dy, dxy, u, v);
                    }});
    return list;
}

// Base of the fixtures that run through these lists: an implementation this
// CPU cannot run is skipped, not failed.
template <typename Implementation>
class ImplementationTest : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override {
        const Implementation& implementation = this->GetParam();
        if (implementation.runnable.name.empty()) return;
        const std::string why = whyNotRunnable(implementation.runnable);
        if (!why.empty()) GTEST_SKIP() << why;
    }
};

// gtest prints a parameter with these; without them it dumps its bytes.
inline void PrintTo(const TestPath& p, std::ostream* os) { *os << p.name; }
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

// Times the warp core on frames read from a raw file, for the comparison
// script. The file holds width, height and channels as 32-bit little-endian
// integers, then the frames A, B, U and V, each width x height x channels
// little-endian doubles in the record's own layout (channels interleaved,
// row-major). U and V carry the frames' channel count, as in a call.
//
// Usage: velmora_warp_timer FILE RUNS [auto|scalar|avx2] [RESULT_FILE]
// Prints one line: "path=... runs=... median_ms=... min_ms=...". The result
// record is shaped once and reused, so the times are those of warpFrame
// itself. RESULT_FILE, when given, receives the result's samples.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "warp/CpuFeatures.h"
#include "warp/FlowWarp.h"
#include "warp/WarpPaths.h"

namespace {

using velmora::Image;

bool readSamples(std::istream& in, Image<double>& image) {
    const std::size_t bytes = static_cast<std::size_t>(image.elementCount) * sizeof(double);
    in.read(reinterpret_cast<char*>(image.samples), static_cast<std::streamsize>(bytes));
    return static_cast<std::size_t>(in.gcount()) == bytes;
}

int fail(const std::string& message) {
    std::cerr << "velmora_warp_timer: " << message << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: velmora_warp_timer FILE RUNS [auto|scalar|avx2] [RESULT]");
    const int runs = std::atoi(argv[2]);
    const std::string path = argc > 3 ? argv[3] : "auto";
    if (runs < 1) return fail("RUNS must be at least 1");
    if (path != "auto" && path != "scalar" && path != "avx2") return fail("unknown path " + path);
    if (path == "avx2" && !velmora::cpuHasAvx2()) return fail("this CPU does not run AVX2");

    std::ifstream in(argv[1], std::ios::binary);
    std::int32_t shape[3] = {0, 0, 0};
    in.read(reinterpret_cast<char*>(shape), sizeof shape);
    if (!in) return fail("cannot read the header of " + std::string(argv[1]));
    Image<double> a, b, u, v, result;
    for (Image<double>* image : {&a, &b, &u, &v}) {
        image->setShape(shape[0], shape[1], shape[2]);
        if (!readSamples(in, *image)) return fail("the file is too short");
    }
    result.setShape(shape[0], shape[1], shape[2]);

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (path == "scalar") {
            velmora::warpFrameScalar(b, a, result, u, v);
        } else if (path == "avx2") {
            velmora::warpFrameAvx2(b, a, result, u, v);
        } else {
            b.warpFrame(a, result, u, v);
        }
        const auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(times.begin(), times.end());
    const std::string ran = path != "auto" ? path : (velmora::cpuHasAvx2() ? "avx2" : "scalar");
    std::printf("path=%s runs=%d median_ms=%.3f min_ms=%.3f\n", ran.c_str(), runs,
                times[times.size() / 2], times.front());

    if (argc > 4) {
        std::ofstream out(argv[4], std::ios::binary);
        out.write(reinterpret_cast<const char*>(result.samples),
                  static_cast<std::streamsize>(result.elementCount * sizeof(double)));
        if (!out) return fail("cannot write " + std::string(argv[4]));
    }
    return 0;
}

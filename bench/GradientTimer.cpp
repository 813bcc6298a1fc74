// Times W alone against W with Wx and Wy (WarpJob::gradientX, gradientY) on
// both routes (gateway/WarpCall.h): from column-major views into column-major
// results, the hosts' ("columns"), and from interleaved records into
// interleaved results, C-ordered NumPy arrays' ("rows"); on the benchmarks'
// frames, for bench/compare.py --gradient.
//
// Usage: velmora_gradient_timer WIDTH HEIGHT CHANNELS RUNS THREADS[,THREADS...]
// For each thread count four calls, their runs alternated: W and W with its
// derivatives into results made once and reused ("reused", the warp
// itself), and into results made fresh for each call as a host makes them
// (uninitialised, large pages asked for: "fresh", what a call costs with
// its first touches of the pages). Prints one line per call:
//   "route=columns|rows threads=... results=reused|fresh outputs=W|W,Wx,Wy runs=...
//    median_ms=... min_ms=..."
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "gateway/WarpCall.h"

namespace {

using namespace velmora;

struct Call {
    bool rows;
    int threads;
    bool fresh, gradient;
    std::vector<double> times;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: velmora_gradient_timer WIDTH HEIGHT CHANNELS RUNS THREADS[,...]\n");
        return 2;
    }
    const bench::Size size{std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3])};
    const int runs = std::atoi(argv[4]);
    std::vector<int> threadCounts;
    std::stringstream list(argv[5]);
    for (std::string item; std::getline(list, item, ',');) threadCounts.push_back(std::atoi(item.c_str()));
    if (size.width < 1 || size.height < 1 || size.channels < 1 || runs < 1 || threadCounts.empty()) {
        std::fprintf(stderr, "velmora_gradient_timer: sizes, runs and threads must be at least 1\n");
        return 2;
    }

    const bench::WarpInputs inputs = bench::makeWarpInputs(size.width, size.height, size.channels);
    const std::vector<double> planar[4] = {
        bench::columnMajorSamples(inputs.a), bench::columnMajorSamples(inputs.b),
        bench::columnMajorSamples(inputs.u), bench::columnMajorSamples(inputs.v)};
    auto view = [&](const std::vector<double>& data) {
        return columnMajorView(data.data(), ElementClass::Double, true, size.height, size.width,
                               size.channels);
    };
    auto rowView = [&](const Image<double>& record) {
        return interleavedView(record.samples, record.width, record.height, record.channels);
    };
    const std::size_t count = planar[0].size();
    std::vector<double> reused[3];
    for (std::vector<double>& r : reused) r.assign(count, 0.0);

    std::vector<Call> calls;
    for (bool rows : {false, true})
        for (int threads : threadCounts)
            for (bool fresh : {false, true})
                for (bool gradient : {false, true}) calls.push_back({rows, threads, fresh, gradient, {}});
    for (int run = 0; run < runs; ++run) {
        for (Call& call : calls) {
            WarpJob job;
            job.fallback = call.rows ? rowView(inputs.a) : view(planar[0]);
            job.frame = call.rows ? rowView(inputs.b) : view(planar[1]);
            job.u = call.rows ? rowView(inputs.u) : view(planar[2]);
            job.v = call.rows ? rowView(inputs.v) : view(planar[3]);
            const auto start = std::chrono::steady_clock::now();
            std::unique_ptr<double[]> fresh[3];
            double* out[3];
            for (int i = 0; i < 3; ++i) {
                if (call.fresh && (i == 0 || call.gradient)) fresh[i].reset(new double[count]);
                out[i] = call.fresh ? fresh[i].get() : reused[i].data();
            }
            ResultView results[3];
            for (int i = 0; i < 3; ++i) {
                results[i] = call.rows ? interleavedResult(out[i], size.width, size.channels)
                                       : columnMajorResult(out[i], size.height, size.width);
            }
            const WarpStatus status = call.gradient
                                ? warpWithGradientIntoView(job, results[0], results[1], results[2],
                                                           call.threads)
                                : warpIntoView(job, results[0], call.threads);
            const auto stop = std::chrono::steady_clock::now();
            if (!status.ok()) {
                std::fprintf(stderr, "velmora_gradient_timer: the warp could not acquire its buffers\n");
                return 1;
            }
            call.times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        }
    }
    for (Call& call : calls) {
        std::sort(call.times.begin(), call.times.end());
        std::printf("route=%s threads=%d results=%s outputs=%s runs=%d median_ms=%.3f min_ms=%.3f\n",
                    call.rows ? "rows" : "columns", call.threads, call.fresh ? "fresh" : "reused",
                    call.gradient ? "W,Wx,Wy" : "W", runs, call.times[call.times.size() / 2],
                    call.times.front());
    }
    return 0;
}

// Times the warp core on frames read from a raw file, for the comparison
// script. The file holds width, height and channels as 32-bit little-endian
// integers, then the frames A, B, U and V, each width x height x channels
// little-endian doubles in the record's own layout (channels interleaved,
// row-major). U and V carry the frames' channel count, as in a call.
//
// Usage: velmora_warp_timer [--columns] [--result=PAGES[,PAGES...]] FILE RUNS [PATHS]
//        [THREADS[,THREADS...]] [RESULT_FILE]
// PATHS is "auto" for the dispatched path (the default), "all" for every
// path of the table (warp/paths/WarpPaths.h) that runs here, or names of the
// table, comma-separated; THREADS the thread counts to time (default 1). The
// runs of the paths and thread counts alternate, so that a change in the
// machine's speed reaches them all alike. Prints one line per path, thread
// count and result's pages:
//   "path=... threads=... runs=... median_ms=... min_ms=... result=..."
// then "dispatched=NAME", the path the warp runs when none is named, and
// "same_bits=yes|no": whether every path and thread count gave the first
// one's result bits. The result record is shaped once and reused, so the times
// are those of warpFrame itself. With --columns the warp runs as the module
// runs it instead: runWarp from column-major planar views of the frames
// (made once, before the runs) into a column-major result; RESULT_FILE then
// holds the result in the record's layout all the same. RESULT_FILE, when
// given, receives the first path's and thread count's result samples.
// --result names the result's pages, their runs alternated too: "reused"
// (the default), "fresh" for a result of fresh pages at every run (mapped
// before the run and unmapped after it, the mapping timed with the warp)
// with 2 MiB pages asked for as the module's entries ask for them, and
// "fresh-4k" the same with 4 KiB pages (huge pages refused): what a call
// pays for its result's first touch with and without huge pages.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "BenchFrames.h"
#include "image/PageAdvice.h"
#include "warp/FlowWarp.h"
#include "warp/views/SampleView.h"
#include "warp/driver/WarpDriver.h"
#include "warp/paths/WarpPaths.h"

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

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) items.push_back(item);
    return items;
}

std::vector<int> parseThreadCounts(const std::string& text) {
    std::vector<int> counts;
    for (const std::string& item : splitList(text)) counts.push_back(std::atoi(item.c_str()));
    return counts;
}

enum class ResultPages { Reused, Fresh, Fresh4k };
const char* const kPageNames[] = {"reused", "fresh", "fresh-4k"};

const ResultPages* resultPages(const std::string& name) {
    static const ResultPages all[] = {ResultPages::Reused, ResultPages::Fresh, ResultPages::Fresh4k};
    for (const ResultPages& pages : all) {
        if (name == kPageNames[static_cast<int>(pages)]) return &pages;
    }
    return nullptr;
}

// A result buffer of fresh pages, never touched: mapped anew where the
// system maps (so no page of an earlier run is reused), 2 MiB pages asked
// for or refused. Null when it cannot be had.
class FreshResult {
public:
    FreshResult(std::size_t bytes, ResultPages pages) : bytes_(bytes) {
#if defined(__linux__)
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                            -1, 0);
        if (mapped == MAP_FAILED) return;
        data_ = static_cast<double*>(mapped);
#if defined(MADV_NOHUGEPAGE)
        if (pages == ResultPages::Fresh4k) madvise(mapped, bytes, MADV_NOHUGEPAGE);
#endif
#else
        data_ = static_cast<double*>(std::malloc(bytes));
#endif
        if (pages == ResultPages::Fresh) velmora::adviseLargePages(data_, bytes);
    }
    ~FreshResult() {
#if defined(__linux__)
        if (data_ != nullptr) munmap(data_, bytes_);
#else
        std::free(data_);
#endif
    }
    FreshResult(const FreshResult&) = delete;
    FreshResult& operator=(const FreshResult&) = delete;
    double* data() const { return data_; }

private:
    double* data_ = nullptr;
    std::size_t bytes_;
};

// Back from x * height + y + c * width * height into the record's layout.
void fromColumnMajor(const std::vector<double>& planar, Image<double>& image) {
    const std::int64_t W = image.width, H = image.height, C = image.channels;
    for (std::int64_t y = 0; y < H; ++y)
        for (std::int64_t x = 0; x < W; ++x)
            for (std::int64_t c = 0; c < C; ++c)
                image.samples[(y * W + x) * C + c] =
                    planar[static_cast<std::size_t>(x * H + y + c * W * H)];
}

}  // namespace

int main(int argc, char** argv) {
    bool columns = false;
    std::vector<ResultPages> pageList{ResultPages::Reused};
    for (; argc > 1 && std::strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
        const std::string option = argv[1];
        if (option == "--columns") {
            columns = true;
        } else if (option.rfind("--result=", 0) == 0) {
            pageList.clear();
            for (const std::string& name : splitList(option.substr(9))) {
                const ResultPages* named = resultPages(name);
                if (named == nullptr) return fail("unknown result pages " + name);
                pageList.push_back(*named);
            }
        } else {
            return fail("unknown option " + option);
        }
    }
    if (argc < 3) {
        return fail("usage: velmora_warp_timer [--columns] [--result=PAGES[,PAGES...]] FILE RUNS "
                    "[PATHS] [THREADS[,THREADS...]] [RESULT]");
    }
    const int runs = std::atoi(argv[2]);
    const std::string pathName = argc > 3 ? argv[3] : "auto";
    const std::vector<int> threadCounts = parseThreadCounts(argc > 4 ? argv[4] : "1");
    if (runs < 1) return fail("RUNS must be at least 1");
    std::vector<const velmora::WarpPath*> paths;
    if (pathName == "auto") {
        paths.push_back(&velmora::dispatchedPath());
    } else if (pathName == "all") {
        for (std::size_t i = 0; i < velmora::kWarpPathCount; ++i) {
            if (velmora::kWarpPaths[i].runsHere()) paths.push_back(&velmora::kWarpPaths[i]);
        }
    } else {
        for (const std::string& name : splitList(pathName)) {
            const velmora::WarpPath* path = velmora::findPath(name.c_str());
            if (path == nullptr) return fail("unknown path " + name);
            if (!path->runsHere()) return fail("this CPU does not run the path " + name);
            paths.push_back(path);
        }
    }
    if (paths.empty()) return fail("no path named");
    if (threadCounts.empty() ||
        *std::min_element(threadCounts.begin(), threadCounts.end()) < 1) {
        return fail("THREADS must be whole numbers of at least 1");
    }

    std::ifstream in(argv[1], std::ios::binary);
    std::int32_t shape[3] = {0, 0, 0};
    in.read(reinterpret_cast<char*>(shape), sizeof shape);
    if (!in) return fail("cannot read the header of " + std::string(argv[1]));
    Image<double> a, b, u, v;
    for (Image<double>* image : {&a, &b, &u, &v}) {
        image->setShape(shape[0], shape[1], shape[2]);
        if (!readSamples(in, *image)) return fail("the file is too short");
    }
    if (pageList.empty()) return fail("no result pages named");
    struct Run {
        const velmora::WarpPath* path;
        int threads;
        ResultPages pages;
    };
    std::vector<Run> combos;
    for (const velmora::WarpPath* path : paths)
        for (int threads : threadCounts)
            for (ResultPages pages : pageList) combos.push_back({path, threads, pages});
    std::vector<Image<double>> results(combos.size());
    for (Image<double>& result : results) result.setShape(shape[0], shape[1], shape[2]);

    // The module's route: views of column-major copies, results the same.
    std::vector<double> planar[4];
    std::vector<std::vector<double>> planarResults(columns ? combos.size() : 0);
    velmora::WarpJob job;
    if (columns) {
        const Image<double>* frames[4] = {&a, &b, &u, &v};
        for (int i = 0; i < 4; ++i) planar[i] = velmora::bench::columnMajorSamples(*frames[i]);
        auto view = [&](const std::vector<double>& data) {
            return velmora::columnMajorView(data.data(), velmora::ElementClass::Double, true,
                                            shape[1], shape[0], shape[2]);
        };
        job.fallback = view(planar[0]);
        job.frame = view(planar[1]);
        job.u = view(planar[2]);
        job.v = view(planar[3]);
        for (std::vector<double>& result : planarResults) result.resize(planar[1].size());
    }

    // On records a fresh result is warped from the views warpFrame makes.
    if (!columns) {
        job.fallback = velmora::interleavedView(a.samples, shape[0], shape[1], shape[2]);
        job.frame = velmora::interleavedView(b.samples, shape[0], shape[1], shape[2]);
        job.u = velmora::interleavedView(u.samples, shape[0], shape[1], shape[2]);
        job.v = velmora::interleavedView(v.samples, shape[0], shape[1], shape[2]);
    }
    const std::size_t resultBytes = static_cast<std::size_t>(b.elementCount) * sizeof(double);

    std::vector<std::vector<double>> times(combos.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t i = 0; i < combos.size(); ++i) {
            const velmora::WarpOptions options{combos[i].path, combos[i].threads};
            double* kept = columns ? planarResults[i].data() : results[i].samples;
            if (combos[i].pages != ResultPages::Reused) {
                const auto start = std::chrono::steady_clock::now();
                FreshResult fresh(resultBytes, combos[i].pages);
                if (fresh.data() == nullptr) return fail("cannot map a fresh result");
                job.result = columns ? velmora::columnMajorResult(fresh.data(), shape[1], shape[0])
                                     : velmora::interleavedResult(fresh.data(), shape[0], shape[2]);
                const velmora::WarpStatus status = velmora::runWarp(job, options);
                if (!status.ok()) return fail(std::string("runWarp: ") + status.reason);
                const auto stop = std::chrono::steady_clock::now();
                times[i].push_back(std::chrono::duration<double, std::milli>(stop - start).count());
                std::memcpy(kept, fresh.data(), resultBytes);
                continue;
            }
            if (columns) job.result = velmora::columnMajorResult(kept, shape[1], shape[0]);
            const auto start = std::chrono::steady_clock::now();
            if (columns) {
                const velmora::WarpStatus status = velmora::runWarp(job, options);
                if (!status.ok()) return fail(std::string("runWarp: ") + status.reason);
            } else {
                velmora::warpFrame(b, a, results[i], u, v, options);
            }
            const auto stop = std::chrono::steady_clock::now();
            times[i].push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        }
    }
    for (std::size_t i = 0; i < planarResults.size(); ++i) fromColumnMajor(planarResults[i], results[i]);
    bool sameBits = true;
    const std::size_t bytes = static_cast<std::size_t>(results[0].elementCount) * sizeof(double);
    for (std::size_t i = 0; i < combos.size(); ++i) {
        std::sort(times[i].begin(), times[i].end());
        std::printf("path=%s threads=%d runs=%d median_ms=%.3f min_ms=%.3f result=%s\n",
                    combos[i].path->name, combos[i].threads, runs, times[i][times[i].size() / 2],
                    times[i].front(), kPageNames[static_cast<int>(combos[i].pages)]);
        if (bytes > 0 && std::memcmp(results[i].samples, results[0].samples, bytes) != 0) {
            sameBits = false;
        }
    }
    std::printf("dispatched=%s\n", velmora::dispatchedPath().name);
    std::printf("same_bits=%s\n", sameBits ? "yes" : "no");

    if (argc > 5) {
        std::ofstream out(argv[5], std::ios::binary);
        out.write(reinterpret_cast<const char*>(results[0].samples),
                  static_cast<std::streamsize>(bytes));
        if (!out) return fail("cannot write " + std::string(argv[5]));
    }
    return 0;
}

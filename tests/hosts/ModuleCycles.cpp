// Load and unload cycles of the module, as a user's `clear mex` between
// calls does: load, one good call, one failing call, unload, again and
// again. The module must leave the process as it found it: every cycle's
// good call gives the same bits, the failing call its message, the system
// drops the module at every unload, and over the cycles the process's
// thread-local slots, handles and memory stay flat. The failing calls take
// the stand-in host's exit modes in turn.
//
//   module_cycles [CYCLES]   (default 3000)
//
// Figures are taken after the first cycles (the host's own one-time
// allocations, e.g. at its first exception) and at the end; memory may move
// by less than a page-sized allowance, anything else must be equal.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/ModuleFile.h"
#include "hosts/ProcessFigures.h"
#include "standin/StandinHost.h"

namespace velmora::test {
namespace {

constexpr int kWarmUpCycles = 50;
// Heap and committed memory: less than this over all the cycles after the
// warm-up, i.e. far below a leak of a few bytes per cycle over thousands.
constexpr std::int64_t kMemoryAllowance = 64 * 1024;

using standin::ArrayPtr;
using standin::ClassId;

struct Calls {
    std::vector<ArrayPtr> arrays;
    std::vector<const mxArray*> good, failing;
    std::vector<double> expected;
};

// Good: B moved one pixel right (U = 1, V = 0) over 140 x 360 frames of three
// pages, so the result is B's next column and A's last one, exactly; large
// enough for three threads on any path (WarpThreads.h) when VELMORA_THREADS
// allows them.
// Failing: V one row short, refused after the shapes are compared.
Calls makeCalls() {
    const std::int32_t rows = 140, columns = 360, pages = 3;
    const std::size_t count = static_cast<std::size_t>(rows * columns * pages);
    std::vector<double> a(count), b(count);
    for (std::size_t i = 0; i < count; ++i) {
        a[i] = 100.0 + static_cast<double>(i);
        b[i] = 0.5 * static_cast<double>(i) - 3.25;
    }
    Calls calls;
    const std::vector<std::int32_t> dims = {rows, columns, pages};
    calls.arrays.push_back(standin::createArray(ClassId::Double, dims, a));
    calls.arrays.push_back(standin::createArray(ClassId::Double, dims, b));
    calls.arrays.push_back(standin::createArray(ClassId::Double, dims, std::vector<double>(count, 1.0)));
    calls.arrays.push_back(standin::createArray(ClassId::Double, dims));
    calls.arrays.push_back(standin::createArray(ClassId::Double, {rows - 1, columns, pages}));
    for (int i = 0; i < 4; ++i) calls.good.push_back(calls.arrays[i].get());
    calls.failing = {calls.good[0], calls.good[1], calls.good[2], calls.arrays[4].get()};
    calls.expected.resize(count);
    for (std::int32_t l = 0; l < pages; ++l)
        for (std::int32_t k = 0; k < columns; ++k)
            for (std::int32_t j = 0; j < rows; ++j) {
                const std::size_t at = static_cast<std::size_t>(j + rows * (k + columns * l));
                calls.expected[at] = k + 1 < columns ? b[at + static_cast<std::size_t>(rows)] : a[at];
            }
    return calls;
}

// "" when the good call gave the expected bits; otherwise what differs.
std::string checkGoodCall(const standin::CallResult& result, const std::vector<double>& expected) {
    if (result.end != standin::CallEnd::Returned) return "ended with \"" + result.message + "\"";
    if (result.outputs.empty() || result.outputs[0] == nullptr) return "returned no result";
    const std::vector<double> got = standin::elementsOf<double>(result.outputs[0].get());
    if (got.size() != expected.size()) return "result of " + std::to_string(got.size()) + " elements";
    for (std::size_t i = 0; i < got.size(); ++i) {
        std::uint64_t gotBits = 0, expectedBits = 0;
        std::memcpy(&gotBits, &got[i], sizeof gotBits);
        std::memcpy(&expectedBits, &expected[i], sizeof expectedBits);
        if (gotBits != expectedBits) {
            char text[160];
            std::snprintf(text, sizeof text, "element %zu is %.17g (0x%016" PRIx64 "), expected %.17g (0x%016" PRIx64 ")",
                          i, got[i], gotBits, expected[i], expectedBits);
            return text;
        }
    }
    return "";
}

void print(const char* when, int cycle, const ProcessFigures& f) {
    std::printf("%-9s cycle %6d: thread-local slot %" PRId64 ", handles %" PRId64 ", heap %" PRId64
                " bytes, committed %" PRId64 " bytes in %" PRId64 " regions\n",
                when, cycle, f.threadLocalSlot, f.openHandles, f.heapBytes, f.committedBytes, f.mappings);
}

int fail(int cycle, const std::string& what) {
    std::printf("FAIL at cycle %d: %s\n", cycle, what.c_str());
    return 1;
}

int run(int cycles) {
    const std::string path = moduleFilePath();
    const Calls calls = makeCalls();
    const std::vector<standin::ExitMode>& modes = standin::exitModes();
    std::printf("%d cycles of %s: load, good call, failing call (exit modes", cycles, path.c_str());
    for (standin::ExitMode mode : modes) std::printf(" %s", standin::exitModeName(mode));
    std::printf(" in turn), unload\n");
    ProcessFigures baseline{};
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        LoadedModule module = loadModule(path);
        {
            const std::string good = checkGoodCall(standin::callEntry(module.entry, 1, calls.good), calls.expected);
            if (!good.empty()) return fail(cycle, "the good call " + good);
            standin::setExitMode(modes[static_cast<std::size_t>(cycle) % modes.size()]);
            const standin::CallResult failing = standin::callEntry(module.entry, 1, calls.failing);
            standin::setExitMode(standin::ExitMode::Throw);
            if (failing.end != standin::CallEnd::HostError || failing.message != "Image size does not match!") {
                return fail(cycle, "the failing call ended with \"" + failing.message + "\"");
            }
        }
        if (!unloadModule(module, path)) return fail(cycle, "the module is still loaded after its unload");
        if (cycle == kWarmUpCycles || cycle == cycles) {
            const ProcessFigures figures = measureProcess();
            print(cycle == kWarmUpCycles ? "baseline" : "end", cycle, figures);
            if (cycle == kWarmUpCycles) baseline = figures;
        } else if (cycle > kWarmUpCycles && cycle % 1000 == 0) {
            print("", cycle, measureProcess());
        }
    }
    if (cycles <= kWarmUpCycles) return fail(cycles, "fewer cycles than the warm-up");
    const ProcessFigures end = measureProcess();
    int failures = 0;
    const auto expectFlat = [&](const char* what, std::int64_t before, std::int64_t after, std::int64_t allowance) {
        const bool flat = after - before <= allowance && before - after <= allowance;
        std::printf("%s %s: %" PRId64 " after cycle %d, %" PRId64 " after cycle %d\n", flat ? "flat" : "FAIL", what,
                    before, kWarmUpCycles, after, cycles);
        if (!flat) ++failures;
    };
    expectFlat("thread-local slot", baseline.threadLocalSlot, end.threadLocalSlot, 0);
    expectFlat("handles", baseline.openHandles, end.openHandles, 0);
    expectFlat("heap bytes", baseline.heapBytes, end.heapBytes, kMemoryAllowance);
    expectFlat("committed bytes", baseline.committedBytes, end.committedBytes, kMemoryAllowance);
    expectFlat("regions", baseline.mappings, end.mappings, 0);
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace velmora::test

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 3000;
    return velmora::test::run(cycles);
}

// Compares one host's same-bits results with the reference, bit for bit:
//   samebits_compare [--any-nan-payload] CASEFILE REFERENCE RESULTS LABEL
// Every case must end alike: the same message, or an array of the same sizes
// whose doubles have the same 64-bit patterns (so NaN payloads and the sign
// of zero count). With --any-nan-payload a NaN matches any NaN, for paths
// whose NaN payloads the arithmetic leaves open; how many differed is
// reported. Prints the first differences, each with its case, element and
// both values in hex, and a summary; exits 1 on any difference.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "CaseFile.h"

namespace velmora::samebits {
namespace {

std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string describe(const Result& result) {
    if (result.kind == Result::Kind::Error) return "error \"" + result.message + "\"";
    std::string text = "array ";
    for (std::size_t i = 0; i < result.dims.size(); ++i) text += (i ? "x" : "") + std::to_string(result.dims[i]);
    return text;
}

std::string hexOf(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (0x%016" PRIx64 ")", value, bitsOf(value));
    return text;
}

// The first difference between two results of one case, or "". NaN
// elements that are let pass with different bits are counted in `nanPassed`.
std::string differenceOf(const Result& expected, const Result& actual, bool anyNanPayload,
                         std::size_t& nanPassed) {
    if (expected.kind != actual.kind || expected.message != actual.message || expected.dims != actual.dims) {
        return "expected " + describe(expected) + ", got " + describe(actual);
    }
    if (expected.values.size() != actual.values.size()) return "element counts differ";
    for (std::size_t i = 0; i < expected.values.size(); ++i) {
        if (bitsOf(expected.values[i]) != bitsOf(actual.values[i])) {
            if (anyNanPayload && std::isnan(expected.values[i]) && std::isnan(actual.values[i])) {
                ++nanPassed;
                continue;
            }
            return "element " + std::to_string(i) + " of " + std::to_string(expected.values.size()) + ": expected " +
                   hexOf(expected.values[i]) + ", got " + hexOf(actual.values[i]);
        }
    }
    return "";
}

int compare(const std::string& caseFile, const std::string& referenceFile, const std::string& resultFile,
            const std::string& label, bool anyNanPayload) {
    const std::vector<Case> cases = readCases(caseFile);
    const std::vector<Result> reference = readResults(referenceFile);
    const std::vector<Result> results = readResults(resultFile);
    if (reference.size() != cases.size() || results.size() != cases.size()) {
        std::printf("%s: %zu cases, but %zu reference results and %zu results\n", label.c_str(), cases.size(),
                    reference.size(), results.size());
        return 1;
    }
    std::size_t differing = 0, arrays = 0, elements = 0, nans = 0, nanPassed = 0;
    std::set<std::uint64_t> nanPatterns;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string difference = differenceOf(reference[i], results[i], anyNanPayload, nanPassed);
        if (!difference.empty()) {
            if (++differing <= 10) std::printf("case %zu (%s): %s\n", i + 1, cases[i].name.c_str(), difference.c_str());
            continue;
        }
        if (reference[i].kind != Result::Kind::Array) continue;
        ++arrays;
        elements += reference[i].values.size();
        for (double value : reference[i].values) {
            if (std::isnan(value)) {
                ++nans;
                nanPatterns.insert(bitsOf(value));
            }
        }
    }
    if (differing > 0) {
        std::printf("%s: %zu of %zu cases differ from the reference\n", label.c_str(), differing, cases.size());
        return 1;
    }
    std::printf("%s: all %zu cases give the reference's bits (%zu arrays, %zu elements, %zu NaN in %zu bit "
                "patterns; %zu refused)\n",
                label.c_str(), cases.size(), arrays, elements, nans, nanPatterns.size(), cases.size() - arrays);
    if (anyNanPayload) {
        std::printf("%s: %zu of the %zu NaN differ in payload or sign, which this comparison lets pass\n",
                    label.c_str(), nanPassed, nans);
    }
    return 0;
}

}  // namespace
}  // namespace velmora::samebits

int main(int argc, char** argv) {
    const bool anyNanPayload = argc > 1 && std::strcmp(argv[1], "--any-nan-payload") == 0;
    if (argc != (anyNanPayload ? 6 : 5)) {
        std::fprintf(stderr, "usage: %s [--any-nan-payload] CASEFILE REFERENCE RESULTS LABEL\n", argv[0]);
        return 2;
    }
    char** files = argv + (anyNanPayload ? 2 : 1);
    try {
        return velmora::samebits::compare(files[0], files[1], files[2], files[3], anyNanPayload);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

// Runs every case of a same-bits case file through the module, as this
// program reaches it (moduleEntry(): linked in, loaded with dlopen or with
// LoadLibrary), and writes the result file:
//   samebits_run [--outputs N | --first-of N] CASEFILE RESULTFILE
// Each call asks for N outputs (1 unless given; VelmoraGradient's entry
// takes up to three): with --outputs the result is all N stacked, their
// sizes and a last size N, W then Wx then Wy; with --first-of only the
// first, W.
// A call must end by returning a "double" array or through the host's error
// call, and leave no host array behind; anything else stops the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "CaseFile.h"
#include "hosts/ModuleEntry.h"
#include "standin/StandinHost.h"

namespace velmora::samebits {
namespace {

Result runCase(const Case& c, int outputCount, bool firstOnly) {
    const std::size_t liveBefore = standin::liveArrayCount();
    Result result{Result::Kind::Array, {}, {}, {}};
    {
        std::vector<standin::ArrayPtr> inputs;
        std::vector<const mxArray*> handles;
        for (const InputArray& input : c.inputs) {
            inputs.push_back(standin::createArray(static_cast<standin::ClassId>(input.classId), input.dims,
                                                  input.bytes.data(), input.bytes.size()));
            handles.push_back(inputs.back().get());
        }
        standin::CallResult call = standin::callEntry(test::moduleEntry(), outputCount, handles);
        if (call.end == standin::CallEnd::HostError) {
            for (const standin::ArrayPtr& output : call.outputs) {
                if (output != nullptr) throw std::runtime_error("an output besides the error");
            }
            result.kind = Result::Kind::Error;
            result.message = call.message;
        } else if (call.end == standin::CallEnd::Returned) {
            const int kept = firstOnly ? 1 : outputCount;
            for (int i = 0; i < kept; ++i) {
                const mxArray* output = call.outputs.at(static_cast<std::size_t>(i)).get();
                if (output == nullptr) throw std::runtime_error("returned without an output");
                if (standin::classOf(output) != standin::ClassId::Double || standin::isComplex(output)) {
                    throw std::runtime_error("the output is not a real \"double\" array");
                }
                const std::vector<std::int32_t> dims = normalisedDims(standin::dimensionsOf(output));
                if (i == 0) result.dims = dims;
                if (dims != result.dims) throw std::runtime_error("outputs of different sizes");
                const std::vector<double> values = standin::elementsOf<double>(output);
                result.values.insert(result.values.end(), values.begin(), values.end());
            }
            if (kept > 1) result.dims.push_back(kept);
        } else {
            throw std::runtime_error("an exception other than the host's escaped: " + call.message);
        }
    }
    if (standin::liveArrayCount() != liveBefore) throw std::runtime_error("host arrays left behind");
    return result;
}

}  // namespace
}  // namespace velmora::samebits

int main(int argc, char** argv) {
    using namespace velmora::samebits;
    int outputCount = 1;
    bool firstOnly = false;
    if (argc == 5 && (std::strcmp(argv[1], "--outputs") == 0 || std::strcmp(argv[1], "--first-of") == 0)) {
        firstOnly = std::strcmp(argv[1], "--first-of") == 0;
        outputCount = std::atoi(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc != 3 || outputCount < 1) {
        std::fprintf(stderr, "usage: %s [--outputs N | --first-of N] CASEFILE RESULTFILE\n", argv[0]);
        return 2;
    }
    try {
        const std::vector<Case> cases = readCases(argv[1]);
        std::vector<Result> results;
        std::size_t errors = 0;
        for (const Case& c : cases) {
            try {
                results.push_back(runCase(c, outputCount, firstOnly));
            } catch (const std::exception& error) {
                std::fprintf(stderr, "case %zu (%s): %s\n", results.size() + 1, c.name.c_str(), error.what());
                return 1;
            }
            if (results.back().kind == Result::Kind::Error) ++errors;
        }
        writeResults(argv[2], results);
        std::printf("%zu cases run, %zu refused; results in %s\n", cases.size(), errors, argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

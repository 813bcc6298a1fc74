// The module as a native GNU Octave function: W = Velmora(A, B, U, V), as
// Velmora.oct. It behaves as the MEX function does in Octave -- the same
// checks in the same order, the same messages with the same "Velmora: " in
// front, the same classes, the same bits -- but hands its result to Octave
// without the copy (and the zero fill before it) that Octave's MEX interface
// makes of every output:
//   input count, output count, A, B, U, V in turn, shapes, result buffer,
//   memory.
// Octave's error() throws, but the module keeps the rule of its MEX entry
// anyway: every refusal comes before anything is acquired, and whatever was
// acquired is released before a later error is raised.
//
// Its help is Velmora.m's, read from beside the module when Octave loads it
// (Octave looks for a compiled function's help only in the function itself);
// that file holds the rules and the tests, as it does for the MEX module.
#include <octave/oct.h>
#include <octave/parse.h>

#include <cstddef>
#include <string>

#include "bridge/EntryMessages.h"
#include "bridge/OctaveValueViews.h"
#include "gateway/WarpCall.h"

namespace {

constexpr int kInputCount = 4;

// Raises `text` as Octave raises a MEX function's message.
[[noreturn]] void raise(const char* text) { error("Velmora: %s", text); }

// The help text of Velmora.m in the module's folder, as Octave reads a
// function file's help; empty when there is none.
std::string helpBeside(const octave::dynamic_library& module) {
    const std::string path = module.file_name();
    const std::size_t separator = path.find_last_of("/\\");
    const std::string folder =
        separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    const std::string helpFile = folder + "Velmora.m";
    try {
        const octave_value_list text = octave::feval("get_help_text_from_file", ovl(helpFile), 1);
        return text.length() > 0 && text(0).is_string() ? text(0).string_value() : std::string();
    } catch (const octave::execution_exception&) {
        return std::string();
    }
}

octave_value_list warpCall(const octave_value_list& args, int nargout);

}  // namespace

// Octave's loader calls G<name> for the function <name> of a .oct file; this
// is what DEFUN_DLD writes, with the help text found at load time. The one
// exported symbol: Debian's Octave leaves OCTAVE_EXPORT empty, and the module
// is built with hidden visibility.
#if defined(_WIN32)
#define VELMORA_OCT_ENTRY __declspec(dllexport)
#else
#define VELMORA_OCT_ENTRY __attribute__((visibility("default")))
#endif

extern "C" VELMORA_OCT_ENTRY octave_function* GVelmora(const octave::dynamic_library& module,
                                                   bool relative) {
    check_version(OCTAVE_API_VERSION, "Velmora");
    octave_dld_function* function =
        octave_dld_function::create(&warpCall, module, "Velmora", helpBeside(module));
    if (relative) function->mark_relative();
    return function;
}

namespace {

octave_value_list warpCall(const octave_value_list& args, int nargout) {
    using namespace velmora;
    using namespace velmora::octave_values;

    // Argument counts.
    if (args.length() != kInputCount) raise(message::kInputCount);
    if (nargout != 1) raise(message::kOutputCount);

    // Inputs, each refused or accepted before anything is acquired.
    const AcceptedClass* classes[kInputCount] = {};
    for (int i = 0; i < kInputCount; ++i) {
        if (const char* refusal = refusalOf(args(i), classes[i])) raise(refusal);
    }

    // Shape check against A.
    WarpJob job;
    SampleView* views[kInputCount] = {&job.fallback, &job.frame, &job.u, &job.v};
    for (int i = 0; i < kInputCount; ++i) *views[i] = shapeView(args(i), *classes[i]);
    if (!shapesAgree(job)) raise(message::kShapeMismatch);

    // The elements, where they lie (a range, a diagonal or permutation
    // matrix and a complex value materialised).
    HeldElements held[kInputCount];
    for (int i = 0; i < kInputCount; ++i) {
        views[i]->data = holdElements(args(i), *classes[i], held[i]);
    }

    // The result's buffer, not yet touched; if there is none, the message
    // is the one Octave's MEX interface gives when it cannot make an array.
    ResultSamples result(resultElementCount(job));
    if (result.data() == nullptr) {
        for (HeldElements& elements : held) elements.release();
        error("Velmora: failed to allocate %zu bytes of memory", result.bytes());
    }

    // Warp; on a failure the warp has released its buffers, and the result's
    // goes before the message.
    const WarpStatus status = warpInto(job, result.data());
    if (!status.ok()) {
        result.release();
        for (HeldElements& elements : held) elements.release();
        raise(hostMessage(status));
    }
    return ovl(result.handOver(job.fallback));
}

}  // namespace

// The steps of the native Octave functions (Velmora.oct, OctaveFunction.cpp;
// VelmoraGradient.oct, OctaveGradient.cpp) before their warp, in the order
// the checks run: argument counts, the four inputs refused or accepted, U, V
// and B against A's shape, and the inputs' elements held where they lie.
// Every refusal comes before anything is acquired; the messages are the MEX
// functions' with the function's name in front, as Octave shows a MEX
// function's. Each function's help is its .m file's beside the module, read
// when Octave loads it (Octave looks for a compiled function's help only in
// the function itself).
#pragma once

#include <octave/oct.h>
#include <octave/parse.h>

#include <cstddef>
#include <string>

#include "bridge/EntryMessages.h"
#include "bridge/OctaveValueViews.h"
#include "gateway/WarpCall.h"

namespace velmora {
namespace octave_call {

constexpr int kInputCount = 4;

// What tells the two functions apart.
struct Entry {
    const char* name;
    int mostOutputs;
    const char* outputRefusal;
};

// Raises `text` as Octave raises a MEX function's message.
[[noreturn]] inline void raise(const Entry& entry, const char* text) {
    error("%s: %s", entry.name, text);
}

// The help text of <name>.m in the module's folder, as Octave reads a
// function file's help; empty when there is none.
inline std::string helpBeside(const octave::dynamic_library& module, const char* name) {
    const std::string path = module.file_name();
    const std::size_t separator = path.find_last_of("/\\");
    const std::string folder =
        separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    const std::string helpFile = folder + name + ".m";
    try {
        const octave_value_list text = octave::feval("get_help_text_from_file", ovl(helpFile), 1);
        return text.length() > 0 && text(0).is_string() ? text(0).string_value() : std::string();
    } catch (const octave::execution_exception&) {
        return std::string();
    }
}

// The function Octave's loader asks G<name> for: `call` under the entry's
// name, with the help of <name>.m beside the module.
inline octave_function* loadedFunction(const Entry& entry, octave_builtin::fcn call,
                                       const octave::dynamic_library& module, bool relative) {
    check_version(OCTAVE_API_VERSION, entry.name);
    octave_dld_function* function =
        octave_dld_function::create(call, module, entry.name, helpBeside(module, entry.name));
    if (relative) function->mark_relative();
    return function;
}

// Counts, inputs, shapes and the elements held in `held`; every refusal
// raised before anything is acquired.
inline void acceptCall(const Entry& entry, const octave_value_list& args, int nargout,
                       WarpJob& job, octave_values::HeldElements (&held)[kInputCount]) {
    using namespace octave_values;

    // Argument counts.
    if (args.length() != kInputCount) raise(entry, message::kInputCount);
    if (nargout < 1 || nargout > entry.mostOutputs) raise(entry, entry.outputRefusal);

    // Inputs, each refused or accepted before anything is acquired.
    const AcceptedClass* classes[kInputCount] = {};
    for (int i = 0; i < kInputCount; ++i) {
        if (const char* refusal = refusalOf(args(i), classes[i])) raise(entry, refusal);
    }

    // Shape check against A.
    SampleView* views[kInputCount] = {&job.fallback, &job.frame, &job.u, &job.v};
    for (int i = 0; i < kInputCount; ++i) *views[i] = shapeView(args(i), *classes[i]);
    if (!shapesAgree(job)) raise(entry, message::kShapeMismatch);

    // The elements, where they lie (a range, a diagonal or permutation
    // matrix and a complex value materialised).
    for (int i = 0; i < kInputCount; ++i) {
        views[i]->data = holdElements(args(i), *classes[i], held[i]);
    }
}

// Releases the inputs' elements and raises the failed allocation's message,
// the one Octave's MEX interface gives when it cannot make an array.
[[noreturn]] inline void refuseResult(const Entry& entry, const octave_values::ResultSamples& result,
                                      octave_values::HeldElements (&held)[kInputCount]) {
    for (octave_values::HeldElements& elements : held) elements.release();
    error("%s: failed to allocate %zu bytes of memory", entry.name, result.bytes());
}

}  // namespace octave_call
}  // namespace velmora

// Octave's loader calls G<name> for the function <name> of a .oct file; this
// is what DEFUN_DLD writes, with the help text found at load time. The one
// exported symbol: Debian's Octave leaves OCTAVE_EXPORT empty, and the module
// is built with hidden visibility.
#if defined(_WIN32)
#define VELMORA_OCT_ENTRY __declspec(dllexport)
#else
#define VELMORA_OCT_ENTRY __attribute__((visibility("default")))
#endif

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
// Its help is Velmora.m's, read from beside the module when Octave loads it;
// that file holds the rules and the tests, as it does for the MEX module.
#include "gateway/OctaveCall.h"

namespace {

const velmora::octave_call::Entry kEntry{"Velmora", 1, velmora::message::kOutputCount};

octave_value_list warpCall(const octave_value_list& args, int nargout);

}  // namespace

extern "C" VELMORA_OCT_ENTRY octave_function* GVelmora(const octave::dynamic_library& module,
                                                   bool relative) {
    return velmora::octave_call::loadedFunction(kEntry, &warpCall, module, relative);
}

namespace {

octave_value_list warpCall(const octave_value_list& args, int nargout) {
    using namespace velmora;
    using namespace velmora::octave_values;

    // Counts, inputs, shapes and the elements (OctaveCall.h).
    WarpJob job;
    HeldElements held[octave_call::kInputCount];
    octave_call::acceptCall(kEntry, args, nargout, job, held);

    // The result's buffer, not yet touched.
    ResultSamples result(resultElementCount(job));
    if (result.data() == nullptr) octave_call::refuseResult(kEntry, result, held);

    // Warp; on a failure the warp has released its buffers, and the result's
    // goes before the message.
    const WarpStatus status = warpInto(job, result.data());
    if (!status.ok()) {
        result.release();
        for (HeldElements& elements : held) elements.release();
        octave_call::raise(kEntry, hostMessage(status));
    }
    return ovl(result.handOver(job.fallback));
}

}  // namespace

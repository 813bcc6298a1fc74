// [W, Wx, Wy] = VelmoraGradient(A, B, U, V) as a native GNU Octave function,
// VelmoraGradient.oct: Velmora.oct's call (OctaveFunction.cpp) with the
// derivatives of W with respect to the moved position's x and y beside it,
// from the same pass, one to three outputs; the same checks, order and
// messages with "VelmoraGradient: " in front. Its help is
// VelmoraGradient.m's, read from beside the module.
#include "gateway/OctaveCall.h"

namespace {

const velmora::octave_call::Entry kEntry{"VelmoraGradient", 3,
                                         velmora::message::kGradientOutputCount};

octave_value_list gradientCall(const octave_value_list& args, int nargout);

}  // namespace

extern "C" VELMORA_OCT_ENTRY octave_function* GVelmoraGradient(
    const octave::dynamic_library& module, bool relative) {
    return velmora::octave_call::loadedFunction(kEntry, &gradientCall, module, relative);
}

namespace {

octave_value_list gradientCall(const octave_value_list& args, int nargout) {
    using namespace velmora;
    using namespace velmora::octave_values;

    // Counts, inputs, shapes and the elements (OctaveCall.h).
    WarpJob job;
    HeldElements held[octave_call::kInputCount];
    octave_call::acceptCall(kEntry, args, nargout, job, held);

    // The buffers, not yet touched: W's, and with Wx both derivatives'.
    const int count = nargout == 1 ? 1 : 3;
    ResultSamples w(resultElementCount(job)), wx(count == 3 ? resultElementCount(job) : 0),
        wy(count == 3 ? resultElementCount(job) : 0);
    ResultSamples* results[3] = {&w, &wx, &wy};
    for (int i = 0; i < count; ++i) {
        if (results[i]->data() != nullptr) continue;
        for (ResultSamples* r : results) r->release();
        octave_call::refuseResult(kEntry, *results[i], held);
    }

    // Warp; on a failure the warp has released its buffers, and the results'
    // go before the message.
    const WarpStatus status = count == 1
                                  ? warpInto(job, w.data())
                                  : warpWithGradientInto(job, w.data(), wx.data(), wy.data());
    if (!status.ok()) {
        for (ResultSamples* r : results) r->release();
        for (HeldElements& elements : held) elements.release();
        octave_call::raise(kEntry, hostMessage(status));
    }
    octave_value_list outputs;
    for (int i = 0; i < nargout; ++i) outputs(i) = results[i]->handOver(job.fallback);
    return outputs;
}

}  // namespace

// The second module's entry point: [W, Wx, Wy] = VelmoraGradient(A, B, U, V).
//
// Velmora's call (MexFunction.cpp) with the derivatives of W with respect to
// the moved position's x and y beside it, from the same pass: the same
// checks in the same order and the same messages, but one to three outputs.
// The host makes the three result arrays before the module acquires
// anything (with fewer outputs the unused ones are the host's to discard
// when the call returns), so the module owns nothing whenever it calls the
// host, as in Velmora's entry.
#include "bridge/EntryMessages.h"
#include "bridge/HostApi.h"
#include "bridge/HostViews.h"
#include "gateway/MexCall.h"
#include "gateway/WarpCall.h"

extern "C" VELMORA_ENTRY void mexFunction(int outputCount, mxArray* outputs[], int inputCount,
                                          const mxArray* inputs[]) {
    using namespace velmora;

    // Argument counts, inputs and shape check (MexCall.h).
    WarpJob job;
    acceptMexInputs(outputCount, 3, message::kGradientOutputCount, inputCount, inputs, job);

    // W alone is Velmora's warp; with Wx, both derivatives (the pass makes them together).
    mxArray* results[3] = {createResult(job.fallback), nullptr, nullptr};
    WarpStatus status;
    if (outputCount == 1) {
        status = warpInto(job, static_cast<double*>(mxGetData(results[0])));
    } else {
        results[1] = createResult(job.fallback);
        results[2] = createResult(job.fallback);
        status = warpWithGradientInto(job, static_cast<double*>(mxGetData(results[0])),
                                     static_cast<double*>(mxGetData(results[1])),
                                     static_cast<double*>(mxGetData(results[2])));
    }
    if (!status.ok()) mexErrMsgTxt(hostMessage(status));
    for (int i = 0; i < outputCount; ++i) outputs[i] = results[i];
}

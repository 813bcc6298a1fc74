// The MEX entries' steps before their warp, in the order the checks run:
// argument counts, the four inputs viewed where they lie (A, B, U, V, each
// refused by its class or dimensions), U, V and B against A's shape, and the
// result array the host makes (VelmoraGradient's entry makes three). Every refusal ends the call through
// mexErrMsgTxt while the module owns nothing; a host that cannot make the
// result ends it with its own message. Shared by mexFunction and the test
// entries that run the same call another way.
#pragma once

#include "bridge/EntryMessages.h"
#include "bridge/HostApi.h"
#include "bridge/HostViews.h"
#include "gateway/WarpCall.h"

namespace velmora {

// The steps up to the result, outputs allowed 1 ... mostOutputs, another
// count refused with outputRefusal.
inline void acceptMexInputs(int outputCount, int mostOutputs, const char* outputRefusal,
                            int inputCount, const mxArray* inputs[], WarpJob& job) {
    // Argument counts.
    if (inputCount != 4) mexErrMsgTxt(message::kInputCount);
    if (outputCount < 1 || outputCount > mostOutputs) mexErrMsgTxt(outputRefusal);

    // Inputs, each refused or seen where it lies.
    job.fallback = inputView(inputs[0]);
    job.frame = inputView(inputs[1]);
    job.u = inputView(inputs[2]);
    job.v = inputView(inputs[3]);

    // Shape check against A.
    if (!shapesAgree(job)) mexErrMsgTxt(message::kShapeMismatch);
}

// Velmora's: one output; the result, made by the host before the module
// acquires anything.
inline mxArray* acceptMexCall(int outputCount, int inputCount, const mxArray* inputs[],
                              WarpJob& job) {
    acceptMexInputs(outputCount, 1, message::kOutputCount, inputCount, inputs, job);
    return createResult(job.fallback);
}

}  // namespace velmora

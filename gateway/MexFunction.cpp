// The module's entry point: W = Velmora(A, B, U, V).
//
// Checks the call, looks at the four inputs where they lie (integer classes
// divided by 255 as they are read), checks that U, V and B have A's shape,
// has the host create the result and warps B by (U, V) straight into it, with
// A as the fallback. Every failure ends the call through mexErrMsgTxt; the
// first failing test decides:
//   input count, output count, A, B, U, V in turn, shapes, memory.
// The module owns nothing whenever it calls the host: every refusal comes
// before it acquires a buffer, the host's result array is made before them,
// and the warp has released them all when it answers. So a host may leave
// its error call (or a failed array creation) by any means -- a C++ throw,
// longjmp, structured exception unwinding -- and nothing is lost.
#include "bridge/EntryMessages.h"
#include "bridge/HostApi.h"
#include "gateway/MexCall.h"
#include "gateway/WarpCall.h"

extern "C" VELMORA_ENTRY void mexFunction(int outputCount, mxArray* outputs[], int inputCount,
                                          const mxArray* inputs[]) {
    using namespace velmora;

    // Argument counts, inputs, shape check and the host's result (MexCall.h).
    WarpJob job;
    mxArray* result = acceptMexCall(outputCount, inputCount, inputs, job);

    // Warp; the buffers are released again before the host hears of a
    // failure, and the host discards the unfinished result. The status is a
    // plain value: nothing to release when the host does not return.
    const WarpStatus status = warpInto(job, static_cast<double*>(mxGetData(result)));
    if (!status.ok()) mexErrMsgTxt(hostMessage(status));
    outputs[0] = result;
}

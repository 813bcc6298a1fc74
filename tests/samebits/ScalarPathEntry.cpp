// The entry point behind the same-bits cases' scalar reference: the
// gateway's steps (counts, inputs, shape test, result) with the warp's scalar
// path named, on one thread, whatever path this CPU would pick. Every build's
// results are held against the dispatched in-process run; this run holds
// that one against the plain scalar arithmetic.
#include "bridge/EntryMessages.h"
#include "bridge/HostApi.h"
#include "bridge/HostViews.h"
#include "gateway/MexCall.h"
#include "gateway/WarpCall.h"
#include "hosts/ModuleEntry.h"
#include "warp/driver/WarpDriver.h"

namespace velmora::test {
namespace {

void scalarPathEntry(int outputCount, mxArray* outputs[], int inputCount, const mxArray* inputs[]) {
    WarpJob job;
    outputs[0] = acceptMexCall(outputCount, inputCount, inputs, job);
    job.result = columnMajorResult(static_cast<double*>(mxGetData(outputs[0])),
                                   job.fallback.height, job.fallback.width);
    const WarpStatus status = runWarp(job, WarpOptions{&kWarpPaths[0], 1});
    if (!status.ok()) mexErrMsgTxt(hostMessage(status));
}

}  // namespace

standin::EntryPoint moduleEntry() { return &scalarPathEntry; }

}  // namespace velmora::test

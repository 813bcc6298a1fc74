// The entry point behind the same-bits cases' scalar reference: the
// gateway's steps (counts, import of A, B, U and V, shape test, export) with
// the warp's scalar path called by name, whatever path this CPU would pick.
// Every build's results are held against the dispatched in-process run; this
// run holds that one against the plain scalar arithmetic.
#include "bridge/ArrayExport.h"
#include "bridge/ArrayImport.h"
#include "bridge/HostApi.h"
#include "hosts/ModuleEntry.h"
#include "image/Image.h"
#include "warp/WarpPaths.h"

namespace velmora::test {
namespace {

void scalarPathEntry(int outputCount, mxArray* outputs[], int inputCount, const mxArray* inputs[]) {
    if (inputCount != 4) mexErrMsgTxt("Only four input arguments are allowed!");
    if (outputCount != 1) mexErrMsgTxt("Only one output arguments are allowed!");
    Image<double> a, b, u, v;
    importArray(a, inputs[0], true);
    importArray(b, inputs[1], true);
    importArray(u, inputs[2], true);
    importArray(v, inputs[3], true);
    for (const Image<double>* other : {&u, &v, &b}) {
        if (other->width != a.width || other->height != a.height || other->channels != a.channels) {
            mexErrMsgTxt("Image size does not match!");
        }
    }
    Image<double> result;
    warpFrameScalar(b, a, result, u, v);
    exportArray(result, outputs);
}

}  // namespace

standin::EntryPoint moduleEntry() { return &scalarPathEntry; }

}  // namespace velmora::test

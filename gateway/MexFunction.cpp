// The module's entry point: W = Velmora(A, B, U, V).
//
// Checks the call, imports the four inputs (integer classes divided by 255),
// checks that U, V and B have A's shape, warps B by (U, V) with A as the
// fallback and exports the result as a new "double" array. Every failure
// ends the call through mexErrMsgTxt; the first failing test decides:
//   input count, output count, import of A, B, U, V, shapes.
// Records live on the stack and are released in reverse order of creation
// (result, V, U, B, A), also when the host's error call leaves by exception.
// An allocation failure releases them first and then ends the call with
// "Out of memory!": no exception of the module's own reaches the host.
#include <new>

#include "bridge/ArrayExport.h"
#include "bridge/ArrayImport.h"
#include "bridge/HostApi.h"
#include "image/Image.h"
#include "warp/FlowWarp.h"

namespace velmora {
namespace {

bool hasShapeOf(const Image<double>& image, const Image<double>& reference) {
    return image.width == reference.width && image.height == reference.height &&
           image.channels == reference.channels;
}

// The call after its counts were checked; false when a buffer could not be
// acquired, by which time every record is released again.
bool warpCall(mxArray* outputs[], const mxArray* inputs[]) {
    try {
        Image<double> a, b, u, v;

        // Import: each input with scale conversion; the first failure decides.
        importArray(a, inputs[0], true);
        importArray(b, inputs[1], true);
        importArray(u, inputs[2], true);
        importArray(v, inputs[3], true);

        // Shape check against A.
        if (!hasShapeOf(u, a) || !hasShapeOf(v, a) || !hasShapeOf(b, a)) {
            mexErrMsgTxt("Image size does not match!");
        }

        // Warp B by (U, V), A where the moved position leaves B.
        Image<double> result;
        b.warpFrame(a, result, u, v);

        // Export into the first output slot; the host owns it from here.
        exportArray(result, outputs);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace
}  // namespace velmora

extern "C" VELMORA_ENTRY void mexFunction(int outputCount, mxArray* outputs[], int inputCount,
                                          const mxArray* inputs[]) {
    // Argument counts, before any record exists.
    if (inputCount != 4) mexErrMsgTxt("Only four input arguments are allowed!");
    if (outputCount != 1) mexErrMsgTxt("Only one output arguments are allowed!");

    // Out of memory is reported outside the handler, once the records are gone.
    if (!velmora::warpCall(outputs, inputs)) mexErrMsgTxt("Out of memory!");
}

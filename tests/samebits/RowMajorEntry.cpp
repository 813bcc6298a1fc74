// The entry point behind the same-bits cases' interleaved run: the gateway's
// steps (counts, inputs, shape test, result), then every input copied, in
// its own class, into interleaved rows (element (x, y, c) at
// (y * width + x) * channels + c, as a record, a cv::Mat or a C-order NumPy
// array holds it), the warp run on those views into an interleaved result on
// the threads the environment allows, and the result copied back into the
// host's array. Its bits must be the column-major run's.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bridge/EntryMessages.h"
#include "bridge/HostApi.h"
#include "bridge/HostViews.h"
#include "gateway/MexCall.h"
#include "gateway/WarpCall.h"
#include "hosts/ModuleEntry.h"
#include "warp/driver/WarpDriver.h"

namespace velmora::test {
namespace {

std::size_t elementSize(ElementClass elementClass) {
    std::size_t size = 0;
    withElementType(elementClass, [&](auto tag) { size = sizeof(tag); });
    return size;
}

// The column-major view's elements, rearranged into interleaved rows.
SampleView interleavedCopy(const SampleView& view, std::vector<unsigned char>& bytes) {
    const std::size_t size = elementSize(view.elementClass);
    const std::int64_t W = view.width, H = view.height, C = view.channels;
    bytes.resize(static_cast<std::size_t>(W * H * C) * size);
    const unsigned char* from = static_cast<const unsigned char*>(view.data);
    for (std::int64_t x = 0; x < W; ++x)
        for (std::int64_t y = 0; y < H; ++y)
            for (std::int64_t c = 0; c < C; ++c)
                std::memcpy(bytes.data() + static_cast<std::size_t>((y * W + x) * C + c) * size,
                            from + static_cast<std::size_t>(x * view.columnStride + y * view.rowStride +
                                                            c * view.channelStride) * size,
                            size);
    return interleavedView(bytes.data(), view.elementClass, view.divideIntegers, view.width,
                           view.height, view.channels, W * C);
}

void rowMajorEntry(int outputCount, mxArray* outputs[], int inputCount, const mxArray* inputs[]) {
    WarpJob job;
    outputs[0] = acceptMexCall(outputCount, inputCount, inputs, job);
    WarpStatus status;
    {
        std::vector<unsigned char> copies[4];
        SampleView* views[4] = {&job.fallback, &job.frame, &job.u, &job.v};
        for (int i = 0; i < 4; ++i) *views[i] = interleavedCopy(*views[i], copies[i]);
        const std::int64_t W = job.frame.width, H = job.frame.height, C = job.frame.channels;
        std::vector<double> result(static_cast<std::size_t>(W * H * C));
        status = warpIntoView(job, interleavedResult(result.data(), job.frame.width, job.frame.channels),
                              allowedThreadCount());
        double* host = static_cast<double*>(mxGetData(outputs[0]));
        for (std::int64_t x = 0; x < W; ++x)
            for (std::int64_t y = 0; y < H; ++y)
                for (std::int64_t c = 0; c < C; ++c)
                    host[x * H + y + c * W * H] = result[static_cast<std::size_t>((y * W + x) * C + c)];
    }
    if (!status.ok()) mexErrMsgTxt(hostMessage(status));
}

}  // namespace

standin::EntryPoint moduleEntry() { return &rowMajorEntry; }

}  // namespace velmora::test

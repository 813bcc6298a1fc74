// A native Octave function that does no work: it looks at its inputs' data
// and returns one new double array of the first input's size, made as
// Velmora.oct makes its result (bridge/OctaveValueViews.h): the buffer
// allocated uninitialised, large pages asked for before it is touched,
// written once, then handed to Octave without a copy. Timed in Octave beside
// Velmora.oct, it shows what fresh pages cost any function that returns a
// frame. Built by bench/compare.py with mkoctfile (-I the source tree).
#include <octave/oct.h>

#include <cstddef>

#include "bridge/OctaveValueViews.h"
#include "image/PageAdvice.h"

DEFUN_DLD(return_frame_native, args, , "Returns a frame-sized array, doing no work.") {
    using namespace velmora;
    if (args.length() < 1) error("return_frame_native: one input or more");
    double first = 0.0;
    for (int i = 0; i < args.length(); ++i) {
        const NDArray elements = args(i).array_value();
        if (elements.numel() > 0) first += elements.data()[0];
    }
    const dim_vector dims = args(0).dims();
    SampleView shape{};
    shape.height = static_cast<std::int32_t>(dims(0));
    shape.width = static_cast<std::int32_t>(dims(1));
    shape.channels = static_cast<std::int32_t>(dims.ndims() > 2 ? dims(2) : 1);
    const std::size_t count = static_cast<std::size_t>(dims.numel());
    octave_values::ResultSamples result(count);
    if (result.data() == nullptr) error("return_frame_native: out of memory");
    adviseLargePages(result.data(), result.bytes());
    for (std::size_t i = 0; i < count; ++i) result.data()[i] = first;
    return ovl(result.handOver(shape));
}

/*
 * Turns calls on image records into one WarpJob of bare views, hands it to runWarp and translates
 * the returned status into C++ exceptions. The free functions and the Image<double> members lead
 * to warpRecords and differ in which optional records they pass; null there means the caller has
 * none. The order inside it matters: inputs are checked, then shared records are refused, then
 * outputs are shaped, and only then are their pointers taken and the job run. No state is kept
 * between calls, and runWarpChecked skips the record stage because its caller already holds a job.
 */
#include "warp/FlowWarp.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "image/ShapeLimits.h"
#include "warp/driver/WarpJobCheck.h"

namespace velmora {
namespace {

SampleView viewOf(const Image<double>& image) {
    return interleavedView(image.samples, image.width, image.height, image.channels);
}

std::string dimensions(const Image<double>& image) {
    return std::to_string(image.width) + "x" + std::to_string(image.height) + "x" +
           std::to_string(image.channels);
}

std::string shapeText(const Image<double>& image) {
    return dimensions(image) + " (width x height x channels)";
}

// Joins the two parts as "warpFrame: u is 4x3x2 ...". Being noreturn, it lets checkRecord end on a
// call to it.
[[noreturn]] void refuse(const char* function, const std::string& reason) {
    throw std::invalid_argument(std::string(function) + ": " + reason);
}

// A record whose fields agree with each other: a shape it can hold, its
// counts, and samples for them.
bool holdsItsShape(const Image<double>& image) {
    // The shape test comes first so that the 32-bit products below are formed only for a shape it
    // accepted.
    if (!isValidShape(image.width, image.height, image.channels)) return false;
    const std::int32_t pixels = image.width * image.height;
    // Null samples are acceptable only when the record counts no elements.
    return image.pixelCount == pixels && image.elementCount == pixels * image.channels &&
           (image.samples != nullptr || image.elementCount == 0);
}

// A sound record leaves at the first test; the rest only finds out which rule failed, from shape
// to counts to samples, so each message can rely on the earlier rules holding.
void checkRecord(const char* function, const Image<double>& image, const char* name) {
    if (holdsItsShape(image)) return;
    if (!isValidShape(image.width, image.height, image.channels)) {
        refuse(function, std::string(name) + " is " + shapeText(image) +
                             "; it needs no negative dimension and at most 2147483647 elements");
    }
    const std::int64_t pixels = static_cast<std::int64_t>(image.width) * image.height;
    const std::int64_t elements = pixels * image.channels;
    if (image.pixelCount != pixels || image.elementCount != elements) {
        refuse(function, std::string(name) + " counts " + std::to_string(image.pixelCount) +
                             " pixels and " + std::to_string(image.elementCount) + " elements for " +
                             shapeText(image) + "; it needs " + std::to_string(pixels) + " and " +
                             std::to_string(elements) + " (updateCounts)");
    }
    // Only null samples are left as the cause: a 4x3x2 record counting 12 pixels and 24 elements
    // but holding no buffer ends here and is told it needs 24.
    refuse(function, std::string(name) + " has no samples for its " + shapeText(image) +
                         "; it needs " + std::to_string(elements) + " (setShape)");
}

// An outcome other than these two returns normally, so callers simply continue after it.
void throwFor(const char* function, const WarpStatus& status) {
    if (status.outcome == WarpOutcome::OutOfMemory) throw std::bad_alloc();
    if (status.outcome == WarpOutcome::InvalidJob) refuse(function, status.reason);
}

// The records' warp: every record checked before the result is touched,
// then the result shaped and written where it lies.
// gradients: Wx's and Wy's records, or null.
void warpRecords(const char* function, const Image<double>& frame, const Image<double>& fallback,
                 Image<double>& result, const Image<double>* derivatives[3],
                 Image<double>* gradients[2], const Image<double>& u, const Image<double>& v,
                 const WarpOptions& options) {
    // These run before viewOf, which passes on only the pointer and the dimensions; a wrong
    // pixelCount or elementCount could not be noticed from the job.
    checkRecord(function, frame, "frame");
    checkRecord(function, fallback, "fallback");
    checkRecord(function, u, "u");
    checkRecord(function, v, "v");
    WarpJob job;
    job.frame = viewOf(frame);
    job.fallback = viewOf(fallback);
    job.u = viewOf(u);
    job.v = viewOf(v);
    // A null placeholder for the input check; the real pointer is known only once the output has
    // been shaped, and replaces this view further down.
    job.result = interleavedResult(nullptr, frame.width, frame.channels);
    throwFor(function, checkWarpInputs(job, options));
    if (derivatives != nullptr) {
        const char* names[3] = {"dx", "dy", "dxy"};
        for (int i = 0; i < 3; ++i) {
            const Image<double>& image = *derivatives[i];
            checkRecord(function, image, names[i]);
            // The job takes the derivatives as bare pointers without dimensions, so their shape
            // has to be compared with the frame's here.
            if (image.width != frame.width || image.height != frame.height ||
                image.channels != frame.channels) {
                refuse(function, std::string(names[i]) + " is " + shapeText(image) +
                                     "; it needs the frame's " + dimensions(frame));
            }
        }
        job.dx = derivatives[0]->samples;
        job.dy = derivatives[1]->samples;
        job.dxy = derivatives[2]->samples;
    }
    // The last three entries start as null and stay so when no derivatives are given; the
    // comparison loop skips them.
    const Image<double>* inputs[7] = {&frame, &fallback, &u, &v};
    const char* inputNames[7] = {"frame", "fallback", "u", "v", "dx", "dy", "dxy"};
    for (int i = 0; i < 3 && derivatives != nullptr; ++i) inputs[4 + i] = derivatives[i];
    Image<double>* outputs[3] = {&result, gradients != nullptr ? gradients[0] : nullptr,
                                 gradients != nullptr ? gradients[1] : nullptr};
    const char* outputNames[3] = {"result", "gradientX", "gradientY"};
    // Two records clash when they are the same object or hold the same buffer. Null buffers are
    // left out, so two distinct empty records do not count as one.
    auto sameRecord = [](const Image<double>* a, const Image<double>* b) {
        return a == b || (a->samples != nullptr && a->samples == b->samples);
    };
    // Must precede the reshaping below: setShape on an output that is also an input would alter a
    // record whose pointer and dimensions the job already holds. The loop stops at the first null
    // output, which works because the gradients come as a pair or not at all.
    for (int k = 0; k < 3 && outputs[k] != nullptr; ++k) {
        for (int i = 0; i < 7; ++i) {
            if (inputs[i] != nullptr && sameRecord(inputs[i], outputs[k])) {
                refuse(function, std::string(outputNames[k]) + " is " + inputNames[i] +
                                     "'s record; it needs one of its own");
            }
        }
        // Looking only at earlier outputs tests each pair once: gradientX against result, then
        // gradientY against result and gradientX.
        for (int j = 0; j < k; ++j) {
            if (sameRecord(outputs[j], outputs[k])) {
                refuse(function, std::string(outputNames[k]) + " is " + outputNames[j] +
                                     "'s record; it needs one of its own");
            }
        }
    }

    ResultView* views[3] = {&job.result, &job.gradientX, &job.gradientY};
    for (int k = 0; k < 3 && outputs[k] != nullptr; ++k) {
        Image<double>& output = *outputs[k];
        // Outputs do not go through checkRecord: one whose counts or samples disagree with its
        // shape is reshaped instead of refused. A fitting one keeps its buffer.
        if (!holdsItsShape(output) || output.width != u.width || output.height != u.height ||
            output.channels != frame.channels) {
            output.setShape(u.width, u.height, frame.channels);
        }
        // Every record is read where it lies, the results written in place:
        // the warp's row route takes interleaved rows as they are.
        *views[k] = interleavedResult(output.samples, output.width, output.channels);
    }
    throwFor(function, runWarp(job, options));
}

}  // namespace

void runWarpChecked(const WarpJob& job, const WarpOptions& options) {
    throwFor("runWarp", runWarp(job, options));
}

void warpFrame(const Image<double>& frame, const Image<double>& fallback, Image<double>& result,
               const Image<double>& u, const Image<double>& v, const WarpOptions& options) {
    warpRecords("warpFrame", frame, fallback, result, nullptr, nullptr, u, v, options);
}

void warpFrame(const Image<double>& frame, const Image<double>& fallback, Image<double>& result,
               Image<double>& gradientX, Image<double>& gradientY, const Image<double>& u,
               const Image<double>& v, const WarpOptions& options) {
    Image<double>* gradients[2] = {&gradientX, &gradientY};
    warpRecords("warpFrame", frame, fallback, result, nullptr, gradients, u, v, options);
}

void sampleWarp(const Image<double>& frame, const Image<double>& fallback,
                Image<double>& result, const Image<double>& dx, const Image<double>& dy,
                const Image<double>& dxy, const Image<double>& u, const Image<double>& v,
                const WarpOptions& options) {
    // The order dx, dy, dxy must match the name tables and the job assignments in warpRecords,
    // which go by index.
    const Image<double>* derivatives[3] = {&dx, &dy, &dxy};
    warpRecords("sampleWarp", frame, fallback, result, derivatives, nullptr, u, v, options);
}

template <>
void Image<double>::warpFrame(const Image<double>& fallback, Image<double>& result,
                              const Image<double>& u, const Image<double>& v) const {
    // The velmora:: qualifier is needed: inside the member, a plain warpFrame would find the
    // class's own members and hide the free function.
    velmora::warpFrame(*this, fallback, result, u, v, WarpOptions{});
}

template <>
void Image<double>::warpFrame(const Image<double>& fallback, Image<double>& result,
                              Image<double>& gradientX, Image<double>& gradientY,
                              const Image<double>& u, const Image<double>& v) const {
    velmora::warpFrame(*this, fallback, result, gradientX, gradientY, u, v, WarpOptions{});
}

template <>
void Image<double>::sampleWarp(const Image<double>& fallback, Image<double>& result,
                               const Image<double>& dx, const Image<double>& dy,
                               const Image<double>& dxy, const Image<double>& u,
                               const Image<double>& v) const {
    velmora::sampleWarp(*this, fallback, result, dx, dy, dxy, u, v, WarpOptions{});
}

}  // namespace velmora

#include "warp/FlowWarp.h"

#include <initializer_list>
#include <new>
#include <stdexcept>

namespace velmora {
namespace {

SampleView viewOf(const Image<double>& image) {
    return interleavedView(image.samples, image.width, image.height, image.channels);
}

void shapeResult(const Image<double>& frame, const Image<double>& u, Image<double>& result) {
    if (result.width != u.width || result.height != u.height ||
        result.channels != frame.channels) {
        result.setShape(u.width, u.height, frame.channels);
    }
}

// gradients: Wx and Wy, or nullptr.
void warpRecords(const Image<double>& frame, const Image<double>& fallback,
                 Image<double>& result, const Image<double>* derivatives[3],
                 Image<double>* gradients[2], const Image<double>& u, const Image<double>& v,
                 const WarpOptions& options) {
    if (gradients != nullptr &&
        (gradients[0] == &result || gradients[1] == &result || gradients[0] == gradients[1])) {
        throw std::invalid_argument(
            "warpFrame: result, gradientX and gradientY must be three distinct records");
    }
    shapeResult(frame, u, result);
    // Every record is read where it lies, the result written in place: the
    // warp's row route takes interleaved rows as they are.
    WarpJob job;
    job.frame = viewOf(frame);
    job.fallback = viewOf(fallback);
    job.u = viewOf(u);
    job.v = viewOf(v);
    job.result = interleavedResult(result.samples, result.width, result.channels);
    if (gradients != nullptr) {
        for (Image<double>* gradient : {gradients[0], gradients[1]}) shapeResult(frame, u, *gradient);
        job.gradientX = interleavedResult(gradients[0]->samples, result.width, result.channels);
        job.gradientY = interleavedResult(gradients[1]->samples, result.width, result.channels);
    }
    if (derivatives != nullptr) {
        job.dx = derivatives[0]->samples;
        job.dy = derivatives[1]->samples;
        job.dxy = derivatives[2]->samples;
    }
    if (!runWarp(job, options)) throw std::bad_alloc();
}

}  // namespace

void warpFrame(const Image<double>& frame, const Image<double>& fallback, Image<double>& result,
               const Image<double>& u, const Image<double>& v, const WarpOptions& options) {
    warpRecords(frame, fallback, result, nullptr, nullptr, u, v, options);
}

void warpFrame(const Image<double>& frame, const Image<double>& fallback, Image<double>& result,
               Image<double>& gradientX, Image<double>& gradientY, const Image<double>& u,
               const Image<double>& v, const WarpOptions& options) {
    Image<double>* gradients[2] = {&gradientX, &gradientY};
    warpRecords(frame, fallback, result, nullptr, gradients, u, v, options);
}

void sampleWarp(const Image<double>& frame, const Image<double>& fallback,
                Image<double>& result, const Image<double>& dx, const Image<double>& dy,
                const Image<double>& dxy, const Image<double>& u, const Image<double>& v,
                const WarpOptions& options) {
    const Image<double>* derivatives[3] = {&dx, &dy, &dxy};
    warpRecords(frame, fallback, result, derivatives, nullptr, u, v, options);
}

template <>
void Image<double>::warpFrame(const Image<double>& fallback, Image<double>& result,
                              const Image<double>& u, const Image<double>& v) const {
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

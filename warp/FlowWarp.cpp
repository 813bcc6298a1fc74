#include "warp/FlowWarp.h"

#include <memory>
#include <new>

#include "warp/views/FrameConversion.h"

namespace velmora {
namespace {

SampleView viewOf(const Image<double>& image) {
    return interleavedView(image.samples, image.width, image.height, image.channels);
}

void warpRecords(const Image<double>& frame, const Image<double>& fallback,
                 Image<double>& result, const Image<double>* derivatives[3],
                 const Image<double>& u, const Image<double>& v, const WarpOptions& options) {
    if (result.width != u.width || result.height != u.height ||
        result.channels != frame.channels) {
        result.setShape(u.width, u.height, frame.channels);
    }
    WarpJob job;
    job.frame = viewOf(frame);
    job.fallback = viewOf(fallback);
    job.u = viewOf(u);
    job.v = viewOf(v);
    job.result = interleavedResult(result.samples, result.width, result.channels);
    // Given derivative images go into the warp's planar layout, one buffer
    // for the three.
    std::unique_ptr<double[]> planar;
    if (derivatives != nullptr) {
        const std::size_t count = static_cast<std::size_t>(frame.elementCount);
        planar.reset(new double[3 * count]);
        double* images[3] = {planar.get(), planar.get() + count, planar.get() + 2 * count};
        for (int i = 0; i < 3; ++i) {
            const SampleView view = viewOf(*derivatives[i]);
            for (std::int32_t strip = 0; strip < columnStripCount(view); ++strip) {
                convertColumnStrip(view, images[i], strip);
            }
        }
        job.dx = images[0];
        job.dy = images[1];
        job.dxy = images[2];
    }
    if (!runWarp(job, options)) throw std::bad_alloc();
}

}  // namespace

void warpFrame(const Image<double>& frame, const Image<double>& fallback, Image<double>& result,
               const Image<double>& u, const Image<double>& v, const WarpOptions& options) {
    warpRecords(frame, fallback, result, nullptr, u, v, options);
}

void sampleWarp(const Image<double>& frame, const Image<double>& fallback,
                Image<double>& result, const Image<double>& dx, const Image<double>& dy,
                const Image<double>& dxy, const Image<double>& u, const Image<double>& v,
                const WarpOptions& options) {
    const Image<double>* derivatives[3] = {&dx, &dy, &dxy};
    warpRecords(frame, fallback, result, derivatives, u, v, options);
}

template <>
void Image<double>::warpFrame(const Image<double>& fallback, Image<double>& result,
                              const Image<double>& u, const Image<double>& v) const {
    velmora::warpFrame(*this, fallback, result, u, v, WarpOptions{});
}

template <>
void Image<double>::sampleWarp(const Image<double>& fallback, Image<double>& result,
                               const Image<double>& dx, const Image<double>& dy,
                               const Image<double>& dxy, const Image<double>& u,
                               const Image<double>& v) const {
    velmora::sampleWarp(*this, fallback, result, dx, dy, dxy, u, v, WarpOptions{});
}

}  // namespace velmora

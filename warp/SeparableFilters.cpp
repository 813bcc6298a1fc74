/*
 * Runs a one-dimensional kernel along x or y over an interleaved, row-major image, repeating the
 * border pixel where the kernel reaches outside. Both public functions are one template with the
 * axis fixed: it clears the destination, then adds one weighted source pixel per tap. The source
 * is read after the destination is cleared, so the two must not overlap.
 */
#include "warp/SeparableFilters.h"

#include <cstddef>
#include <cstring>

namespace velmora {
namespace {

// Clears the destination as one block; the byte count is formed in 64 bits.
void clearDestination(double* destination, std::int32_t width, std::int32_t height,
                      std::int32_t channels) {
    const std::int64_t bytes = static_cast<std::int64_t>(width) * height * channels *
                               static_cast<std::int64_t>(sizeof(double));
    if (bytes > 0) std::memset(destination, 0, static_cast<std::size_t>(bytes));
}

// Needs an extent of at least 1. With extent 5, position -2 gives 0 and position 6 gives 4.
std::int64_t clampIndex(std::int64_t position, std::int32_t extent) {
    if (position < 0) return 0;
    if (position > extent - 1) return extent - 1;
    return position;
}

// out[c] = weight * in[c] + out[c] for every channel of one pixel.
void accumulatePixel(double* out, const double* in, double weight, std::int32_t channels) {
    std::int32_t c = 0;
    // Seven channels take one block for 0 to 3 and the loop below for 4 to 6.
    for (; channels - c >= 4; c += 4) {
        out[c] = weight * in[c] + out[c];
        out[c + 1] = weight * in[c + 1] + out[c + 1];
        out[c + 2] = weight * in[c + 2] + out[c + 2];
        out[c + 3] = weight * in[c + 3] + out[c + 3];
    }
    for (; c < channels; ++c) out[c] = weight * in[c] + out[c];
}

enum class Axis { Rows, Columns };

template <Axis axis>
void filterAlong(const double* source, double* destination, std::int32_t width,
                 std::int32_t height, std::int32_t channels, const double* kernel,
                 std::int32_t halfWidth) {
    clearDestination(destination, width, height, channels);
    if (width <= 0 || height <= 0 || channels <= 0) return;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            double* out = destination + (y * width + x) * channels;
            for (std::int64_t t = -static_cast<std::int64_t>(halfWidth); t <= halfWidth; ++t) {
                // The kernel holds 2 * halfWidth + 1 weights and is not mirrored: with {-0.5, 0,
                // 0.5}, pixel 0 becomes -0.5 * in[0] + 0 * in[0] + 0.5 * in[1]. Taps add in
                // increasing t, and a zero weight is multiplied too, so a NaN under it reaches the
                // sum.
                const double weight = kernel[t + halfWidth];
                const std::int64_t column = axis == Axis::Rows ? clampIndex(x + t, width) : x;
                const std::int64_t row = axis == Axis::Columns ? clampIndex(y + t, height) : y;
                accumulatePixel(out, source + (row * width + column) * channels, weight, channels);
            }
        }
    }
}

}  // namespace

void filterRows(const double* source, double* destination, std::int32_t width,
                std::int32_t height, std::int32_t channels, const double* kernel,
                std::int32_t halfWidth) {
    filterAlong<Axis::Rows>(source, destination, width, height, channels, kernel, halfWidth);
}

void filterColumns(const double* source, double* destination, std::int32_t width,
                   std::int32_t height, std::int32_t channels, const double* kernel,
                   std::int32_t halfWidth) {
    filterAlong<Axis::Columns>(source, destination, width, height, channels, kernel, halfWidth);
}

}  // namespace velmora

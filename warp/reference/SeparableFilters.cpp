/*
 * Correlates an image with a one-dimensional kernel, along rows or along columns, by visiting the
 * taps of each output element directly. The two public functions return early on empty sizes, then
 * hand one output row at a time to a helper, which clamps sample positions through clampIndex.
 * Running filterColumns on the output of filterRows gives the mixed derivative.
 */
#include "warp/reference/SeparableFilters.h"

namespace velmora {
namespace {

// The extent must be at least 1, which the early returns below ensure. With extent 5, position -2
// gives 0 and 7 gives 4.
std::int64_t clampIndex(std::int64_t position, std::int64_t extent) {
    if (position < 0) return 0;
    if (position > extent - 1) return extent - 1;
    return position;
}

// One row of filterRows: width x channels elements from sourceRow.
void filterRow(const double* sourceRow, double* destinationRow, std::int32_t width,
               std::int32_t channels, const double* kernel, std::int32_t halfWidth) {
    const std::int64_t n = halfWidth;
    for (std::int64_t x = 0; x < width; ++x) {
        for (std::int64_t c = 0; c < channels; ++c) {
            double acc = 0.0;
            for (std::int64_t t = -n; t <= n; ++t) {
                // Clamping acts on the pixel before channels are applied, so a border sample comes
                // from the same channel.
                acc = kernel[t + n] * sourceRow[clampIndex(x + t, width) * channels + c] + acc;
            }
            destinationRow[x * channels + c] = acc;
        }
    }
}

// Row y of filterColumns, rowLength = width x channels elements.
void filterColumnRow(const double* source, std::int32_t rowLength, std::int32_t height,
                     std::int32_t y, double* destinationRow, const double* kernel,
                     std::int32_t halfWidth) {
    const std::int64_t n = halfWidth;
    for (std::int64_t i = 0; i < rowLength; ++i) {
        double acc = 0.0;
        for (std::int64_t t = -n; t <= n; ++t) {
            // The clamp works on 64-bit positions, so y + t cannot wrap; the clamped row then fits
            // 32 bits again.
            const std::int32_t row = static_cast<std::int32_t>(clampIndex(y + t, height));
            acc = kernel[t + n] * source[static_cast<std::int64_t>(row) * rowLength + i] + acc;
        }
        destinationRow[i] = acc;
    }
}

}  // namespace

void filterRows(const double* source, double* destination, std::int32_t width,
                std::int32_t height, std::int32_t channels, const double* kernel,
                std::int32_t halfWidth) {
    // Nothing is written for an empty image, so destination keeps its contents.
    if (width <= 0 || height <= 0 || channels <= 0) return;
    const std::int64_t length = static_cast<std::int64_t>(width) * channels;
    for (std::int64_t y = 0; y < height; ++y) {
        filterRow(source + y * length, destination + y * length, width, channels, kernel,
                  halfWidth);
    }
}

void filterColumns(const double* source, double* destination, std::int32_t width,
                   std::int32_t height, std::int32_t channels, const double* kernel,
                   std::int32_t halfWidth) {
    if (width <= 0 || height <= 0 || channels <= 0) return;
    const std::int32_t length = width * channels;
    // Each output row reads several source rows, so filtering in place would feed already filtered
    // rows into later ones.
    for (std::int32_t y = 0; y < height; ++y) {
        filterColumnRow(source, length, height, y,
                        destination + static_cast<std::int64_t>(y) * length, kernel, halfWidth);
    }
}

}  // namespace velmora

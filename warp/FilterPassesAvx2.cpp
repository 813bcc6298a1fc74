#include "warp/FilterPassesAvx2.h"

#include "warp/Avx2Support.h"
#include "warp/SeparableFilters.h"

#if VELMORA_AVX2_PATH

namespace velmora {
namespace avx2 {
namespace {

std::int64_t clampTo(std::int64_t position, std::int64_t last) {
    return position < 0 ? 0 : (position > last ? last : position);
}

// Element (x, c) of a row, every tap clamped, one at a time.
VELMORA_AVX2 double rowElement(const double* sourceRow, std::int64_t x, std::int64_t c,
                               std::int64_t width, std::int64_t channels, const double* kernel,
                               std::int64_t n) {
    double acc = 0.0;
    for (std::int64_t t = -n; t <= n; ++t) {
        acc = kernel[t + n] * sourceRow[clampTo(x + t, width - 1) * channels + c] + acc;
    }
    return acc;
}

// Three taps: the accumulator stays in a register.
VELMORA_AVX2 void filterRowThreeTaps(const double* src, double* dst, std::int64_t width,
                                     std::int64_t channels, const double* kernel) {
    const std::int64_t length = width * channels;
    // Columns 1 ... width - 2 read their neighbours unclamped.
    const std::int64_t begin = width >= 3 ? channels : length;
    const std::int64_t end = width >= 3 ? length - channels : length;
    for (std::int64_t i = 0; i < begin; ++i) {
        dst[i] = rowElement(src, i / channels, i % channels, width, channels, kernel, 1);
    }
    const Lanes k0 = broadcast(kernel[0]), k1 = broadcast(kernel[1]), k2 = broadcast(kernel[2]);
    const Lanes zero = broadcast(0.0);
    std::int64_t i = begin;
    for (; i + 4 <= end; i += 4) {
        Lanes acc = k0 * loadLanes(src + i - channels) + zero;
        acc = k1 * loadLanes(src + i) + acc;
        acc = k2 * loadLanes(src + i + channels) + acc;
        storeLanes(dst + i, acc);
    }
    for (; i < end; ++i) {
        double acc = kernel[0] * src[i - channels] + 0.0;
        acc = kernel[1] * src[i] + acc;
        acc = kernel[2] * src[i + channels] + acc;
        dst[i] = acc;
    }
    for (i = end > begin ? end : begin; i < length; ++i) {
        dst[i] = rowElement(src, i / channels, i % channels, width, channels, kernel, 1);
    }
}

// Any half-width: the destination row accumulates one tap after the other,
// as the scalar filter does.
VELMORA_AVX2 void filterRowAnyTaps(const double* src, double* dst, std::int64_t width,
                                   std::int64_t channels, const double* kernel,
                                   std::int64_t n) {
    const std::int64_t length = width * channels;
    for (std::int64_t i = 0; i < length; ++i) dst[i] = 0.0;
    if (n < 0) return;
    // Columns n ... width - 1 - n read every tap unclamped.
    const bool hasInterior = width - 1 - n >= n;
    const std::int64_t begin = hasInterior ? n * channels : length;
    const std::int64_t end = hasInterior ? (width - n) * channels : length;
    for (std::int64_t t = -n; t <= n; ++t) {
        const double w = kernel[t + n];
        const Lanes weight = broadcast(w);
        for (std::int64_t i = 0; i < begin; ++i) {
            dst[i] = w * src[clampTo(i / channels + t, width - 1) * channels + i % channels] +
                     dst[i];
        }
        std::int64_t i = begin;
        const double* shifted = src + t * channels;
        for (; i + 4 <= end; i += 4) {
            storeLanes(dst + i, weight * loadLanes(shifted + i) + loadLanes(dst + i));
        }
        for (; i < end; ++i) dst[i] = w * shifted[i] + dst[i];
        for (i = end > begin ? end : begin; i < length; ++i) {
            dst[i] = w * src[clampTo(i / channels + t, width - 1) * channels + i % channels] +
                     dst[i];
        }
    }
}

}  // namespace

VELMORA_AVX2 void filterRow(const double* sourceRow, double* destinationRow, std::int32_t width,
                            std::int32_t channels, const double* kernel, std::int32_t halfWidth) {
    if (width <= 0 || channels <= 0) return;
    if (halfWidth == 1) {
        filterRowThreeTaps(sourceRow, destinationRow, width, channels, kernel);
    } else {
        filterRowAnyTaps(sourceRow, destinationRow, width, channels, kernel, halfWidth);
    }
}

VELMORA_AVX2 void filterColumnRow(const double* source, std::int32_t rowMask,
                                  std::int32_t rowLength, std::int32_t height, std::int32_t y,
                                  double* destinationRow, const double* kernel,
                                  std::int32_t halfWidth) {
    if (rowLength <= 0 || height <= 0) return;
    const std::int64_t n = halfWidth, length = rowLength;
    auto row = [&](std::int64_t t) {
        const std::int64_t r = clampTo(y + t, height - 1);
        return source + static_cast<std::int64_t>(static_cast<std::int32_t>(r) & rowMask) * length;
    };
    double* dst = destinationRow;
    if (n == 1) {
        const double *above = row(-1), *middle = row(0), *below = row(1);
        const Lanes k0 = broadcast(kernel[0]), k1 = broadcast(kernel[1]);
        const Lanes k2 = broadcast(kernel[2]), zero = broadcast(0.0);
        std::int64_t i = 0;
        for (; i + 4 <= length; i += 4) {
            Lanes acc = k0 * loadLanes(above + i) + zero;
            acc = k1 * loadLanes(middle + i) + acc;
            acc = k2 * loadLanes(below + i) + acc;
            storeLanes(dst + i, acc);
        }
        for (; i < length; ++i) {
            double acc = kernel[0] * above[i] + 0.0;
            acc = kernel[1] * middle[i] + acc;
            acc = kernel[2] * below[i] + acc;
            dst[i] = acc;
        }
        return;
    }
    for (std::int64_t i = 0; i < length; ++i) dst[i] = 0.0;
    for (std::int64_t t = -n; t <= n; ++t) {
        const double w = kernel[t + n];
        const Lanes weight = broadcast(w);
        const double* src = row(t);
        std::int64_t i = 0;
        for (; i + 4 <= length; i += 4) {
            storeLanes(dst + i, weight * loadLanes(src + i) + loadLanes(dst + i));
        }
        for (; i < length; ++i) dst[i] = w * src[i] + dst[i];
    }
}

}  // namespace avx2

void filterRowsAvx2(const double* source, double* destination, std::int32_t width,
                    std::int32_t height, std::int32_t channels, const double* kernel,
                    std::int32_t halfWidth) {
    if (width <= 0 || height <= 0 || channels <= 0) return;
    const std::int64_t length = static_cast<std::int64_t>(width) * channels;
    for (std::int64_t y = 0; y < height; ++y) {
        avx2::filterRow(source + y * length, destination + y * length, width, channels, kernel,
                        halfWidth);
    }
}

void filterColumnsAvx2(const double* source, double* destination, std::int32_t width,
                       std::int32_t height, std::int32_t channels, const double* kernel,
                       std::int32_t halfWidth) {
    if (width <= 0 || height <= 0 || channels <= 0) return;
    const std::int32_t length = width * channels;
    for (std::int32_t y = 0; y < height; ++y) {
        avx2::filterColumnRow(source, -1, length, height, y,
                              destination + static_cast<std::int64_t>(y) * length, kernel,
                              halfWidth);
    }
}

}  // namespace velmora

#else  // no AVX2 path on this platform

namespace velmora {

void filterRowsAvx2(const double* source, double* destination, std::int32_t width,
                    std::int32_t height, std::int32_t channels, const double* kernel,
                    std::int32_t halfWidth) {
    filterRows(source, destination, width, height, channels, kernel, halfWidth);
}

void filterColumnsAvx2(const double* source, double* destination, std::int32_t width,
                       std::int32_t height, std::int32_t channels, const double* kernel,
                       std::int32_t halfWidth) {
    filterColumns(source, destination, width, height, channels, kernel, halfWidth);
}

}  // namespace velmora

#endif  // VELMORA_AVX2_PATH

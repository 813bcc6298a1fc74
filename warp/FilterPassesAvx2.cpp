/*
 * Applies a three-tap kernel to rows of interleaved samples, in one of two directions. The
 * horizontal pass combines samples one pixel apart in the same row, and the vertical pass combines
 * three rows picked from a buffer through a mask. Both repeat the border sample outside the image,
 * and both use four lanes with a scalar tail that accumulates in the same order. Output must not
 * overlap the input, since later elements still read earlier source samples.
 */
#include "warp/FilterPassesAvx2.h"

#include "warp/Avx2Support.h"

#if VELMORA_AVX2_PATH

namespace velmora {
namespace avx2 {
namespace {

// Needs last >= 0, which the entry points ensure by returning early on empty sizes.
std::int64_t clampTo(std::int64_t position, std::int64_t last) {
    return position < 0 ? 0 : (position > last ? last : position);
}

// Element (x, c) of a row, every tap clamped, one at a time.
VELMORA_AVX2 double rowElement(const double* sourceRow, std::int64_t x, std::int64_t c,
                               std::int64_t width, std::int64_t channels, const double* kernel,
                               std::int64_t n) {
    // Starting from +0.0 means a first product of -0.0 becomes +0.0; the unclamped loops add an
    // explicit zero to match.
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
    // With width 5 and 3 channels, length is 15, and elements 3 to 11 are filtered unclamped.
    // Below three columns begin and end both equal length, so the first loop does the whole row.
    const std::int64_t end = width >= 3 ? length - channels : length;
    for (std::int64_t i = 0; i < begin; ++i) {
        dst[i] = rowElement(src, i / channels, i % channels, width, channels, kernel, 1);
    }
    const Lanes k0 = broadcast(kernel[0]), k1 = broadcast(kernel[1]), k2 = broadcast(kernel[2]);
    const Lanes zero = broadcast(0.0);
    std::int64_t i = begin;
    // The furthest load ends at src[i + 3 + channels], which this bound keeps inside the row.
    for (; i + 4 <= end; i += 4) {
        // The same channel of the neighbouring pixel lies channels elements away, so a block may
        // span several pixels and channels.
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

}  // namespace

VELMORA_AVX2 void derivativeRow(const double* sourceRow, double* destinationRow,
                                std::int32_t width, std::int32_t channels, const double* kernel) {
    if (width <= 0 || channels <= 0) return;
    filterRowThreeTaps(sourceRow, destinationRow, width, channels, kernel);
}

VELMORA_AVX2 void derivativeColumnRow(const double* source, std::int32_t rowMask,
                                      std::int32_t rowLength, std::int32_t height,
                                      std::int32_t y, double* destinationRow,
                                      const double* kernel) {
    if (rowLength <= 0 || height <= 0) return;
    const std::int64_t length = rowLength;
    auto row = [&](std::int64_t t) {
        // Clamping has to precede the mask: with mask 3, row -1 would otherwise select slot 3
        // instead of row 0.
        const std::int64_t r = clampTo(y + t, height - 1);
        // With mask 3, row 5 is read from slot 1, so the buffer must still hold rows y - 1 to y +
        // 1 when this is called.
        return source + static_cast<std::int64_t>(static_cast<std::int32_t>(r) & rowMask) * length;
    };
    const double *above = row(-1), *middle = row(0), *below = row(1);
    const Lanes k0 = broadcast(kernel[0]), k1 = broadcast(kernel[1]);
    const Lanes k2 = broadcast(kernel[2]), zero = broadcast(0.0);
    std::int64_t i = 0;
    for (; i + 4 <= length; i += 4) {
        Lanes acc = k0 * loadLanes(above + i) + zero;
        acc = k1 * loadLanes(middle + i) + acc;
        acc = k2 * loadLanes(below + i) + acc;
        storeLanes(destinationRow + i, acc);
    }
    for (; i < length; ++i) {
        double acc = kernel[0] * above[i] + 0.0;
        acc = kernel[1] * middle[i] + acc;
        acc = kernel[2] * below[i] + acc;
        destinationRow[i] = acc;
    }
}

}  // namespace avx2

}  // namespace velmora

#endif  // VELMORA_AVX2_PATH

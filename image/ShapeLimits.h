// The shapes a record can hold, apart from the record itself, so that code
// which only needs the rule (the module's input checks) does not bring in the
// record and its stream code.
#pragma once

#include <cstdint>
#include <limits>

namespace velmora {

// True when width x height x channels is a shape a record can hold: no
// negative dimension, and both the pixel and the element count fit 32 bits.
inline bool isValidShape(std::int64_t width, std::int64_t height, std::int64_t channels) {
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    if (width < 0 || height < 0 || channels < 0) return false;
    if (width > limit || height > limit || channels > limit) return false;
    const std::int64_t pixels = width * height;
    if (pixels > limit) return false;
    return channels == 0 || pixels <= limit / channels;
}

}  // namespace velmora

// Writes the same-bits case file, the same for a given seed on every machine:
//   samebits_generate SEED CASEFILE
//
// The cases are small frames (up to a few thousand elements) that together
// cover: each accepted class throughout and, in random mixes, every class for
// every input; shapes from 1 x 1 up, odd widths, 1 to 5 channels, a few
// larger frames and empty ones; NaN (with payloads and either sign),
// infinities, signed zeros, subnormals and huge values in B and in the flow;
// flows that leave the frame, land exactly on its first or last row or
// column, or miss it by one step of the element type; and a few calls the
// module refuses. Only splitmix64 and integer arithmetic decide the values,
// so no library's random distributions enter the file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "CaseFile.h"

namespace velmora::samebits {
namespace {

enum ClassId : std::int32_t {
    kDouble = 6, kSingle = 7, kInt8 = 8, kUInt8 = 9, kInt16 = 10, kUInt16 = 11, kInt32 = 12, kUInt32 = 13,
    kInt64 = 14,
};
const std::int32_t kAccepted[] = {kUInt8, kInt8, kInt32, kUInt32, kInt16, kUInt16, kSingle, kDouble};

const char* nameOf(std::int32_t classId) {
    switch (classId) {
        case kDouble: return "double";
        case kSingle: return "single";
        case kInt8: return "int8";
        case kUInt8: return "uint8";
        case kInt16: return "int16";
        case kUInt16: return "uint16";
        case kInt32: return "int32";
        case kUInt32: return "uint32";
        default: return "int64";
    }
}

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high]; in unsigned arithmetic, which wraps, so that
    // the full int64 range works too.
    std::int64_t between(std::int64_t low, std::int64_t high) {
        const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) + 1;
        const std::uint64_t offset = span == 0 ? next() : next() % span;
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + offset);
    }
    // Uniform in [-limit, limit), a multiple of 2^-20 (exact in single too
    // for |limit| up to 8).
    double signedUpTo(double limit) {
        return (static_cast<double>(between(0, (std::int64_t{1} << 21) - 1)) / 1048576.0 - 1.0) * limit;
    }
    bool percent(int p) { return between(0, 99) < p; }
    std::int32_t classId() { return kAccepted[between(0, 7)]; }

private:
    std::uint64_t state_;
};

enum class Role { A, B, U, V };

// How a flow element is chosen; Mixed picks one of the others per element.
enum class FlowMode { Mixed, OnEdge, BeyondEdge, Special, Far };

struct Shape {
    std::int32_t rows, columns, channels;
    std::vector<std::int32_t> dims() const {
        if (channels == 1) return {rows, columns};
        return {rows, columns, channels};
    }
};

template <typename T>
void append(std::vector<unsigned char>& bytes, T value) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

template <typename F>
F quietNaN(Random& random) {
    // Sign and payload random, the quiet bit set.
    if constexpr (sizeof(F) == 8) {
        const std::uint64_t bits = 0x7ff8000000000000ULL | (random.next() & 0x8007ffffffffffffULL);
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    } else {
        const std::uint32_t bits = 0x7fc00000U | (static_cast<std::uint32_t>(random.next()) & 0x803fffffU);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
}

template <typename F>
F specialValue(Random& random) {
    using L = std::numeric_limits<F>;
    switch (random.between(0, 9)) {
        case 0: case 1: return quietNaN<F>(random);
        case 2: return L::infinity();
        case 3: return -L::infinity();
        case 4: return static_cast<F>(-0.0);
        case 5: return L::denorm_min();
        case 6: return -L::min();
        case 7: return L::max();
        case 8: return static_cast<F>(sizeof(F) == 8 ? -1e300 : -1e30);
        default: return L::lowest();
    }
}

// A displacement for the pixel at `position` along an axis of `extent`
// pixels, in pixels, of floating type F.
template <typename F>
F floatFlow(Random& random, FlowMode mode, std::int32_t position, std::int32_t extent) {
    // Landing on the first or the last row or column, or one step of F
    // beyond or inside it; x + u is exact for each (Sterbenz).
    const F inf = std::numeric_limits<F>::infinity();
    const F first = 0, last = static_cast<F>(extent - 1), at = static_cast<F>(position);
    const F low = first - at, high = last - at;
    const F lowBeyond = std::nextafter(-at, -inf), highBeyond = std::nextafter(last, inf) - at;
    const F lowInside = std::nextafter(-at, first), highInside = std::nextafter(last, first) - at;
    if (mode == FlowMode::Mixed) {
        const std::int64_t pick = random.between(0, 19);
        mode = pick < 2 ? FlowMode::OnEdge : pick < 4 ? FlowMode::BeyondEdge : pick < 5 ? FlowMode::Special
             : pick < 6 ? FlowMode::Far : FlowMode::Mixed;
        if (mode == FlowMode::Mixed) {
            switch (random.between(0, 5)) {
                case 0: return static_cast<F>(random.between(-2, 2));
                case 1: return static_cast<F>(random.between(-4, 4)) / 2;
                case 2: return random.percent(50) ? lowInside : highInside;
                default: return static_cast<F>(random.signedUpTo(1.5));
            }
        }
    }
    switch (mode) {
        case FlowMode::OnEdge: return random.percent(50) ? low : high;
        case FlowMode::BeyondEdge: return random.percent(50) ? lowBeyond : highBeyond;
        case FlowMode::Special: return specialValue<F>(random);
        default: return static_cast<F>(random.signedUpTo(3.0 * extent + 3.0));
    }
}

template <typename I>
I clamped(std::int64_t value) {
    using L = std::numeric_limits<I>;
    if (value < static_cast<std::int64_t>(L::min())) return L::min();
    if (value > static_cast<std::int64_t>(L::max())) return L::max();
    return static_cast<I>(value);
}

// The same for an integer class, whose stored value is 255 times the pixels
// (clamped to the class's range, so small classes reach fewer positions).
template <typename I>
I integerFlow(Random& random, FlowMode mode, std::int32_t position, std::int32_t extent) {
    using L = std::numeric_limits<I>;
    const std::int64_t low = -std::int64_t{255} * position;
    const std::int64_t high = std::int64_t{255} * (extent - 1 - position);
    if (mode == FlowMode::Mixed) {
        const std::int64_t pick = random.between(0, 19);
        mode = pick < 3 ? FlowMode::OnEdge : pick < 5 ? FlowMode::BeyondEdge : pick < 6 ? FlowMode::Special
             : pick < 7 ? FlowMode::Far : FlowMode::Mixed;
        if (mode == FlowMode::Mixed) {
            if (random.percent(30)) return clamped<I>(255 * random.between(-2, 2));
            return clamped<I>(random.between(-2 * 255, 2 * 255));
        }
    }
    switch (mode) {
        case FlowMode::OnEdge: return clamped<I>(random.percent(50) ? low : high);
        case FlowMode::BeyondEdge: return clamped<I>(random.percent(50) ? low - 1 : high + 1);
        case FlowMode::Special: return random.percent(50) ? L::min() : L::max();
        default: return static_cast<I>(random.between(L::min(), L::max()));
    }
}

template <typename F>
F floatFrame(Random& random, Role role, bool allSpecial) {
    if (allSpecial || (role == Role::B && random.percent(4))) return specialValue<F>(random);
    if (role == Role::A && random.percent(3)) return quietNaN<F>(random);
    return static_cast<F>(random.signedUpTo(1000.0));
}

template <typename I>
I integerFrame(Random& random) {
    using L = std::numeric_limits<I>;
    if (random.percent(10)) {
        switch (random.between(0, 2)) {
            case 0: return L::min();
            case 1: return L::max();
            default: return 0;
        }
    }
    return static_cast<I>(random.between(L::min(), L::max()));
}

struct Content {
    FlowMode flow = FlowMode::Mixed;
    bool specialFrameB = false;  // every element of B a special value
};

template <typename T>
std::vector<unsigned char> elements(Random& random, Role role, const Shape& shape, const Content& content) {
    std::vector<unsigned char> bytes;
    const bool flow = role == Role::U || role == Role::V;
    for (std::int32_t c = 0; c < shape.channels; ++c)
        for (std::int32_t x = 0; x < shape.columns; ++x)
            for (std::int32_t y = 0; y < shape.rows; ++y) {
                const std::int32_t position = role == Role::U ? x : y;
                const std::int32_t extent = role == Role::U ? shape.columns : shape.rows;
                T value;
                if constexpr (std::is_floating_point_v<T>) {
                    value = flow ? floatFlow<T>(random, content.flow, position, extent)
                                 : floatFrame<T>(random, role, content.specialFrameB && role == Role::B);
                } else {
                    value = flow ? integerFlow<T>(random, content.flow, position, extent) : integerFrame<T>(random);
                }
                append(bytes, value);
            }
    return bytes;
}

InputArray makeInput(Random& random, std::int32_t classId, Role role, const Shape& shape,
                     const Content& content) {
    InputArray input{classId, shape.dims(), {}};
    switch (classId) {
        case kDouble: input.bytes = elements<double>(random, role, shape, content); break;
        case kSingle: input.bytes = elements<float>(random, role, shape, content); break;
        case kInt8: input.bytes = elements<std::int8_t>(random, role, shape, content); break;
        case kUInt8: input.bytes = elements<std::uint8_t>(random, role, shape, content); break;
        case kInt16: input.bytes = elements<std::int16_t>(random, role, shape, content); break;
        case kUInt16: input.bytes = elements<std::uint16_t>(random, role, shape, content); break;
        case kInt32: input.bytes = elements<std::int32_t>(random, role, shape, content); break;
        case kUInt32: input.bytes = elements<std::uint32_t>(random, role, shape, content); break;
        default: input.bytes = elements<std::int64_t>(random, role, shape, content); break;
    }
    return input;
}

std::string describe(const Shape& shape, const std::int32_t (&classes)[4]) {
    std::string text = std::to_string(shape.rows) + "x" + std::to_string(shape.columns);
    if (shape.channels != 1) text += "x" + std::to_string(shape.channels);
    text += " ";
    for (int i = 0; i < 4; ++i) text += std::string(i ? "/" : "") + nameOf(classes[i]);
    return text;
}

Case makeCase(Random& random, const std::string& label, const Shape& shape, const std::int32_t (&classes)[4],
              const Content& content = {}) {
    Case c;
    c.name = label + ", " + describe(shape, classes);
    const Role roles[4] = {Role::A, Role::B, Role::U, Role::V};
    for (int i = 0; i < 4; ++i) c.inputs[i] = makeInput(random, classes[i], roles[i], shape, content);
    return c;
}

Shape randomShape(Random& random) {
    Shape shape;
    shape.rows = static_cast<std::int32_t>(random.between(1, 13));
    shape.columns = static_cast<std::int32_t>(random.between(1, 21));
    if (random.percent(60)) shape.columns |= 1;  // mostly odd widths
    shape.channels = static_cast<std::int32_t>(random.between(1, 5));
    return shape;
}

std::vector<Case> generate(std::uint64_t seed) {
    Random random(seed);
    std::vector<Case> cases;
    // Each accepted class throughout.
    for (std::int32_t classId : kAccepted) {
        const std::int32_t classes[4] = {classId, classId, classId, classId};
        cases.push_back(makeCase(random, "one class", randomShape(random), classes));
    }
    // The smallest frames and single rows and columns.
    const Shape small[] = {{1, 1, 1}, {1, 1, 3}, {1, 1, 5}, {1, 9, 1}, {1, 4, 2}, {7, 1, 1}, {6, 1, 4}, {2, 2, 1}};
    for (const Shape& shape : small) {
        for (int repeat = 0; repeat < 2; ++repeat) {
            const std::int32_t classes[4] = {random.classId(), random.classId(), random.classId(), random.classId()};
            cases.push_back(makeCase(random, "small", shape, classes));
        }
    }
    // Flows of one kind throughout, each with floating and integer flows.
    const struct {
        const char* label;
        Content content;
    } kinds[] = {
        {"flow on the edges", {FlowMode::OnEdge, false}},
        {"flow one step beyond the edges", {FlowMode::BeyondEdge, false}},
        {"flow of special values", {FlowMode::Special, false}},
        {"flow far off", {FlowMode::Far, false}},
        {"B of special values", {FlowMode::Mixed, true}},
    };
    for (const auto& kind : kinds) {
        for (std::int32_t flowClass : {kDouble, kSingle, kInt16, kInt32}) {
            const std::int32_t classes[4] = {random.classId(), kDouble, flowClass, flowClass};
            cases.push_back(makeCase(random, kind.label, randomShape(random), classes, kind.content));
        }
    }
    // Random mixes: every class at every input, many times over.
    for (int i = 0; i < 140; ++i) {
        const std::int32_t classes[4] = {random.classId(), random.classId(), random.classId(), random.classId()};
        cases.push_back(makeCase(random, "mixed", randomShape(random), classes));
    }
    // Larger frames, for the vectorised paths' full blocks and their tails.
    const Shape large[] = {{40, 61, 3}, {27, 130, 1}, {64, 64, 2}, {33, 17, 5}, {301, 37, 3}, {170, 45, 1}};
    const std::int32_t largeClasses[][4] = {
        {kDouble, kDouble, kDouble, kDouble}, {kUInt8, kUInt8, kDouble, kDouble},
        {kSingle, kSingle, kInt16, kInt16}, {kUInt16, kDouble, kSingle, kInt32},
        {kUInt8, kDouble, kDouble, kSingle}, {kDouble, kInt16, kDouble, kDouble}};
    for (int i = 0; i < 6; ++i) cases.push_back(makeCase(random, "large", large[i], largeClasses[i]));
    // Frames whose size pays for two threads, for several, and for every CPU
    // of a large machine: the only ones a call shares out (B converted first
    // in one of them).
    const Shape threaded[] = {{96, 1100, 1}, {700, 90, 2}, {120, 700, 3}};
    const std::int32_t threadedClasses[][4] = {
        {kDouble, kDouble, kSingle, kSingle}, {kInt16, kSingle, kDouble, kInt32},
        {kDouble, kUInt8, kDouble, kDouble}};
    for (int i = 0; i < 3; ++i) {
        cases.push_back(makeCase(random, "threaded", threaded[i], threadedClasses[i]));
    }
    // Empty frames give empty results.
    const Shape empty[] = {{0, 0, 1}, {0, 5, 1}, {3, 0, 1}, {0, 0, 3}};
    for (const Shape& shape : empty) {
        const std::int32_t classes[4] = {random.classId(), random.classId(), random.classId(), random.classId()};
        cases.push_back(makeCase(random, "empty", shape, classes));
    }
    // Calls the module refuses.
    {
        const std::int32_t classes[4] = {kDouble, kUInt8, kSingle, kDouble};
        Case c = makeCase(random, "refused: U transposed", {3, 5, 1}, classes);
        c.inputs[2] = makeInput(random, kSingle, Role::U, {5, 3, 1}, {});
        cases.push_back(c);
    }
    {
        const std::int32_t classes[4] = {kDouble, kDouble, kDouble, kDouble};
        Case c = makeCase(random, "refused: 3 channels, flow of 1", {4, 6, 3}, classes);
        c.inputs[2] = makeInput(random, kDouble, Role::U, {4, 6, 1}, {});
        c.inputs[3] = makeInput(random, kDouble, Role::V, {4, 6, 1}, {});
        cases.push_back(c);
    }
    {
        const std::int32_t classes[4] = {kInt64, kDouble, kDouble, kDouble};
        cases.push_back(makeCase(random, "refused: A int64", {2, 3, 1}, classes));
    }
    {
        const std::int32_t classes[4] = {kDouble, kDouble, kDouble, kDouble};
        Case c = makeCase(random, "refused: B 4-D", {2, 3, 1}, classes);
        c.inputs[1] = makeInput(random, kDouble, Role::B, {2, 3, 4}, {});
        c.inputs[1].dims = {2, 3, 2, 2};
        cases.push_back(c);
    }
    return cases;
}

}  // namespace
}  // namespace velmora::samebits

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SEED CASEFILE\n", argv[0]);
        return 2;
    }
    try {
        const std::uint64_t seed = std::strtoull(argv[1], nullptr, 10);
        const std::vector<velmora::samebits::Case> cases = velmora::samebits::generate(seed);
        velmora::samebits::writeCases(argv[2], cases);
        std::printf("%zu cases from seed %llu written to %s\n", cases.size(),
                    static_cast<unsigned long long>(seed), argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

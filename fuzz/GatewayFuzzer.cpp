// libFuzzer target: mexFunction through the stand-in host, with the call and
// its arrays built from the fuzz input.
//
// Input layout, read front to back (missing bytes read as 0):
//   byte 0  input count: mostly 4; sometimes 0-3 or 5-7
//   byte 1  output count: mostly 1; sometimes 0 or 2
//   byte 2  bit 0 clear: every array takes array 0's dimensions unless its
//           own dimension byte says otherwise (so most calls reach the warp)
//   per array:
//     class byte: bits 0-3 pick the class (the eight accepted ones and
//                 logical, char, int64, uint64, cell); bit 4 makes it sparse;
//                 bits 5-7 pick how element values are made (raw bytes, a
//                 table of specials -- NaN, +-Inf, huge, subnormal, halves --
//                 or small displacements in eighths of a pixel)
//     dimension byte: bits 0-2 the dimension count (2, 3 mostly; 0, 1, 4);
//                 bit 3: own dimensions even when sharing
//     one byte per size: 0-8, or with the top four bits set one of -1,
//                 INT32_MIN, INT32_MAX, 65536, 46341, 2^30, -2, 0
//     then the element values
// Sizes are capped: an array holds at most kMaxElements elements. Sizes no
// record can hold are given as dimensions only (the host has no data for
// them), which is safe because the input checks must refuse them before any
// data is read; larger but valid sizes are folded into 0-8.
//
// Oracle (written here, independent of the module): the call either returns
// or ends through the host's error call -- any other exception is a finding --
// with the message the documented order of tests predicts; a returned result
// is a "double" array of the inputs' shape; where a pixel's moved position
// leaves the frame, the result holds A's value (integer classes divided by
// 255), and a NaN position inside gives NaN in every channel; every element
// equals, bit for bit, the scalar reference warp run on records converted
// here (so a vectorised path and the bridge are checked against it). The
// inputs are unchanged afterwards and no host array is left behind.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "image/Image.h"
#include "standin/StandinHost.h"
#include "warp/FlowWarp.h"
#include "warp/paths/WarpPaths.h"

extern "C" void mexFunction(int outputCount, mxArray* outputs[], int inputCount, const mxArray* inputs[]);

namespace {

namespace si = velmora::standin;
using si::ClassId;

constexpr std::int64_t kMaxElements = 4096;
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "gateway fuzzer: %s\n", what.c_str());
    std::abort();
}

void require(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return position_ < size_ ? data_[position_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

constexpr ClassId kClassTable[16] = {
    ClassId::Double, ClassId::Single, ClassId::Int8,    ClassId::UInt8, ClassId::Int16,  ClassId::UInt16,
    ClassId::Int32,  ClassId::UInt32, ClassId::Double,  ClassId::UInt8, ClassId::Single, ClassId::Logical,
    ClassId::Char,   ClassId::Int64,  ClassId::UInt64, ClassId::Cell,
};

bool isAccepted(ClassId id) { return static_cast<int>(id) >= 6 && static_cast<int>(id) <= 13; }

const double kSpecialDoubles[16] = {
    0.0, 0.5, -0.5, 1.0, -1.0, 0.25, 2.0, std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1e308, -1e308,
    std::numeric_limits<double>::denorm_min(), 3.5, -2.75, 1e10,
};

constexpr int kDimensionCounts[8] = {2, 2, 2, 3, 3, 0, 1, 4};
constexpr std::int32_t kSpecialSizes[8] = {
    -1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 65536, 46341,
    1 << 30, -2, 0,
};

// What one array is, as the host sees it and as the input checks must judge it.
struct ArrayRecipe {
    ClassId classId;
    bool sparse;
    std::vector<std::int32_t> dims;
    std::vector<unsigned char> bytes;  // column-major elements; empty for shape-only
    bool shapeOnly;
};

std::int64_t productOf(const std::vector<std::int32_t>& dims) {
    std::int64_t product = 1;
    for (std::int32_t size : dims) {
        if (size < 0) return -1;
        product *= size;
        if (product > kInt32Max) return kInt32Max + 1;
    }
    return product;
}

// Columns x rows x pages of a 2- or 3-dimensional array.
struct Shape {
    std::int64_t width, height, channels;
    bool operator==(const Shape& other) const {
        return width == other.width && height == other.height && channels == other.channels;
    }
};

Shape shapeOf(const ArrayRecipe& recipe) {
    return {recipe.dims[1], recipe.dims[0], recipe.dims.size() == 3 ? recipe.dims[2] : 1};
}

bool recordCanHold(const Shape& s) {
    if (s.width < 0 || s.height < 0 || s.channels < 0) return false;
    const std::int64_t pixels = s.width * s.height;
    return pixels <= kInt32Max && pixels * s.channels <= kInt32Max;
}

// The input checks' verdict on one array, or "" when they accept it.
std::string refusalMessage(const ArrayRecipe& recipe) {
    if (recipe.sparse) return "Sparse arrays are not supported!";
    if (!isAccepted(recipe.classId)) return "Unknown type of the image!";
    if (recipe.dims.size() != 2 && recipe.dims.size() != 3) return "The image doesn't have the appropriate dimension!";
    if (!recordCanHold(shapeOf(recipe))) return "The image is too large!";
    return "";
}

void fillValues(ArrayRecipe& recipe, std::int64_t count, int mode, Bytes& in) {
    const std::size_t size = si::elementSize(recipe.classId);
    recipe.bytes.resize(static_cast<std::size_t>(count) * size);
    const bool floating = recipe.classId == ClassId::Double || recipe.classId == ClassId::Single;
    for (std::int64_t i = 0; i < count; ++i) {
        unsigned char* element = recipe.bytes.data() + static_cast<std::size_t>(i) * size;
        if (mode < 2 || mode > 4 || !floating) {
            if (mode >= 2 && mode <= 4) {
                element[0] = in.next();  // small integers, the rest zero
            } else {
                for (std::size_t b = 0; b < size; ++b) element[b] = in.next();
            }
            continue;
        }
        const std::uint8_t pick = in.next();
        const double value = mode == 4 ? static_cast<std::int8_t>(pick) / 8.0 : kSpecialDoubles[pick & 15];
        if (recipe.classId == ClassId::Double) {
            std::memcpy(element, &value, sizeof value);
        } else {
            const float narrow = static_cast<float>(value);
            std::memcpy(element, &narrow, sizeof narrow);
        }
    }
}

ArrayRecipe makeRecipe(Bytes& in, bool sharing, const ArrayRecipe* first) {
    ArrayRecipe recipe{};
    const std::uint8_t classByte = in.next();
    recipe.classId = kClassTable[classByte & 15];
    recipe.sparse = (classByte & 16) != 0;
    const int valueMode = classByte >> 5;
    const std::uint8_t dimensionByte = in.next();
    if (sharing && first != nullptr && (dimensionByte & 8) == 0) {
        recipe.dims = first->dims;
    } else {
        recipe.dims.resize(static_cast<std::size_t>(kDimensionCounts[dimensionByte & 7]));
        for (auto& size : recipe.dims) {
            const std::uint8_t s = in.next();
            size = (s & 0xF0) == 0xF0 ? kSpecialSizes[s & 7] : s % 9;
        }
    }
    if (recipe.sparse) {
        recipe.classId = ClassId::Double;
        recipe.dims.resize(2, 1);
    }
    const std::int64_t count = productOf(recipe.dims);
    if (count < 0 || count > kMaxElements) {
        if (!refusalMessage(recipe).empty()) {
            recipe.shapeOnly = true;
            return recipe;
        }
        for (auto& size : recipe.dims) size = static_cast<std::int32_t>(static_cast<std::uint32_t>(size) % 9);
    }
    if (recipe.sparse) {
        // The host keeps only the non-zeros; any count up to rows x columns.
        fillValues(recipe, std::min<std::int64_t>(productOf(recipe.dims), in.next() % 8), valueMode, in);
    } else {
        fillValues(recipe, productOf(recipe.dims), valueMode, in);
    }
    return recipe;
}

si::ArrayPtr build(const ArrayRecipe& recipe) {
    if (recipe.sparse) {
        std::vector<double> nonZeros(recipe.bytes.size() / sizeof(double));
        if (!nonZeros.empty()) std::memcpy(nonZeros.data(), recipe.bytes.data(), recipe.bytes.size());
        return si::createSparse(recipe.dims[0], recipe.dims[1], nonZeros);
    }
    if (recipe.shapeOnly) return si::createShapeOnly(recipe.classId, recipe.dims);
    return si::createArray(recipe.classId, recipe.dims, recipe.bytes.data(), recipe.bytes.size());
}

// Element i of an accepted array as the module must read it, as a double.
double valueAsRead(const ArrayRecipe& recipe, std::int64_t i) {
    const unsigned char* p = recipe.bytes.data() + static_cast<std::size_t>(i) * si::elementSize(recipe.classId);
    auto read = [p](auto value) {
        std::memcpy(&value, p, sizeof value);
        return value;
    };
    switch (recipe.classId) {
        case ClassId::Double: return read(double{});
        case ClassId::Single: return static_cast<double>(read(float{}));
        case ClassId::Int8: return static_cast<double>(read(std::int8_t{})) / 255.0;
        case ClassId::UInt8: return static_cast<double>(read(std::uint8_t{})) / 255.0;
        case ClassId::Int16: return static_cast<double>(read(std::int16_t{})) / 255.0;
        case ClassId::UInt16: return static_cast<double>(read(std::uint16_t{})) / 255.0;
        case ClassId::Int32: return static_cast<double>(read(std::int32_t{})) / 255.0;
        case ClassId::UInt32: return static_cast<double>(read(std::uint32_t{})) / 255.0;
        default: fail("valueAsRead of a refused class");
    }
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The array as a record, converted and laid out here rather than by the bridge.
velmora::Image<double> recordOf(const ArrayRecipe& recipe) {
    const Shape s = shapeOf(recipe);
    velmora::Image<double> record;
    record.setShape(static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height),
                    static_cast<std::int32_t>(s.channels));
    for (std::int64_t y = 0; y < s.height; ++y) {
        for (std::int64_t x = 0; x < s.width; ++x) {
            for (std::int64_t c = 0; c < s.channels; ++c) {
                record.samples[(y * s.width + x) * s.channels + c] =
                    valueAsRead(recipe, y + x * s.height + c * s.width * s.height);
            }
        }
    }
    return record;
}

// Where the moved position leaves B the result is A's pixel; a NaN position
// inside makes every channel NaN. Other pixels are the warp tests' business.
void checkResult(const std::vector<ArrayRecipe>& recipes, const mxArray* result) {
    const Shape s = shapeOf(recipes[0]);
    require(si::classOf(result) == ClassId::Double, "result is not double");
    require(!si::isComplex(result) && !si::isSparse(result), "result not real and full");
    std::vector<std::int32_t> dims = {static_cast<std::int32_t>(s.height), static_cast<std::int32_t>(s.width)};
    if (s.channels != 1) dims.push_back(static_cast<std::int32_t>(s.channels));
    const std::vector<std::int32_t> got = si::dimensionsOf(result);
    if (got != dims) {
        std::string text = "result dimensions";
        for (std::int32_t size : got) text += " " + std::to_string(size);
        text += ", expected";
        for (std::int32_t size : dims) text += " " + std::to_string(size);
        fail(text);
    }
    const std::vector<double> out = si::elementsOf<double>(result);
    require(static_cast<std::int64_t>(out.size()) == s.width * s.height * s.channels, "result element count");

    const std::int64_t plane = s.width * s.height;
    if (out.empty()) return;  // no channels: no flow sample to read either

    // Every element as the scalar reference path of the warp computes it (the
    // module may run a vectorised path): equal bits, or NaN in both.
    const velmora::Image<double> a = recordOf(recipes[0]), b = recordOf(recipes[1]);
    const velmora::Image<double> u = recordOf(recipes[2]), v = recordOf(recipes[3]);
    velmora::Image<double> reference;
    velmora::warpFrame(b, a, reference, u, v, velmora::WarpOptions{&velmora::kWarpPaths[0], 1});
    for (std::int64_t x = 0; x < s.width; ++x) {
        for (std::int64_t y = 0; y < s.height; ++y) {
            for (std::int64_t c = 0; c < s.channels; ++c) {
                const double expected = reference.samples[(y * s.width + x) * s.channels + c];
                const double value = out[static_cast<std::size_t>(y + x * s.height + c * plane)];
                if (!sameBits(value, expected) && !(std::isnan(value) && std::isnan(expected))) {
                    fail("result differs from the scalar warp at row " + std::to_string(y) + ", column " +
                         std::to_string(x) + ", channel " + std::to_string(c));
                }
            }
        }
    }

    for (std::int64_t x = 0; x < s.width; ++x) {
        for (std::int64_t y = 0; y < s.height; ++y) {
            const std::int64_t host = y + x * s.height;  // page 0: the pixel's displacement
            const double X = static_cast<double>(x) + valueAsRead(recipes[2], host);
            const double Y = static_cast<double>(y) + valueAsRead(recipes[3], host);
            const bool outside = X < 0.0 || X > static_cast<double>(s.width - 1) || Y < 0.0 ||
                                 Y > static_cast<double>(s.height - 1);
            for (std::int64_t c = 0; c < s.channels; ++c) {
                const double value = out[static_cast<std::size_t>(host + c * plane)];
                if (outside) {
                    require(sameBits(value, valueAsRead(recipes[0], host + c * plane)),
                            "outside pixel does not hold A's value");
                } else if (std::isnan(X) || std::isnan(Y)) {
                    require(std::isnan(value), "NaN position gave a number");
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const std::uint8_t countByte = in.next();
    const std::uint8_t outputByte = in.next();
    const bool sharing = (in.next() & 1) == 0;
    int inputCount = 4;
    if ((countByte & 7) == 6) inputCount = (countByte >> 3) % 4;
    if ((countByte & 7) == 7) inputCount = 5 + (countByte >> 3) % 3;
    int outputCount = 1;
    if ((outputByte & 7) == 7) outputCount = (outputByte & 8) != 0 ? 2 : 0;

    std::vector<ArrayRecipe> recipes;
    for (int i = 0; i < inputCount; ++i) recipes.push_back(makeRecipe(in, sharing, recipes.empty() ? nullptr : &recipes[0]));

    const std::size_t liveBefore = si::liveArrayCount();
    {
        std::vector<si::ArrayPtr> arrays;
        std::vector<const mxArray*> inputs;
        for (const ArrayRecipe& recipe : recipes) {
            arrays.push_back(build(recipe));
            inputs.push_back(arrays.back().get());
        }
        std::vector<std::vector<unsigned char>> inputBytes;
        for (const mxArray* array : inputs) inputBytes.push_back(si::bytesOf(array));

        // The documented order of tests decides the message.
        std::string expected;
        if (inputCount != 4) {
            expected = "Only four input arguments are allowed!";
        } else if (outputCount != 1) {
            expected = "Only one output arguments are allowed!";
        } else {
            for (const ArrayRecipe& recipe : recipes) {
                expected = refusalMessage(recipe);
                if (!expected.empty()) break;
            }
            if (expected.empty()) {
                const Shape a = shapeOf(recipes[0]);
                if (!(shapeOf(recipes[2]) == a) || !(shapeOf(recipes[3]) == a) || !(shapeOf(recipes[1]) == a)) {
                    expected = "Image size does not match!";
                }
            }
        }

        si::CallResult call = si::callEntry(&mexFunction, outputCount, inputs);
        require(call.end != si::CallEnd::OtherException, "an exception other than the host's left the call: " +
                                                              call.message);
        if (expected.empty()) {
            require(call.end == si::CallEnd::Returned, "refused a valid call: " + call.message);
            require(call.outputs.size() == 1 && call.outputs[0] != nullptr, "no result stored");
            checkResult(recipes, call.outputs[0].get());
        } else {
            require(call.end == si::CallEnd::HostError, "accepted a call that must end with: " + expected);
            require(call.message == expected, "message \"" + call.message + "\", expected \"" + expected + "\"");
            for (const auto& output : call.outputs) require(output == nullptr, "output stored on a failed call");
        }
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            require(si::bytesOf(inputs[i]) == inputBytes[i], "an input array was changed");
        }
        require(si::liveArrayCount() == liveBefore + inputs.size() + (call.outputs.empty() || !call.outputs[0] ? 0 : 1),
                "host arrays left behind");
    }
    require(si::liveArrayCount() == liveBefore, "host arrays leaked");
    return 0;
}

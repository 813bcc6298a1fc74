// Uses the installed record and warp: warps small frames, resizes a record
// and sends the warped frame through the stream format. Exits non-zero on
// the first mismatch, naming the element and its bits.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "image/Image.h"
#include "image/ImageResize.h"
#include "image/ImageStream.h"
#include "warp/FlowWarp.h"

namespace {

using velmora::Image;

// Comparing these integers tells 0.0 from -0.0 and lets a NaN equal itself, which == on doubles
// does not. The memcpy reads the representation without breaking aliasing rules.
std::uint64_t bitsOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double fromBits(std::uint64_t bits) {
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int failures = 0;

// Only prints and counts, so a caller that cannot go on must return or continue itself; main turns
// the count into the exit status.
void fail(const std::string& what) {
    std::printf("FAIL %s\n", what.c_str());
    ++failures;
}

// The shape is set before the copy because the copy writes through samples. Its length comes from
// values, not from the shape, so values must hold exactly width * height * channels elements.
Image<double> makeRecord(std::int32_t width, std::int32_t height, std::int32_t channels,
                         const std::vector<double>& values) {
    Image<double> record;
    record.setShape(width, height, channels);
    std::memcpy(record.samples, values.data(), values.size() * sizeof(double));
    return record;
}

// The shape and element count are checked first because the loop indexes the record by the size of
// expected. Stops at the first differing element, so one bad record adds one failure.
void expectSamples(const char* name, const Image<double>& record, std::int32_t width,
                   std::int32_t height, const std::vector<double>& expected) {
    if (record.width != width || record.height != height ||
        record.elementCount != static_cast<std::int32_t>(expected.size())) {
        fail(std::string(name) + ": shape " + std::to_string(record.width) + "x" +
             std::to_string(record.height) + ", " + std::to_string(record.elementCount) +
             " elements; expected " + std::to_string(width) + "x" + std::to_string(height) +
             ", " + std::to_string(expected.size()));
        return;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (bitsOf(record.samples[i]) != bitsOf(expected[i])) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "%s: element %zu is %.17g (0x%016llx), expected %.17g (0x%016llx)",
                          name, i, record.samples[i],
                          static_cast<unsigned long long>(bitsOf(record.samples[i])), expected[i],
                          static_cast<unsigned long long>(bitsOf(expected[i])));
            fail(text);
            return;
        }
    }
}

// Single-channel input: each vector needs width * height elements, since makeRecord copies
// whatever length it is given.
struct WarpCase {
    const char* name;
    std::int32_t width, height;
    // With end derivatives 0.5 and 1, the cubic halfway from 0 to 1 is (0 + 1) / 2 + (0.5 - 1) / 8
    // = 0.4375; between 2 and 3 the derivatives swap and give 2.5 + 0.0625 = 2.5625.
    std::vector<double> b, a, u, v, expected;
};

// B's derivative along the moved axis is 0.5, 1, 1, 0.5; each sample is the
// cubic between two neighbours at 0.5, the last position leaves B (A's 9).
const WarpCase warpCases[] = {
    {"warp of the row 0 1 2 3 by u = 0.5", 4, 1,
     {0, 1, 2, 3}, {9, 9, 9, 9}, {0.5, 0.5, 0.5, 0.5}, {0, 0, 0, 0},
     {0.4375, 1.5, 2.5625, 9}},
    {"warp of the column 0 1 2 by v = 0.5", 1, 3,
     {0, 1, 2}, {9, 9, 9}, {0, 0, 0}, {0.5, 0.5, 0.5},
     {0.4375, 1.5625, 9}},
};

struct ResizeCase {
    const char* name;
    std::int32_t width, height;
    std::vector<double> source;
    double ratio;
    // Stated by hand rather than computed from ratio: a height of 1 scaled by 1.5 is expected to
    // stay 1, while the width of 2 becomes 3.
    std::int32_t newWidth, newHeight;
    std::vector<double> expected;
};

// Expected samples run along a row first: the 4 x 2 result is the row 10 10 15 20 twice.
const ResizeCase resizeCases[] = {
    {"resize of 10 20 by 2", 2, 1, {10, 20}, 2.0, 4, 2, {10, 10, 15, 20, 10, 10, 15, 20}},
    // Middle sample 0.3 * (2/3) + 0.7 * (1/3) with each product rounded;
    // a fused multiply-add gives 0x3fdbbbbbbbbbbbbb instead.
    {"resize of 0.3 0.7 by 1.5", 2, 1, {0.3, 0.7}, 1.5, 3, 1,
     {0.3, fromBits(0x3fdbbbbbbbbbbbbaULL), 0.7}},
};

// b is the frame being sampled and a supplies the value where the flow leaves it. The result
// starts as a fresh record, so its shape is checked as well as its samples.
void checkWarp() {
    for (const WarpCase& c : warpCases) {
        const Image<double> b = makeRecord(c.width, c.height, 1, c.b);
        const Image<double> a = makeRecord(c.width, c.height, 1, c.a);
        const Image<double> u = makeRecord(c.width, c.height, 1, c.u);
        const Image<double> v = makeRecord(c.width, c.height, 1, c.v);
        Image<double> result;
        b.warpFrame(a, result, u, v);
        expectSamples(c.name, result, c.width, c.height, c.expected);
    }
}

void checkResize() {
    for (const ResizeCase& c : resizeCases) {
        Image<double> record = makeRecord(c.width, c.height, 1, c.source);
        if (!record.scaleBy(c.ratio)) {
            fail(std::string(c.name) + ": scaleBy answered false");
            // The record was not resized as asked, so comparing it would only add a second failure
            // for the same cause.
            continue;
        }
        expectSamples(c.name, record, c.newWidth, c.newHeight, c.expected);
    }
}

void checkStream() {
    const WarpCase& c = warpCases[0];
    const Image<double> b = makeRecord(c.width, c.height, 1, c.b);
    const Image<double> a = makeRecord(c.width, c.height, 1, c.a);
    const Image<double> u = makeRecord(c.width, c.height, 1, c.u);
    const Image<double> v = makeRecord(c.width, c.height, 1, c.v);
    Image<double> warped;
    b.warpFrame(a, warped, u, v);
    // Set so that the flag has a known value to look for, both in the header bytes and after
    // reading back.
    warped.auxFlag = 1;

    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    if (!warped.writeTo(stream)) fail("stream: writeTo answered false");
    const std::string bytes = stream.str();
    // 29 header bytes plus four doubles of 8 bytes make 61.
    const std::size_t expectedSize = 29 + sizeof(double) * c.expected.size();
    // The size test comes first so that bytes[28], the last header byte, is known to exist.
    // Comparing 7 bytes covers the six letters of the name and its terminating zero.
    if (bytes.size() != expectedSize) {
        fail("stream: " + std::to_string(bytes.size()) + " bytes, expected " +
             std::to_string(expectedSize));
    } else if (std::memcmp(bytes.data(), "double\0", 7) != 0 || bytes[28] != 1) {
        fail("stream: header is not the element name \"double\" with flag 1");
    }

    Image<double> readBack;
    // A stringstream keeps separate read and write positions, and str() moves neither, so reading
    // starts at the first byte without a rewind.
    if (!readBack.readFrom(stream)) fail("stream: readFrom answered false");
    if (readBack.auxFlag != 1) fail("stream: auxFlag not read back");
    // Compares with the table and not with warped, so a wrong warp shows up here too.
    expectSamples("stream round trip of the warped row", readBack, c.width, c.height, c.expected);
}

}  // namespace

int main() {
    checkWarp();
    checkResize();
    checkStream();
    if (failures != 0) return 1;
    std::printf("installed Velmora package: warp, resize and stream as expected\n");
    return 0;
}

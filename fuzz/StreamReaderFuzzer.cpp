// libFuzzer target: Image<double>::readFrom on arbitrary bytes.
//
// Each input is read twice, and each answer is checked against the reader's
// documented behaviour (a model written here, independent of the reader):
//   1. from a std::istringstream, whose length the reader can learn; it must
//      refuse a short stream before acquiring anything, so no allocation ever
//      exceeds the input's own size;
//   2. from a buffer that cannot seek and hands out a few bytes at a time,
//      like a pipe, into the record the first read left, so the keep-buffer
//      path of an unchanged shape is taken as well. Here the reader gathers
//      the samples in pieces before it reshapes the record, so whatever a
//      header announces (up to 16 GiB), it acquires at most one piece beyond
//      what the input delivers.
// libFuzzer's -malloc_limit_mb turns any larger allocation into a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "image/Image.h"

namespace {

using velmora::Image;

constexpr std::size_t kNameBytes = 16;
constexpr std::size_t kHeaderBytes = 29;
const char kTypeMessage[] = "The type of the image is different from the type of the object!\n";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "stream reader fuzzer: %s\n", what);
    std::abort();
}

void require(bool condition, const char* what) {
    if (!condition) fail(what);
}

// Serves its bytes `chunk` at a time and cannot seek or tell its length.
class TricklingSource : public std::streambuf {
public:
    TricklingSource(const char* bytes, std::size_t size, std::size_t chunk)
        : next_(bytes), end_(bytes + size), chunk_(chunk) {}

protected:
    int_type underflow() override {
        if (next_ == end_) return traits_type::eof();
        const std::size_t take = std::min<std::size_t>(chunk_, static_cast<std::size_t>(end_ - next_));
        // setg wants mutable pointers; the buffer is only ever read.
        char* begin = const_cast<char*>(next_);
        setg(begin, begin, begin + take);
        next_ += take;
        return traits_type::to_int_type(*begin);
    }

private:
    const char* next_;
    const char* end_;
    std::size_t chunk_;
};

// ---- the model ----

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// The name is the text up to the first NUL, or all 16 bytes. "uint16" and
// "uint32" are aliases of types that are not double, so only a case-blind
// "double" is accepted.
bool nameIsDouble(const std::uint8_t* field) {
    static const char expected[] = "double";
    for (std::size_t i = 0; i < sizeof expected; ++i) {
        const char c = i < kNameBytes ? static_cast<char>(field[i]) : '\0';
        if (lower(c) != expected[i]) return false;
    }
    return true;
}

std::int32_t le32(const std::uint8_t* bytes) {
    const std::uint32_t bits = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                               std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    std::int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct Header {
    bool complete;  // name and the three shape values and the flag present
    bool nameOk;
    bool shapeValid;
    std::int32_t width, height, channels;
    std::uint8_t flag;
    std::int64_t sampleBytes;  // announced, when the shape is valid
};

Header parse(const std::uint8_t* data, std::size_t size) {
    Header h{};
    h.nameOk = size >= kNameBytes && nameIsDouble(data);
    h.complete = size >= kHeaderBytes;
    if (!h.complete) return h;
    h.width = le32(data + 16);
    h.height = le32(data + 20);
    h.channels = le32(data + 24);
    h.flag = data[28];
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    const std::int64_t w = h.width, hh = h.height, c = h.channels;
    h.shapeValid = w >= 0 && hh >= 0 && c >= 0 && w * hh <= limit && w * hh * c <= limit;
    if (h.shapeValid) h.sampleBytes = w * hh * c * static_cast<std::int64_t>(sizeof(double));
    return h;
}

struct State {
    const double* samples;
    std::int32_t width, height, channels, pixelCount, elementCount;
    std::uint8_t auxFlag;
    std::int32_t auxTag;
    std::string bytes;
};

State stateOf(const Image<double>& r) {
    State s{r.samples, r.width, r.height, r.channels, r.pixelCount, r.elementCount, r.auxFlag, r.auxTag, {}};
    if (r.samples != nullptr && r.elementCount > 0) {
        s.bytes.assign(reinterpret_cast<const char*>(r.samples),
                       static_cast<std::size_t>(r.elementCount) * sizeof(double));
    }
    return s;
}

void requireUnchanged(const Image<double>& r, const State& before) {
    const State now = stateOf(r);
    require(now.samples == before.samples, "buffer replaced on a refused read");
    require(now.width == before.width && now.height == before.height && now.channels == before.channels,
            "shape changed on a refused read");
    require(now.pixelCount == before.pixelCount && now.elementCount == before.elementCount,
            "counts changed on a refused read");
    require(now.auxFlag == before.auxFlag, "flag changed on a refused read");
    require(now.bytes == before.bytes, "samples changed on a refused read");
}

// The reader's answer for these bytes, and the record it must leave.
void check(const std::uint8_t* data, std::size_t size, const Header& h, const Image<double>& r,
           const State& before, bool answer, const std::string& printed, bool lengthKnown) {
    require(r.auxTag == before.auxTag, "auxTag touched");
    const bool mismatch = size >= kNameBytes && !h.nameOk;
    require(printed == (mismatch ? std::string(kTypeMessage) : std::string()), "wrong standard output");

    const bool headerOk = h.nameOk && h.complete && h.shapeValid;
    const std::int64_t available = static_cast<std::int64_t>(size) - static_cast<std::int64_t>(kHeaderBytes);
    const bool samplesComplete = headerOk && available >= h.sampleBytes;
    require(answer == samplesComplete, "wrong answer");
    // Only a record that keeps its buffer is read in place, so only there can
    // a stream of unknown length that ends early leave anything written.
    const bool sameShape = before.width == h.width && before.height == h.height && before.channels == h.channels &&
                           before.samples != nullptr;
    if (!headerOk || (!samplesComplete && (lengthKnown || !sameShape))) {
        requireUnchanged(r, before);
        return;
    }

    require(r.width == h.width && r.height == h.height && r.channels == h.channels, "shape not taken");
    require(r.pixelCount == r.width * r.height && r.elementCount == r.pixelCount * r.channels, "counts");
    require(r.auxFlag == h.flag, "flag not taken");
    require((r.elementCount > 0) == (r.samples != nullptr), "buffer does not match count");
    if (sameShape) require(r.samples == before.samples, "buffer replaced although the shape was the same");

    // Delivered bytes in place; the rest the old values where the buffer was kept.
    const std::size_t total = static_cast<std::size_t>(h.sampleBytes);
    const std::size_t delivered = std::min(total, size - kHeaderBytes);
    std::string expected(reinterpret_cast<const char*>(data + kHeaderBytes), delivered);
    if (sameShape) {
        expected += before.bytes.substr(delivered);
    } else {
        expected.resize(total, '\0');
    }
    require(stateOf(r).bytes == expected, "samples differ from the stream");
}

bool readCapturing(Image<double>& r, std::istream& in, std::string& printed) {
    static std::ostringstream sink;
    sink.str(std::string());
    std::streambuf* const standardOutput = std::cout.rdbuf(sink.rdbuf());
    const bool answer = r.readFrom(in);
    std::cout.rdbuf(standardOutput);
    printed = sink.str();
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Header h = parse(data, size);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string printed;

    Image<double> record;
    {
        const State before = stateOf(record);
        std::istringstream in(bytes, std::ios::in | std::ios::binary);
        const bool answer = readCapturing(record, in, printed);
        check(data, size, h, record, before, answer, printed, true);
        if (answer) {
            // Round trip: the writer gives back the bytes that were read.
            std::ostringstream out(std::ios::out | std::ios::binary);
            require(record.writeTo(out), "writeTo refused a record just read");
            const std::string written = out.str();
            const std::size_t used = kHeaderBytes + static_cast<std::size_t>(h.sampleBytes);
            require(written.size() == used, "written size");
            require(written.compare(0, kNameBytes, std::string("double") + std::string(10, '\0')) == 0,
                    "written name field");
            require(written.compare(kNameBytes, std::string::npos, bytes, kNameBytes, used - kNameBytes) == 0,
                    "written bytes differ from those read");
        }
    }

    {
        const State before = stateOf(record);
        const std::size_t chunk = 1 + (size > 0 ? data[size - 1] % 13 : 0);
        TricklingSource source(bytes.data(), bytes.size(), chunk);
        std::istream in(&source);
        const bool answer = readCapturing(record, in, printed);
        check(data, size, h, record, before, answer, printed, false);
    }
    return 0;
}

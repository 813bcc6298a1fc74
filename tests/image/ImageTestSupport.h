// Helpers shared by the image record tests: building records, snapshots for
// "nothing changed" checks, the shape/buffer invariant, temporary files and
// stream buffers that fail or cannot seek.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "image/Image.h"
#include "support/BitCompare.h"

namespace velmora::test {

// The copy is bounded by the shorter of the two lengths, so a wrong number of values overruns
// neither side. With too few values the remaining samples stay as setShape left them.
inline Image<double> makeRecord(std::int32_t width, std::int32_t height, std::int32_t channels,
                                const std::vector<double>& values) {
    Image<double> record;
    record.setShape(width, height, channels);
    const auto count = static_cast<std::size_t>(record.elementCount);
    // ADD_FAILURE marks the test failed but does not return, which lets this function still hand
    // back a record.
    if (values.size() != count) ADD_FAILURE() << values.size() << " values for " << count << " elements";
    std::copy_n(values.begin(), std::min(values.size(), count), record.samples);
    return record;
}

// Deterministic values with fractions and both signs.
inline std::vector<double> sampleValues(std::size_t count, std::uint32_t seed) {
    std::vector<double> values(count);
    for (auto& value : values) {
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same sequence on every
        // platform.
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, and dividing by 2^21 maps them to 0 up to just below 8, so
        // results lie in [-4, 4). A shifted value of 3145728 gives 1.5 - 4 = -2.5, exactly
        // representable as a double.
        value = static_cast<double>(seed >> 8) / 2097152.0 - 4.0;
    }
    return values;
}

inline std::vector<double> samplesOf(const Image<double>& record) {
    if (record.samples == nullptr || record.elementCount <= 0) return {};
    return std::vector<double>(record.samples, record.samples + record.elementCount);
}

// The pointer is kept only to compare addresses and may dangle once the record drops its buffer.
// The contents are compared through the separate copy in values.
struct RecordSnapshot {
    const double* samples;
    std::int32_t width, height, channels, pixelCount, elementCount;
    std::uint8_t auxFlag;
    std::int32_t auxTag;
    std::vector<double> values;
};

inline RecordSnapshot snapshotOf(const Image<double>& record) {
    // The initialisers must follow the member order of RecordSnapshot. Neighbouring fields share a
    // type, so a swapped pair would still compile.
    return {record.samples,      record.width,   record.height, record.channels,  record.pixelCount,
            record.elementCount, record.auxFlag, record.auxTag, samplesOf(record)};
}

// Reports the first difference found. The address comes first, so a new buffer holding equal
// samples still counts as a change.
inline ::testing::AssertionResult isUnchanged(const Image<double>& record, const RecordSnapshot& before) {
    const auto now = snapshotOf(record);
    if (now.samples != before.samples) return ::testing::AssertionFailure() << "samples pointer changed";
    if (now.width != before.width || now.height != before.height || now.channels != before.channels) {
        return ::testing::AssertionFailure()
               << "shape changed from " << before.width << "x" << before.height << "x" << before.channels << " to "
               << now.width << "x" << now.height << "x" << now.channels;
    }
    if (now.pixelCount != before.pixelCount || now.elementCount != before.elementCount) {
        return ::testing::AssertionFailure() << "counts changed to " << now.pixelCount << ", " << now.elementCount;
    }
    if (now.auxFlag != before.auxFlag || now.auxTag != before.auxTag) {
        // The cast makes the flag print as a number; a std::uint8_t would be streamed as a
        // character.
        return ::testing::AssertionFailure() << "auxFlag/auxTag changed to " << int(now.auxFlag) << ", " << now.auxTag;
    }
    return bitsEqual(before.values, now.values);
}

// Counts follow the shape and a positive count has a buffer.
inline ::testing::AssertionResult shapeMatchesBuffer(const Image<double>& record) {
    // Widened before multiplying: 65536 x 65536 gives 4294967296 here, where 32 bits would wrap to
    // 0.
    const std::int64_t pixels = std::int64_t{record.width} * record.height;
    // The signs are tested separately because -1 x -1 has the plausible product 1. Comparing
    // pixelCount first also means pixels fits in 32 bits by the time it is multiplied by channels,
    // so that product cannot overflow.
    if (record.width < 0 || record.height < 0 || record.channels < 0 || record.pixelCount != pixels ||
        record.elementCount != pixels * record.channels) {
        return ::testing::AssertionFailure()
               << "shape " << record.width << "x" << record.height << "x" << record.channels << " with counts "
               << record.pixelCount << ", " << record.elementCount;
    }
    if (record.elementCount > 0 && record.samples == nullptr) {
        return ::testing::AssertionFailure() << record.elementCount << " elements but no buffer";
    }
    return ::testing::AssertionSuccess();
}

inline std::string streamBytes(const Image<double>& record) {
    std::ostringstream out(std::ios::out | std::ios::binary);
    record.writeTo(out);
    return out.str();
}

// A file path unique to the running test and process, removed on scope exit.
class TempFile {
public:
    // Must run inside a test, since current_test_info() is null elsewhere. Only the name is built
    // here; the file appears with the first write(). The serial separates several files of one
    // test, the process id separates parallel runs.
    TempFile() {
        static int serial = 0;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = ::testing::TempDir() + "velmora_" + info->test_suite_name() + "_" + info->name() + "_" +
                std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".bin";
    }
    ~TempFile() { std::remove(path_.c_str()); }
    // A copy would share the path, and whichever object died first would remove the other's file.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const char* path() const { return path_.c_str(); }

    // Replaces earlier contents. The stream closes on return, so a reader opened afterwards sees
    // the bytes.
    void write(const std::string& bytes) const {
        std::ofstream file(path_, std::ios::out | std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Stream buffer iterators take raw characters without skipping whitespace. A file that cannot
    // be opened reads as an empty string.
    std::string read() const {
        std::ifstream file(path_, std::ios::in | std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};

// Serves fixed bytes and cannot seek, like a pipe: its length is unknown.
class UnseekableSource : public std::streambuf {
public:
    explicit UnseekableSource(std::string bytes) : bytes_(std::move(bytes)) {
        // The get area points into the member, not the moved-from parameter. Seeking fails and
        // reading ends after the last byte because the base class defaults are kept, while
        // in_avail() still reports the unread bytes.
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

private:
    std::string bytes_;
};

// Accepts `capacity` bytes and then refuses; its flush fails when asked to.
class LimitedSink : public std::streambuf {
public:
    // No put area is set, so output always arrives through overflow or xsputn, where the limit is
    // applied.
    LimitedSink(std::size_t capacity, bool flushFails) : capacity_(capacity), flushFails_(flushFails) {}
    const std::string& written() const { return written_; }

protected:
    int_type overflow(int_type ch) override {
        // An eof argument carries no character to store, so it succeeds even when the sink is
        // full.
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        if (written_.size() >= capacity_) return traits_type::eof();
        written_.push_back(traits_type::to_char_type(ch));
        return ch;
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        // Both writers stop at capacity_, so this subtraction cannot wrap. With capacity 10 and 8
        // bytes written, a request for 4 stores 2 and returns 2, which the calling stream treats
        // as a failed write.
        const auto room = static_cast<std::streamsize>(capacity_ - written_.size());
        const std::streamsize taken = std::min(count, room);
        written_.append(bytes, static_cast<std::size_t>(taken));
        return taken;
    }
    // A result of -1 makes the stream's flush set badbit, though the bytes already accepted stay
    // in written_.
    int sync() override { return flushFails_ ? -1 : 0; }

private:
    std::size_t capacity_;
    bool flushFails_;
    std::string written_;
};

}  // namespace velmora::test

// The stream reader against hostile and damaged input: a table of headers
// (shape values, name fields, truncation, trailing bytes), each row with the
// reader's documented answer, whether the type message goes to standard
// output, and the record afterwards. Every row runs through a string stream, a
// file, and a buffer that cannot seek (length unknown, like a pipe), with
// memory that allows no array above one of the reader's gathering pieces
// unless the row allows less.
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "image/Image.h"
#include "support/ArrayNewProbe.h"

namespace velmora::test {
namespace {

constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::size_t headerBytes = 29;
const std::string typeMessage = "The type of the image is different from the type of the object!\n";

// ---- stream bytes, built by hand (little-endian, independent of writeTo) ----

std::string nameField(const std::string& text) {
    std::string field = text.substr(0, 16);
    field.resize(16, '\0');
    return field;
}

std::string le32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFFu);
    return bytes;
}

std::string header(const std::string& field, std::int32_t width, std::int32_t height, std::int32_t channels,
                   std::uint8_t flag = 0) {
    return field + le32(width) + le32(height) + le32(channels) + std::string(1, static_cast<char>(flag));
}

std::string doubleHeader(std::int32_t width, std::int32_t height, std::int32_t channels, std::uint8_t flag = 0) {
    return header(nameField("double"), width, height, channels, flag);
}

std::string sampleBytes(const std::vector<double>& values) {
    std::string bytes(values.size() * sizeof(double), '\0');
    if (!values.empty()) std::memcpy(&bytes[0], values.data(), bytes.size());
    return bytes;
}

// A well-formed 2 x 1 x 1 body, the part after the name field.
std::string twoByOneBody() { return le32(2) + le32(1) + le32(1) + std::string(1, '\0') + sampleBytes({1.0, 2.0}); }

// ---- expected answers ----

enum class After {
    Unchanged,  // the record keeps shape, flag, tag, buffer and values
    Emptied,    // no shape, no buffer; flag and tag kept
    Read,       // the stream's shape, flag and samples
};

struct Expected {
    bool answer;
    bool message;
    After after;
    std::int32_t width, height, channels;
    std::optional<std::size_t> consumed;  // bytes taken from the stream, where checked
    std::size_t refusals;                 // arrays the memory limit refused
};

Expected refused() { return {false, false, After::Unchanged, 0, 0, 0, std::nullopt, 0}; }
Expected refusedWithMessage() { return {false, true, After::Unchanged, 0, 0, 0, std::size_t{16}, 0}; }
Expected accepted(std::int32_t w, std::int32_t h, std::int32_t c, std::size_t consumed) {
    return {true, false, After::Read, w, h, c, consumed, 0};
}
// One array was more than memory allowed: a gathering piece, before the record
// gave up anything, or the record's new buffer, after it had.
Expected outOfMemoryBeforeReshaping() { return {false, false, After::Unchanged, 0, 0, 0, std::nullopt, 1}; }
Expected outOfMemoryWhileReshaping() { return {false, false, After::Emptied, 0, 0, 0, std::nullopt, 1}; }

const std::size_t pieceBytes = stream_detail::gatherPieceBytes;

struct Row {
    std::string what;
    std::string bytes;
    Expected seekable;    // string stream and file
    Expected unseekable;  // a buffer that cannot tell its length
    std::size_t memoryLimit = pieceBytes;  // the largest array memory allows
};

enum class Source { StringStream, File, Unseekable };

const char* sourceName(Source source) {
    switch (source) {
        case Source::StringStream: return "string stream";
        case Source::File: return "file";
        case Source::Unseekable: return "unseekable buffer";
    }
    return "?";
}

// The record every row reads into: a shape no row announces, flag and tag set.
Image<double> startingRecord() {
    Image<double> record = makeRecord(3, 1, 1, {1.5, -2.25, 3.0});
    record.auxFlag = 7;
    record.auxTag = 5;
    return record;
}

// The samples of a stream read in full: the bytes after the header.
std::vector<double> deliveredSamples(const std::string& bytes, std::int64_t elementCount) {
    std::string payload = bytes.size() > headerBytes ? bytes.substr(headerBytes) : std::string();
    payload.resize(static_cast<std::size_t>(elementCount) * sizeof(double), '\0');
    std::vector<double> values(static_cast<std::size_t>(elementCount));
    if (!values.empty()) std::memcpy(values.data(), payload.data(), payload.size());
    return values;
}

struct Outcome {
    bool answer;
    std::string printed;
    std::optional<std::size_t> consumed;
    std::size_t allocations;
    std::size_t refusals;
};

// Bytes taken from `in`, or nullopt when the stream cannot tell.
std::optional<std::size_t> consumedFrom(std::istream& in, Source source, std::size_t total) {
    if (source == Source::Unseekable) {
        return total - static_cast<std::size_t>(in.rdbuf()->in_avail());
    }
    in.clear();
    const std::streampos position = in.tellg();
    if (position == std::streampos(-1)) return std::nullopt;
    return static_cast<std::size_t>(static_cast<std::streamoff>(position));
}

Outcome readFromCapturing(std::istream& in, Source source, std::size_t total, std::size_t memoryLimit,
                          Image<double>& record) {
    std::ostringstream printed;
    std::streambuf* const standardOutput = std::cout.rdbuf(printed.rdbuf());
    Outcome outcome{};
    {
        const ArrayNewWatch watch(ArrayNewWatch::Limits::allowingAtMost(memoryLimit));
        outcome.answer = record.readFrom(in);
        outcome.allocations = watch.granted();
        outcome.refusals = watch.refusals();
    }
    std::cout.rdbuf(standardOutput);
    outcome.printed = printed.str();
    outcome.consumed = consumedFrom(in, source, total);
    return outcome;
}

Outcome readThrough(Source source, const std::string& bytes, std::size_t memoryLimit, Image<double>& record) {
    if (source == Source::StringStream) {
        std::istringstream in(bytes, std::ios::in | std::ios::binary);
        return readFromCapturing(in, source, bytes.size(), memoryLimit, record);
    }
    if (source == Source::File) {
        TempFile file;
        file.write(bytes);
        std::ifstream in(file.path(), std::ios::in | std::ios::binary);
        return readFromCapturing(in, source, bytes.size(), memoryLimit, record);
    }
    UnseekableSource buffer(bytes);
    std::istream in(&buffer);
    return readFromCapturing(in, source, bytes.size(), memoryLimit, record);
}

void checkRow(const Row& row, Source source, const Expected& expected) {
    SCOPED_TRACE(row.what + " via " + sourceName(source));
    Image<double> record = startingRecord();
    const RecordSnapshot before = snapshotOf(record);
    const Outcome outcome = readThrough(source, row.bytes, row.memoryLimit, record);

    EXPECT_EQ(outcome.answer, expected.answer);
    EXPECT_EQ(outcome.printed, expected.message ? typeMessage : std::string());
    if (expected.consumed && outcome.consumed) {
        EXPECT_EQ(*outcome.consumed, *expected.consumed);
    }
    EXPECT_EQ(outcome.refusals, expected.refusals) << "arrays asked for beyond the memory allowed";
    EXPECT_EQ(record.auxTag, 5) << "the reader never touches auxTag";
    if (expected.after == After::Unchanged) {
        EXPECT_TRUE(isUnchanged(record, before));
        if (source != Source::Unseekable) {
            EXPECT_EQ(outcome.allocations, 0u) << "refused before acquiring a buffer";
        }
        return;
    }
    if (expected.after == After::Emptied) {
        Image<double> released = startingRecord();
        released.releaseAll();
        EXPECT_TRUE(isUnchanged(record, snapshotOf(released))) << "compared with the record released";
        return;
    }
    EXPECT_EQ(record.width, expected.width);
    EXPECT_EQ(record.height, expected.height);
    EXPECT_EQ(record.channels, expected.channels);
    EXPECT_TRUE(shapeMatchesBuffer(record));
    EXPECT_EQ(record.auxFlag, static_cast<std::uint8_t>(row.bytes[28]));
    const std::int64_t elements = std::int64_t{expected.width} * expected.height * expected.channels;
    if (elements == 0) {
        EXPECT_EQ(record.samples, nullptr);
    }
    EXPECT_TRUE(bitsEqual(deliveredSamples(row.bytes, elements), samplesOf(record)));
}

void runTable(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        checkRow(row, Source::StringStream, row.seekable);
        checkRow(row, Source::File, row.seekable);
        checkRow(row, Source::Unseekable, row.unseekable);
    }
}

// Same answer from every source.
Row sameEverywhere(std::string what, std::string bytes, Expected expected, std::size_t memoryLimit = pieceBytes) {
    return {std::move(what), std::move(bytes), expected, expected, memoryLimit};
}

TEST(StreamBadInput, ShapeValues) {
    const std::string one = sampleBytes({0.75});
    runTable({
        sameEverywhere("0 x 0 x 0, header only", doubleHeader(0, 0, 0), accepted(0, 0, 0, 29)),
        sameEverywhere("no columns", doubleHeader(0, 4, 2, 1), accepted(0, 4, 2, 29)),
        sameEverywhere("no rows", doubleHeader(4, 0, 2), accepted(4, 0, 2, 29)),
        sameEverywhere("no channels", doubleHeader(4, 2, 0), accepted(4, 2, 0, 29)),
        sameEverywhere("INT32_MAX columns, no rows", doubleHeader(int32Max, 0, 1), accepted(int32Max, 0, 1, 29)),
        sameEverywhere("1 x 1 x 1", doubleHeader(1, 1, 1) + one, accepted(1, 1, 1, 37)),
        sameEverywhere("1 x 1 x 1, flag 0xFF", doubleHeader(1, 1, 1, 0xFF) + one, accepted(1, 1, 1, 37)),
        sameEverywhere("the record's own shape", doubleHeader(3, 1, 1, 2) + sampleBytes({9.0, -0.0, 1e300}),
                       accepted(3, 1, 1, 53)),
        sameEverywhere("1 x 1 x 1, sample missing", doubleHeader(1, 1, 1), refused()),
        sameEverywhere("width -1", doubleHeader(-1, 1, 1) + one, refused()),
        sameEverywhere("height -1", doubleHeader(1, -1, 1) + one, refused()),
        sameEverywhere("channels -1", doubleHeader(1, 1, -1) + one, refused()),
        sameEverywhere("-1 x -1 x 1, positive product", doubleHeader(-1, -1, 1) + one, refused()),
        sameEverywhere("-1 x -1 x -1", doubleHeader(-1, -1, -1) + one, refused()),
        sameEverywhere("INT32_MIN columns", doubleHeader(int32Min, 1, 1) + one, refused()),
        sameEverywhere("negative with a zero dimension", doubleHeader(-1, 0, 1), refused()),
        sameEverywhere("INT32_MIN x 0 x 0", doubleHeader(int32Min, 0, 0), refused()),
        // 16 GiB announced, one sample there: where the length is unknown the
        // reader must not ask for what the header announces.
        sameEverywhere("INT32_MAX columns, one sample", doubleHeader(int32Max, 1, 1) + one, refused()),
        sameEverywhere("INT32_MAX channels, one sample", doubleHeader(1, 1, int32Max) + one, refused()),
        sameEverywhere("46340 x 46340, the largest square", doubleHeader(46340, 46340, 1) + one, refused()),
        sameEverywhere("46341 x 46341, past 2^31-1", doubleHeader(46341, 46341, 1) + one, refused()),
        sameEverywhere("65536 x 32768 = 2^31", doubleHeader(65536, 32768, 1) + one, refused()),
        sameEverywhere("65536 x 65536, wraps to 0 in 32 bits", doubleHeader(65536, 65536, 1) + one, refused()),
        sameEverywhere("2 x 2 x 2^30, elements wrap to 0", doubleHeader(2, 2, 1 << 30) + one, refused()),
        sameEverywhere("3 x 3 x (INT32_MAX/9 + 1)", doubleHeader(3, 3, int32Max / 9 + 1) + one, refused()),
        sameEverywhere("INT32_MAX x INT32_MAX x 0", doubleHeader(int32Max, int32Max, 0), refused()),
        sameEverywhere("INT32_MAX cubed", doubleHeader(int32Max, int32Max, int32Max) + one, refused()),
    });
}

TEST(StreamBadInput, NameFields) {
    const std::string body = twoByOneBody();
    std::string junkPadding = nameField("double");
    junkPadding.replace(7, 9, "\x01junk\xFF\x7F!?");
    std::vector<Row> rows = {
        sameEverywhere("double", nameField("double") + body, accepted(2, 1, 1, 45)),
        sameEverywhere("DOUBLE", nameField("DOUBLE") + body, accepted(2, 1, 1, 45)),
        sameEverywhere("Double", nameField("Double") + body, accepted(2, 1, 1, 45)),
        sameEverywhere("dOuBlE", nameField("dOuBlE") + body, accepted(2, 1, 1, 45)),
        sameEverywhere("double, junk after the NUL", junkPadding + body, accepted(2, 1, 1, 45)),
        sameEverywhere("16 bytes without NUL", std::string("doubledoubledoub") + body, refusedWithMessage()),
        sameEverywhere("double, spaces instead of NUL", std::string("double          ") + body,
                       refusedWithMessage()),
        sameEverywhere("16 x 0xFF", std::string(16, '\xFF') + body, refusedWithMessage()),
        sameEverywhere("empty name", nameField("") + body, refusedWithMessage()),
    };
    for (const char* name : {"single", "float", "Float", "long double", "int", "unsigned char", "uint8", "uint16",
                             "UINT16", "uint32", "Uint32", "unsigned short", "unsigned int", "double ", " double",
                             "doubl", "doublee", "double\t"}) {
        rows.push_back(sameEverywhere(std::string("name \"") + name + "\"", nameField(name) + body,
                                      refusedWithMessage()));
    }
    runTable(rows);
}

TEST(StreamBadInput, TrailingBytesAreNotRead) {
    const std::string junk = "\x01\x02trailing junk\xFF";
    const std::string image = doubleHeader(2, 1, 1, 3) + sampleBytes({1.0, 2.0});
    runTable({
        sameEverywhere("2 x 1 x 1, then junk", image + junk, accepted(2, 1, 1, 45)),
        sameEverywhere("empty shape, then junk", doubleHeader(0, 3, 1) + junk, accepted(0, 3, 1, 29)),
        sameEverywhere("2 x 1 x 1, then a second image", image + doubleHeader(1, 1, 1) + sampleBytes({5.0}),
                       accepted(2, 1, 1, 45)),
    });
}

// Every proper prefix of a well-formed stream is refused with the record as
// it was: where the length is known before anything is acquired, where it is
// not once the samples being gathered run out.
TEST(StreamBadInput, TruncationAtEveryOffset) {
    const std::vector<double> values = sampleValues(12, 11);
    const std::string full = doubleHeader(2, 2, 3, 1) + sampleBytes(values);
    ASSERT_EQ(full.size(), headerBytes + 96);
    std::vector<Row> rows;
    for (std::size_t length = 0; length < full.size(); ++length) {
        rows.push_back(sameEverywhere("first " + std::to_string(length) + " bytes", full.substr(0, length), refused()));
    }
    rows.push_back(sameEverywhere("all bytes", full, accepted(2, 2, 3, full.size())));
    runTable(rows);
}

// Memory for less than the record a complete stream announces: the answer is
// false, and the record keeps its contents unless it had already given them
// up for the buffer it could not get. Gathering asks for one piece at a time.
TEST(StreamBadInput, MemoryForLessThanTheAnnouncedRecord) {
    const std::int32_t side = 512;
    const std::size_t recordBytes = std::size_t{side} * side * sizeof(double);
    ASSERT_EQ(recordBytes, 2 * pieceBytes) << "two pieces of samples";
    const std::string twoPieces = doubleHeader(side, side, 1, 9) + sampleBytes(sampleValues(recordBytes / 8, 12));
    const std::string ownShape = doubleHeader(3, 1, 1, 2) + sampleBytes({9.0, -0.0, 1e300});
    runTable({
        {"memory for a piece, not for the record", twoPieces, outOfMemoryWhileReshaping(),
         outOfMemoryWhileReshaping(), pieceBytes},
        {"memory for less than a piece", twoPieces, outOfMemoryWhileReshaping(), outOfMemoryBeforeReshaping(), 1000},
        sameEverywhere("memory for the record", twoPieces, accepted(side, side, 1, twoPieces.size()), recordBytes),
        sameEverywhere("the record's own shape needs no memory", ownShape, accepted(3, 1, 1, 53), 0),
    });
}

// A record that already has the stream's shape keeps its buffer; a stream of
// unknown length that ends early leaves the old values in the undelivered tail.
TEST(StreamBadInput, ShortStreamIntoRecordOfSameShape) {
    Image<double> record = makeRecord(2, 1, 1, {-7.0, -8.0});
    const double* buffer = record.samples;
    const std::string bytes = doubleHeader(2, 1, 1, 4) + sampleBytes({1.0, 2.0}).substr(0, 8);
    UnseekableSource source(bytes);
    std::istream in(&source);
    const ArrayNewWatch watch;
    EXPECT_FALSE(record.readFrom(in));
    EXPECT_EQ(watch.allocations(), 0u);
    EXPECT_EQ(record.samples, buffer);
    EXPECT_EQ(record.auxFlag, 4);
    EXPECT_TRUE(bitsEqual(std::vector<double>{1.0, -8.0}, samplesOf(record)));
}

}  // namespace
}  // namespace velmora::test

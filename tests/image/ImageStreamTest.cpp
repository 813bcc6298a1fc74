// The stream format: byte layout, round trips, the reader's refusals and the
// writer's failure answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "image/Image.h"
#include "support/ArrayNewProbe.h"

namespace velmora::test {
namespace {

// Pins down the binary image format from both sides. Expected streams are built byte by byte with
// small helpers: a 16-byte name, three 4-byte dimensions and a flag byte, 29 bytes in all,
// followed by the samples. Writer tests compare output with those bytes and limit how much the
// sink takes; reader tests feed valid, altered and shortened streams through files, strings and
// unseekable sources. Most reads go through one helper that records the answer, the array
// allocations and the printed text together, since a refusal is judged by all three.
const std::string typeMessage = "The type of the image is different from the type of the object!\n";

// The stream's bytes spelled out independently of the host's byte order.
std::string nameField(const std::string& name) {
    // Pads with zero bytes up to 16. A name of exactly 16 characters fills the field and leaves no
    // terminator.
    std::string field = name;
    field.resize(16, '\0');
    return field;
}

std::string littleEndian(std::uint64_t value, int bytes) {
    std::string out;
    // Emits the lowest byte first by shifting the value, not by copying memory: 0x0102 in two
    // bytes gives 02 01 on any host.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// Takes signed dimensions so that tests can write invalid ones: -1 becomes four FF bytes.
std::string header(const std::string& name, std::int32_t width, std::int32_t height, std::int32_t channels,
                   std::uint8_t flag) {
    return nameField(name) + littleEndian(static_cast<std::uint32_t>(width), 4) +
           littleEndian(static_cast<std::uint32_t>(height), 4) + littleEndian(static_cast<std::uint32_t>(channels), 4) +
           littleEndian(flag, 1);
}

// Goes through the bit pattern of each value, so NaN payloads and the sign of zero reach the
// expected bytes unaltered.
std::string sampleBytes(const std::vector<double>& values) {
    std::string out;
    for (double value : values) out += littleEndian(bitsOf(value), 8);
    return out;
}

// What one read did, gathered so that a test can check the answer and the side effects together.
struct ReadOutcome {
    bool answer;
    std::size_t allocations;
    std::string printed;
};

// Runs one read with standard output captured and array allocations counted. Captures cannot be
// nested, so a caller must not have one open.
template <typename Record>
ReadOutcome readWatched(Record& record, std::istream& in) {
    ::testing::internal::CaptureStdout();
    const ArrayNewWatch watch;
    const bool answer = record.readFrom(in);
    // Taken right after the read, before fetching the captured text can add anything to the count.
    const std::size_t count = watch.allocations();
    return {answer, count, ::testing::internal::GetCapturedStdout()};
}

std::istringstream inputOf(const std::string& bytes) {
    return std::istringstream(bytes, std::ios::in | std::ios::binary);
}

TEST(ImageStream, TwoByOneRecordWritesTheFortyFiveByteExample) {
    // The explicit length is needed: without it the string would end at the first zero byte, right
    // after the name. After the name come width 2, height 1, channels 1 and flag 0, then 1.0 and
    // 2.0 as little-endian 3FF0000000000000 and 4000000000000000.
    const std::string expected(
        "\x64\x6F\x75\x62\x6C\x65\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x02\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\xF0\x3F\x00\x00\x00\x00\x00\x00\x00\x40",
        45);
    const auto record = makeRecord(2, 1, 1, {1.0, 2.0});
    std::ostringstream out(std::ios::out | std::ios::binary);
    EXPECT_TRUE(record.writeTo(out));
    EXPECT_EQ(out.str(), expected);

    const TempFile file;
    EXPECT_TRUE(record.writeFile(file.path()));
    EXPECT_EQ(file.read(), expected);
}

TEST(ImageStream, FileRoundTripKeepsEveryBitPattern) {
    // Covers quiet and signalling NaNs, one with sign and payload, both infinities, both zeros,
    // the smallest subnormal and the largest finite values. Arithmetic on a sample could turn the
    // signalling NaN into a quiet one, and == could not check the NaNs at all, so the comparison
    // is by bits.
    const std::vector<double> values = {fromBits(0x7FF8000000000000),
                                        fromBits(0x7FF0000000000001),
                                        fromBits(0xFFF8000000000123),
                                        fromBits(0x7FF0000000000000),
                                        fromBits(0xFFF0000000000000),
                                        fromBits(0x8000000000000000),
                                        0.0,
                                        fromBits(0x0000000000000001),
                                        fromBits(0x7FEFFFFFFFFFFFFF),
                                        fromBits(0xFFEFFFFFFFFFFFFF),
                                        1.0,
                                        -2.5};
    auto record = makeRecord(3, 2, 2, values);
    record.auxFlag = 0xA7;
    record.auxTag = 5;
    const TempFile file;
    ASSERT_TRUE(record.writeFile(file.path()));
    EXPECT_EQ(file.read(), header("double", 3, 2, 2, 0xA7) + sampleBytes(values));

    Image<double> copy;
    // The tag is not part of the stream: the 5 in the written record appears nowhere in the bytes,
    // and the reader must leave this 99 alone. The flag, in contrast, is stored and read back.
    copy.auxTag = 99;
    ASSERT_TRUE(copy.readFile(file.path()));
    EXPECT_EQ(copy.width, 3);
    EXPECT_EQ(copy.height, 2);
    EXPECT_EQ(copy.channels, 2);
    EXPECT_EQ(copy.pixelCount, 6);
    EXPECT_EQ(copy.elementCount, 12);
    EXPECT_EQ(copy.auxFlag, 0xA7);
    EXPECT_EQ(copy.auxTag, 99);
    EXPECT_TRUE(bitsEqual(values, samplesOf(copy)));
}

TEST(ImageStream, ZeroDimensionRecordWritesTheHeaderOnlyAndReadsBack) {
    // One zero dimension is enough to leave no samples, but the other two are still stored and
    // must come back as they were.
    const std::int32_t shapes[][3] = {{0, 3, 2}, {3, 0, 2}, {3, 2, 0}, {0, 0, 0}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(::testing::Message() << shape[0] << "x" << shape[1] << "x" << shape[2]);
        Image<double> record;
        record.setShape(shape[0], shape[1], shape[2]);
        const auto bytes = streamBytes(record);
        EXPECT_EQ(bytes, header("double", shape[0], shape[1], shape[2], 0));

        // Starts with a buffer, so the read has to drop it and not merely leave a null pointer
        // alone.
        auto target = makeRecord(2, 1, 1, {1, 2});
        auto in = inputOf(bytes);
        EXPECT_TRUE(target.readFrom(in));
        EXPECT_EQ(target.width, shape[0]);
        EXPECT_EQ(target.height, shape[1]);
        EXPECT_EQ(target.channels, shape[2]);
        EXPECT_EQ(target.elementCount, 0);
        EXPECT_EQ(target.samples, nullptr);
    }
}

// The buffer may be reused only when all three dimensions match. A 2 x 3 x 2 record holds 12
// elements just like the 3 x 2 x 2 stream, yet it must still get a new buffer.
TEST(ImageStream, ReaderReshapesOnlyWhenTheShapeDiffers) {
    const auto values = sampleValues(12, 7);
    const std::string bytes = header("double", 3, 2, 2, 1) + sampleBytes(values);
    struct Case {
        const char* name;
        std::int32_t width, height, channels;  // width < 0: a new record
        std::size_t allocations;
    };
    const Case cases[] = {
        {"new record", -1, 0, 0, 1},
        {"same shape keeps its buffer", 3, 2, 2, 0},
        {"same count, other shape", 2, 3, 2, 1},
        {"other shape", 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image<double> record;
        if (c.width >= 0) {
            const auto count = static_cast<std::size_t>(c.width) * c.height * c.channels;
            record = makeRecord(c.width, c.height, c.channels, sampleValues(count, 8));
        }
        const double* buffer = record.samples;
        auto in = inputOf(bytes);
        const auto outcome = readWatched(record, in);
        EXPECT_TRUE(outcome.answer);
        EXPECT_EQ(outcome.allocations, c.allocations);
        EXPECT_EQ(outcome.printed, "");
        if (c.allocations == 0) {
            EXPECT_EQ(record.samples, buffer);
        }
        EXPECT_EQ(record.width, 3);
        EXPECT_EQ(record.height, 2);
        EXPECT_EQ(record.channels, 2);
        EXPECT_EQ(record.elementCount, 12);
        EXPECT_EQ(record.auxFlag, 1);
        EXPECT_TRUE(bitsEqual(values, samplesOf(record)));
    }
}

TEST(ImageStream, NameFieldIsComparedIgnoringCaseAndRefusedWithTheTypeMessage) {
    struct Case {
        // A std::string, because one case has a zero byte inside its name.
        std::string name;
        bool accepted;
    };
    // The comparison ends at the first zero byte, so junk behind it is ignored. Otherwise the
    // whole name must match: a shortened name, a trailing space or a full 16-byte field that
    // merely begins with the right word is refused.
    const Case cases[] = {
        {"double", true},
        {"DOUBLE", true},
        {"dOuBlE", true},
        {std::string("double\0junk", 11), true},
        {"doubledoubledoub", false},
        {"doubl", false},
        {"double ", false},
        {"", false},
        {"single", false},
        {"float", false},
        {"uint16", false},
        {"UINT32", false},
        {"unsigned short", false},
    };
    const auto values = std::vector<double>{1.5, -2.5};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = makeRecord(1, 1, 1, {9.0});
        record.auxFlag = 4;
        const auto before = snapshotOf(record);
        // Builds a header with an empty name and cuts off its 16 bytes, so the case's own name
        // field can go in front of the remaining fields.
        auto in = inputOf(nameField(c.name) + header("", 2, 1, 1, 1).substr(16) + sampleBytes(values));
        const auto outcome = readWatched(record, in);
        EXPECT_EQ(outcome.answer, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(outcome.printed, "");
            EXPECT_EQ(record.width, 2);
            EXPECT_TRUE(bitsEqual(values, samplesOf(record)));
        } else {
            EXPECT_EQ(outcome.printed, typeMessage);
            EXPECT_EQ(outcome.allocations, 0u);
            EXPECT_TRUE(isUnchanged(record, before));
            // Only the name was consumed. tellg answers -1 on a failed stream, so this also shows
            // that a refused name leaves the stream usable.
            EXPECT_EQ(in.tellg(), std::streampos(16));
        }
    }
}

// Tries one name on a record of type T, with a 1 x 1 x 1 stream whose single sample is complete,
// so only the name can decide the answer.
template <typename T>
bool readsName(const std::string& name) {
    Image<T> record;
    auto in = inputOf(header(name, 1, 1, 1, 0) + std::string(sizeof(T), '\x01'));
    return readWatched(record, in).answer;
}

TEST(ImageStream, UnsignedRecordsAcceptTheirShortNames) {
    EXPECT_TRUE(readsName<std::uint16_t>("uint16"));
    EXPECT_TRUE(readsName<std::uint16_t>("UInt16"));
    EXPECT_TRUE(readsName<std::uint16_t>("unsigned short"));
    EXPECT_FALSE(readsName<std::uint16_t>("uint32"));
    EXPECT_TRUE(readsName<std::uint32_t>("uint32"));
    EXPECT_TRUE(readsName<std::uint32_t>("Unsigned Int"));
    EXPECT_FALSE(readsName<std::uint32_t>("uint16"));
}

TEST(ImageStream, ReaderRefusesHeadersItCannotHonourWithoutAcquiringAnything) {
    struct Case {
        const char* name;
        std::int32_t width, height, channels;
        bool lengthKnownOnly;  // refused before reading the samples only where the length is known
    };
    // 46341 * 46341 = 2147488281 and 65536 * 32768 = 2147483648 both pass the 32-bit limit, the
    // second by exactly one. In the 1 x 46341 x 46341 case the pixel count still fits and only the
    // element count does not. Each stream carries 4 samples, or 32 bytes, so 5 x 1 x 1 asks for 8
    // bytes too many.
    const Case cases[] = {
        {"negative width", -1, 1, 1, false},
        {"negative height", 1, -2, 1, false},
        {"negative channels", 1, 1, -1, false},
        {"pixels beyond 2^31 - 1", 46341, 46341, 1, false},
        {"2^31 elements", 65536, 32768, 1, false},
        {"elements beyond 2^31 - 1", 1, 46341, 46341, false},
        {"far more samples than present", 1000, 1000, 1, true},
        {"one sample more than present", 5, 1, 1, true},
    };
    const TempFile file;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = header("double", c.width, c.height, c.channels, 1) + sampleBytes(sampleValues(4, 1));
        file.write(bytes);
        // The three streams are made anew for each case because a read moves their position.
        std::ifstream fileIn(file.path(), std::ios::in | std::ios::binary);
        auto stringIn = inputOf(bytes);
        UnseekableSource source(bytes);
        std::istream unseekableIn(&source);
        struct Via {
            const char* name;
            std::istream* in;
            bool lengthKnown;
        };
        for (const Via& via :
             {Via{"file", &fileIn, true}, Via{"string", &stringIn, true}, Via{"unseekable", &unseekableIn, false}}) {
            // Without a known length the reader can find missing samples only by reading them, so
            // it may acquire a buffer first and the checks below would not apply.
            if (c.lengthKnownOnly && !via.lengthKnown) continue;
            SCOPED_TRACE(via.name);
            auto record = makeRecord(2, 1, 1, {1.5, -2.5});
            const auto before = snapshotOf(record);
            const auto outcome = readWatched(record, *via.in);
            EXPECT_FALSE(outcome.answer);
            EXPECT_EQ(outcome.allocations, 0u);
            // The type message belongs to a wrong name; bad dimensions are refused silently.
            EXPECT_EQ(outcome.printed, "");
            EXPECT_TRUE(isUnchanged(record, before));
        }
    }
}

// Cuts a valid stream at every byte offset. Through a file every prefix is
// refused before anything is acquired; through an unseekable stream a cut in
// the samples is found only while reading them. Either way the answer is
// false and the record's shape matches its buffer.
TEST(ImageStream, TruncationAtEveryOffsetIsRefused) {
    const std::string full = streamBytes(makeRecord(2, 2, 2, sampleValues(8, 5)));
    // 29 header bytes and 8 samples of 8 bytes make 93, so the loop below cuts inside every field
    // and every sample.
    ASSERT_EQ(full.size(), 29u + 8u * 8u);
    struct Target {
        const char* name;
        std::int32_t width, height, channels;  // width < 0: a new record
    };
    const Target targets[] = {{"new record", -1, 0, 0}, {"same shape", 2, 2, 2}, {"other shape", 3, 1, 1}};
    // Builds a fresh record for each read, since an earlier read may have reshaped or filled it.
    auto build = [](const Target& t) {
        Image<double> record;
        if (t.width >= 0) {
            const auto count = static_cast<std::size_t>(t.width) * t.height * t.channels;
            record = makeRecord(t.width, t.height, t.channels, sampleValues(count, 6));
        }
        return record;
    };
    const TempFile file;
    // Includes the full length, where the answer must turn true; a reader that refused everything
    // would fail there.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        const bool complete = length == full.size();
        const std::string prefix = full.substr(0, length);
        file.write(prefix);
        for (const auto& target : targets) {
            SCOPED_TRACE(::testing::Message() << "prefix of " << length << " bytes into " << target.name);
            {
                auto record = build(target);
                std::ifstream in(file.path(), std::ios::in | std::ios::binary);
                const auto outcome = readWatched(record, in);
                EXPECT_EQ(outcome.answer, complete);
                if (!complete) {
                    EXPECT_EQ(outcome.allocations, 0u);
                }
                // Holds for cuts inside the name as well: a short name counts as a failed read,
                // not as a wrong type.
                EXPECT_EQ(outcome.printed, "");
                EXPECT_TRUE(shapeMatchesBuffer(record));
            }
            {
                auto record = build(target);
                UnseekableSource source(prefix);
                std::istream in(&source);
                const auto outcome = readWatched(record, in);
                EXPECT_EQ(outcome.answer, complete);
                // From 29 bytes on the header is complete and valid, so the reader may already
                // have acquired a buffer when the samples run out. Only the match between shape
                // and buffer is required then, not the old contents.
                if (length < 29) {
                    EXPECT_EQ(outcome.allocations, 0u);
                }
                EXPECT_EQ(outcome.printed, "");
                EXPECT_TRUE(shapeMatchesBuffer(record));
            }
        }
        Image<double> viaPath;
        EXPECT_EQ(viaPath.readFile(file.path()), complete) << "readFile of a " << length << "-byte prefix";
    }
}

// The first read must stop exactly at its record's end, 29 + 6 * 8 = 77 bytes in. It must also
// accept the 53 bytes that follow, so a length check may ask for enough bytes but not for an exact
// count.
TEST(ImageStream, RecordsWrittenBackToBackReadBackInOrder) {
    const auto first = makeRecord(2, 1, 3, sampleValues(6, 11));
    const auto second = makeRecord(1, 3, 1, sampleValues(3, 12));
    const TempFile file;
    file.write(streamBytes(first) + streamBytes(second));
    std::ifstream in(file.path(), std::ios::in | std::ios::binary);
    Image<double> a, b;
    ASSERT_TRUE(a.readFrom(in));
    ASSERT_TRUE(b.readFrom(in));
    EXPECT_TRUE(bitsEqual(samplesOf(first), samplesOf(a)));
    EXPECT_TRUE(bitsEqual(samplesOf(second), samplesOf(b)));
    EXPECT_EQ(b.height, 3);
}

TEST(ImageStream, WriterAnswersFalseWhenTheStreamFails) {
    struct Case {
        std::size_t capacity;
        bool flushFails;
        bool answer;
    };
    // The capacities sit at the edges of the 45-byte stream: around the end of the name at 16 and
    // of the header at 29, after the first sample at 37, and one byte short at 44. With room for
    // everything but a failing flush the answer is still false, so the writer has to flush and
    // check the result.
    const Case cases[] = {
        {0, false, false},  {1, false, false},  {15, false, false}, {16, false, false}, {28, false, false},
        {29, false, false}, {37, false, false}, {44, false, false}, {45, true, false},  {45, false, true},
    };
    const auto record = makeRecord(2, 1, 1, {1.0, 2.0});
    const std::string expected = streamBytes(record);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << (c.flushFails ? ", failing flush" : ""));
        LimitedSink sink(c.capacity, c.flushFails);
        std::ostream out(&sink);
        EXPECT_EQ(record.writeTo(out), c.answer);
        // Whatever fitted must be a prefix of the correct stream, even when the write failed.
        EXPECT_EQ(sink.written(), expected.substr(0, c.capacity));
    }
}

TEST(ImageStream, WriteFileAnswersFalseOnAFullDevice) {
    // The device can be opened but refuses written data. A stream this small can sit in the file
    // buffer, so the error may surface only on flush or close.
    if (!std::ofstream("/dev/full").is_open()) GTEST_SKIP() << "no /dev/full on this system";
    const auto record = makeRecord(2, 1, 1, {1.0, 2.0});
    EXPECT_FALSE(record.writeFile("/dev/full"));
}

TEST(ImageStream, FilesThatCannotBeOpenedAnswerFalseSilently) {
    // Opening a file does not create directories, so this path fails for writing and reading
    // alike.
    const std::string missing = ::testing::TempDir() + "velmora-no-such-directory/image.bin";
    const auto record = makeRecord(2, 1, 1, {1.0, 2.0});
    EXPECT_FALSE(record.writeFile(missing.c_str()));

    auto target = makeRecord(2, 1, 1, {1.0, 2.0});
    target.auxTag = 7;
    const auto before = snapshotOf(target);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(target.readFile(missing.c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(isUnchanged(target, before));
}

// The old file is 955 bytes longer than the new stream. The reader tolerates trailing bytes, so
// reading the record back would not reveal a leftover tail; the whole file is compared instead.
TEST(ImageStream, WriteFileReplacesALongerFile) {
    const TempFile file;
    file.write(std::string(1000, 'x'));
    const auto record = makeRecord(2, 1, 1, {1.0, 2.0});
    ASSERT_TRUE(record.writeFile(file.path()));
    EXPECT_EQ(file.read(), streamBytes(record));
}

}  // namespace
}  // namespace velmora::test

// The record's own operations: construction, shaping, release, clearing,
// copying and the virtual dispatch between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "ImageTestSupport.h"
#include "image/Image.h"
#include "support/ArrayNewProbe.h"

namespace velmora::test {
namespace {

// Drives Image<double> through its public fields and operations and compares shape, counts, flag,
// tag and samples with worked-out values. A typical test builds a record, marks auxFlag and
// auxTag, and only then creates an ArrayNewWatch, so that the allocation count covers the
// operation and not the setup. Failure tests either snapshot the record, to show that a refused
// shape changes nothing, or make the watch refuse an allocation, to pin the state left once the
// old buffer is gone. The last tests use a counting subclass to see which virtual operations reach
// which others.
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();

TEST(ImageRecord, NewRecordIsEmptyWithZeroTagEvenOverDirtyMemory) {
    // Raw storage is filled with 0xA5 before construction, so a field the constructor forgot would
    // show that pattern instead of happening to be zero.
    alignas(Image<double>) unsigned char storage[sizeof(Image<double>)];
    std::memset(storage, 0xA5, sizeof storage);
    // There are no parentheses after the type on purpose: value-initialisation could zero the
    // memory first and hide a member the constructor leaves unset.
    auto* record = new (storage) Image<double>;
    EXPECT_EQ(record->samples, nullptr);
    EXPECT_EQ(record->width, 0);
    EXPECT_EQ(record->height, 0);
    EXPECT_EQ(record->channels, 0);
    EXPECT_EQ(record->pixelCount, 0);
    EXPECT_EQ(record->elementCount, 0);
    EXPECT_EQ(record->auxFlag, 0);
    EXPECT_EQ(record->auxTag, 0);
    // Placement new has no matching delete, so the destructor is called by hand; the bytes
    // themselves belong to the stack.
    record->~Image();
}

// Both queries answer true for double and false for the other element types
// the record is built for; they part where another type has double's format
// (long double is a plain double with MSVC).
TEST(ImageRecord, ElementTypeQueriesAnswerTrueForDoubleOnly) {
    struct Case {
        const char* type;
        bool elements, precision, wantElements, wantPrecision;
    };
    // Computed at run time so that the long double row holds on either kind of platform: with a
    // 16-byte long double the sizes differ (16 against 8) and the expected precision answer is
    // false. The element query is expected to be false in both cases.
    const bool longDoubleIsDouble = std::numeric_limits<long double>::is_iec559 &&
                                    sizeof(long double) == sizeof(double);
    const Case cases[] = {
        {"double", Image<double>().hasDoubleElements(), Image<double>().hasDoublePrecision(), true, true},
        {"float", Image<float>().hasDoubleElements(), Image<float>().hasDoublePrecision(), false, false},
        {"long double", Image<long double>().hasDoubleElements(), Image<long double>().hasDoublePrecision(),
         false, longDoubleIsDouble},
        {"int32", Image<std::int32_t>().hasDoubleElements(), Image<std::int32_t>().hasDoublePrecision(), false,
         false},
        {"uint8", Image<std::uint8_t>().hasDoubleElements(), Image<std::uint8_t>().hasDoublePrecision(), false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.elements, c.wantElements);
        EXPECT_EQ(c.precision, c.wantPrecision);
    }
}

TEST(ImageRecord, SetShapeGivesCountsAndZeroedBuffer) {
    struct Case {
        std::int32_t width, height, channels, pixelCount, elementCount;
    };
    // Pixels are width x height and elements are pixels x channels, so 3 x 2 x 4 gives 6 and 24.
    // With no channels the pixel count survives: 3 x 2 x 0 gives 6 and 0. The last two rows sit at
    // the edges: a zero width makes both counts 0 although height x channels alone would overflow
    // 32 bits, and int32Max x 1 is the largest pixel count that fits.
    const Case cases[] = {
        {3, 2, 1, 6, 6},
        {3, 2, 4, 6, 24},
        {1, 1, 1, 1, 1},
        {0, 2, 3, 0, 0},
        {3, 0, 2, 0, 0},
        {3, 2, 0, 6, 0},
        {0, 0, 0, 0, 0},
        {0, int32Max, int32Max, 0, 0},
        {int32Max, 1, 0, int32Max, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.channels);
        // Starting from four nonzero samples makes a leftover buffer, count or value visible after
        // the reshape.
        auto record = makeRecord(2, 2, 1, {1.0, 2.0, 3.0, 4.0});
        record.auxFlag = 1;
        record.auxTag = 7;
        const ArrayNewWatch watch;
        record.setShape(c.width, c.height, c.channels);
        EXPECT_EQ(record.width, c.width);
        EXPECT_EQ(record.height, c.height);
        EXPECT_EQ(record.channels, c.channels);
        EXPECT_EQ(record.pixelCount, c.pixelCount);
        EXPECT_EQ(record.elementCount, c.elementCount);
        EXPECT_EQ(record.auxFlag, 1);
        EXPECT_EQ(record.auxTag, 7);
        if (c.elementCount > 0) {
            // Exactly one array is acquired for a shape with elements, and none in the other
            // branch, where the old buffer must still have been dropped.
            EXPECT_EQ(watch.allocations(), 1u);
            EXPECT_TRUE(
                bitsEqual(std::vector<double>(static_cast<std::size_t>(c.elementCount), 0.0), samplesOf(record)));
        } else {
            EXPECT_EQ(watch.allocations(), 0u);
            EXPECT_EQ(record.samples, nullptr);
        }
    }
}

// setShape never takes the shortcut of keeping a buffer that already fits. Callers can rely on
// zeros afterwards, unlike copyContent and readFrom, which keep a buffer of the right size and
// overwrite it.
TEST(ImageRecord, SetShapeToTheSameShapeStillGivesAFreshZeroedBuffer) {
    auto record = makeRecord(3, 2, 1, {1, 2, 3, 4, 5, 6});
    const ArrayNewWatch watch;
    record.setShape(3, 2, 1);
    EXPECT_EQ(watch.allocations(), 1u);
    EXPECT_TRUE(bitsEqual(std::vector<double>(6, 0.0), samplesOf(record)));
}

// Buffers of a frame's size are the ones advised for large pages: the advice
// must neither lose written samples nor disturb the zero fill.
TEST(ImageRecord, FrameSizedBuffersAreZeroedAndKeepWhatIsWritten) {
    Image<double> frame;
    // 1920 x 1080 x 3 is 6,220,800 elements, or 49,766,400 bytes of doubles.
    frame.setShape(1920, 1080, 3);
    const std::vector<double> zeros(static_cast<std::size_t>(frame.elementCount), 0.0);
    EXPECT_TRUE(bitsEqual(zeros, samplesOf(frame)));
    std::vector<double> pattern(zeros.size());
    // The values rise by 0.5 from -7.0 and are exact in a double, so no two elements are alike and
    // a lost or displaced stretch of the buffer cannot go unnoticed.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<double>(i) * 0.5 - 7.0;
    std::memcpy(frame.samples, pattern.data(), pattern.size() * sizeof(double));
    Image<double> copy;
    copy.copyContent(frame);
    EXPECT_TRUE(bitsEqual(pattern, samplesOf(copy)));
    // The source is compared again after the copy, since copying must only read from it.
    EXPECT_TRUE(bitsEqual(pattern, samplesOf(frame)));
}

// Shapes a record cannot hold: a negative dimension, or more than 2^31 - 1
// pixels or elements.
struct BadShape {
    std::int32_t width, height, channels;
};
// Each row defeats a simpler check. -2 x -3 has the positive product 6, so signs must be tested
// per dimension. 46341 x 46341 is 2,147,488,281, just past 2,147,483,647, and 65536 x 32768 is
// exactly 2^31. That shape with 0 channels has no elements but is still refused for its pixel
// count. In 1 x 46341 x 46341 the pixels fit and only the elements do not.
const BadShape badShapes[] = {
    {-1, 2, 1},        {2, -1, 1},        {2, 2, -1},        {int32Min, 1, 1}, {-2, -3, 1},      {46341, 46341, 1},
    {65536, 32768, 1}, {65536, 32768, 0}, {1, 46341, 46341}, {int32Max, 2, 1}, {int32Max, 1, 2},
};

TEST(ImageRecord, SetShapeRefusesShapesItCannotHoldBeforeChangingAnything) {
    // Code that catches std::bad_alloc therefore handles a refused shape and a failed allocation
    // alike; the tests name the derived type to tell the two apart.
    static_assert(std::is_base_of<std::bad_alloc, std::bad_array_new_length>::value, "caught as out-of-memory");
    for (const auto& s : badShapes) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels);
        auto record = makeRecord(2, 1, 1, {1.5, -2.5});
        record.auxFlag = 1;
        record.auxTag = 7;
        const auto before = snapshotOf(record);
        const ArrayNewWatch watch;
        EXPECT_THROW(record.setShape(s.width, s.height, s.channels), std::bad_array_new_length);
        // No array may even be requested: the shape has to be judged before the old buffer is
        // released, or the record could not stay as it was.
        EXPECT_EQ(watch.allocations(), 0u);
        EXPECT_TRUE(isUnchanged(record, before));
    }
}

TEST(ImageRecord, CopyContentRefusesSourceShapesARecordCannotHold) {
    for (const auto& s : badShapes) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels);
        Image<double> source;  // fields written directly, as nothing else can produce them
        source.width = s.width;
        source.height = s.height;
        source.channels = s.channels;
        // The product is formed in 64 bits and then cut to 32, which avoids signed overflow in the
        // test and stores the wrapped count: 46341 x 46341 becomes -2,147,479,015. copyContent
        // therefore cannot rely on the source's stored counts and has to judge the dimensions.
        source.pixelCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::int64_t{s.width} * s.height));
        source.elementCount =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(std::int64_t{source.pixelCount} * s.channels));
        auto record = makeRecord(2, 1, 1, {1.5, -2.5});
        record.auxTag = 7;
        const auto before = snapshotOf(record);
        const ArrayNewWatch watch;
        // The source has no buffer either, which for a valid shape is std::invalid_argument. The
        // row -2 x -3 x 1 carries counts of 6 and a null buffer, so expecting this type fixes the
        // order: shape first, missing buffer second.
        EXPECT_THROW(record.copyContent(source), std::bad_array_new_length);
        EXPECT_EQ(watch.allocations(), 0u);
        EXPECT_TRUE(isUnchanged(record, before));
    }
}

TEST(ImageRecord, FailedAllocationInSetShapeLeavesNewShapeWithoutBuffer) {
    auto record = makeRecord(2, 2, 1, {1, 2, 3, 4});
    record.auxFlag = 1;
    record.auxTag = 7;
    {
        // The first array request inside this block is refused. The block ends the limit before
        // the checks that follow.
        const ArrayNewWatch refusing(ArrayNewWatch::Limits::failingAt(1));
        EXPECT_THROW(record.setShape(3, 2, 1), std::bad_alloc);
    }
    // By the time memory is requested, setShape has dropped the old buffer and stored the new
    // dimensions and counts. The result is a record that announces 6 elements but holds none, so a
    // nonzero elementCount does not prove that samples is usable.
    EXPECT_EQ(record.samples, nullptr);
    EXPECT_EQ(record.width, 3);
    EXPECT_EQ(record.height, 2);
    EXPECT_EQ(record.channels, 1);
    EXPECT_EQ(record.pixelCount, 6);
    EXPECT_EQ(record.elementCount, 6);
    EXPECT_EQ(record.auxFlag, 1);
    EXPECT_EQ(record.auxTag, 7);
}

TEST(ImageRecord, RecordLeftWithoutBufferRecoversThroughCopyAndRefusesToWrite) {
    Image<double> record;
    {
        const ArrayNewWatch refusing(ArrayNewWatch::Limits::failingAt(1));
        EXPECT_THROW(record.setShape(3, 2, 1), std::bad_alloc);
    }

    std::ostringstream out(std::ios::out | std::ios::binary);
    // Writing must look at the buffer and not only at the counts, which here still say 6 elements;
    // the answer is false rather than an exception.
    EXPECT_FALSE(record.writeTo(out));
    // Nor is it copied from: there is nothing to copy.
    auto copy = makeRecord(2, 1, 1, {8, 9});
    // The missing source buffer is noticed before the target gives up anything, so its shape and
    // both samples survive.
    EXPECT_THROW(copy.copyContent(record), std::invalid_argument);
    EXPECT_EQ(copy.width, 2);
    EXPECT_TRUE(bitsEqual(std::vector<double>{8, 9}, samplesOf(copy)));

    // Six elements are chosen to equal the count left by the failed 3 x 2 x 1 reshape. A reuse
    // test that compared counts alone would take the buffer as fitting and copy into a null
    // pointer; copyContent must also see that there is no buffer.
    const auto source = makeRecord(6, 1, 1, {1, 2, 3, 4, 5, 6});
    record.copyContent(source);
    ASSERT_NE(record.samples, nullptr);
    EXPECT_EQ(record.width, 6);
    EXPECT_TRUE(bitsEqual(samplesOf(source), samplesOf(record)));
}

// As with setShape, the old contents are not restored when memory runs out. The source's tag has
// already come across as well, so the record ends up with the source's description and no samples.
TEST(ImageRecord, FailedAllocationInCopyContentLeavesNewShapeWithoutBuffer) {
    auto record = makeRecord(2, 2, 1, {1, 2, 3, 4});
    auto source = makeRecord(3, 1, 1, {5, 6, 7});
    source.auxTag = 9;
    {
        const ArrayNewWatch refusing(ArrayNewWatch::Limits::failingAt(1));
        EXPECT_THROW(record.copyContent(source), std::bad_alloc);
    }
    EXPECT_EQ(record.samples, nullptr);
    EXPECT_EQ(record.width, 3);
    EXPECT_EQ(record.height, 1);
    EXPECT_EQ(record.elementCount, 3);
    EXPECT_EQ(record.auxTag, 9);
}

// A released record differs from a new one in these two fields: a new record has zeros there,
// while release touches only the shape, the counts and the buffer.
TEST(ImageRecord, ReleaseAllEmptiesTheRecordButKeepsFlagAndTag) {
    auto record = makeRecord(3, 2, 2, sampleValues(12, 1));
    record.auxFlag = 1;
    record.auxTag = 7;
    record.releaseAll();
    EXPECT_EQ(record.samples, nullptr);
    EXPECT_EQ(record.width, 0);
    EXPECT_EQ(record.height, 0);
    EXPECT_EQ(record.channels, 0);
    EXPECT_EQ(record.pixelCount, 0);
    EXPECT_EQ(record.elementCount, 0);
    EXPECT_EQ(record.auxFlag, 1);
    EXPECT_EQ(record.auxTag, 7);
}

TEST(ImageRecord, ZeroFillClearsInPlaceAndLeavesAnEmptyRecordAlone) {
    auto record = makeRecord(3, 2, 2, sampleValues(12, 2));
    // The address is kept so the test can tell clearing in place from replacing the buffer by a
    // zeroed one.
    const double* buffer = record.samples;
    const ArrayNewWatch watch;
    record.zeroFill();
    EXPECT_EQ(record.samples, buffer);
    EXPECT_EQ(watch.allocations(), 0u);
    EXPECT_EQ(record.elementCount, 12);
    EXPECT_TRUE(bitsEqual(std::vector<double>(12, 0.0), samplesOf(record)));

    Image<double> empty;
    // The nonzero tag shows that zeroFill clears samples and not fields; the null buffer shows
    // that it accepts a record with nothing to clear.
    empty.auxTag = 3;
    const auto before = snapshotOf(empty);
    empty.zeroFill();
    EXPECT_TRUE(isUnchanged(empty, before));
}

TEST(ImageRecord, CopyContentCopiesEverythingAndReusesABufferOfEqualCount) {
    struct Side {
        std::int32_t width, height, channels;  // negative width: a new record
    };
    // Reused means the same address and no allocation, Fresh means one allocation, and None means
    // a null buffer and no allocation.
    enum class Buffer { Reused, Fresh, None };
    struct Case {
        const char* name;
        Side target, source;
        Buffer buffer;  // the target's afterwards
    };
    // Reuse depends on the element count and not on the shape: 2 x 3 x 1 and 6 x 1 x 1 both have 6
    // elements, so the buffer stays, while 4 against 12 needs a new one. A source of 3 x 0 x 2 has
    // no elements, so the target loses its buffer but still takes over the dimensions 3, 0 and 2.
    const Case cases[] = {
        {"same count, other shape", {2, 3, 1}, {6, 1, 1}, Buffer::Reused},
        {"same shape", {3, 2, 2}, {3, 2, 2}, Buffer::Reused},
        {"other count", {2, 2, 1}, {3, 2, 2}, Buffer::Fresh},
        {"into a new record", {-1, 0, 0}, {3, 1, 2}, Buffer::Fresh},
        {"new record into a shaped one", {2, 2, 1}, {-1, 0, 0}, Buffer::None},
        {"no rows into a shaped one", {2, 2, 1}, {3, 0, 2}, Buffer::None},
        {"new record into a new one", {-1, 0, 0}, {-1, 0, 0}, Buffer::None},
    };
    // The two seeds give target and source different samples, so a copy that did nothing would be
    // caught. For a shape without elements the value range is empty and nothing is written through
    // the null pointer.
    auto build = [](const Side& side, std::uint32_t seed) {
        Image<double> record;
        if (side.width >= 0) {
            record.setShape(side.width, side.height, side.channels);
            const auto values = sampleValues(static_cast<std::size_t>(record.elementCount), seed);
            std::copy(values.begin(), values.end(), record.samples);
        }
        return record;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = build(c.target, 10);
        auto source = build(c.source, 20);
        source.auxFlag = 3;
        source.auxTag = -5;
        const double* targetBuffer = target.samples;
        const ArrayNewWatch watch;
        target.copyContent(source);
        EXPECT_EQ(watch.allocations(), c.buffer == Buffer::Fresh ? 1u : 0u);
        if (c.buffer == Buffer::Reused) {
            EXPECT_EQ(target.samples, targetBuffer);
        }
        if (c.buffer == Buffer::None) {
            EXPECT_EQ(target.samples, nullptr);
        }
        EXPECT_EQ(target.width, source.width);
        EXPECT_EQ(target.height, source.height);
        EXPECT_EQ(target.channels, source.channels);
        EXPECT_EQ(target.pixelCount, source.pixelCount);
        EXPECT_EQ(target.elementCount, source.elementCount);
        EXPECT_EQ(target.auxFlag, 3);
        EXPECT_EQ(target.auxTag, -5);
        EXPECT_TRUE(bitsEqual(samplesOf(source), samplesOf(target)));
        if (target.elementCount > 0) {
            // Equal samples are not enough, because a shared buffer would pass that check too.
            // Writing 1234.5 to the target and rereading the source shows that the two are
            // independent; the guard skips this when both buffers are null.
            EXPECT_NE(target.samples, source.samples);
            const double sourceFirst = source.samples[0];
            target.samples[0] = 1234.5;
            EXPECT_EQ(source.samples[0], sourceFirst);
        }
    }
}

// One rule for records without elements, whichever operation left a record
// without them: it holds no buffer, as a new record does, and acquires none.
TEST(ImageRecord, RecordsWithoutElementsHoldNoBuffer) {
    struct Case {
        const char* name;
        void (*act)(Image<double>&);
        std::int32_t width, height, channels;
    };
    // Every action starts from a full 4 x 3 x 2 record with 24 elements. Scaling by 1e-300 leaves
    // width and height at 0 but keeps the 2 channels, and it still reports success.
    const Case cases[] = {
        {"setShape(0, 0, 2)", [](Image<double>& r) { r.setShape(0, 0, 2); }, 0, 0, 2},
        {"setShape(4, 3, 0)", [](Image<double>& r) { r.setShape(4, 3, 0); }, 4, 3, 0},
        {"releaseAll", [](Image<double>& r) { r.releaseAll(); }, 0, 0, 0},
        {"copyContent of a new record", [](Image<double>& r) { r.copyContent(Image<double>()); }, 0, 0, 0},
        {"copyContent of a 4 x 0 x 2 record",
         [](Image<double>& r) {
             Image<double> source;
             source.setShape(4, 0, 2);
             r.copyContent(source);
         },
         4, 0, 2},
        {"scaleBy(1e-300)", [](Image<double>& r) { EXPECT_TRUE(r.scaleBy(1e-300)); }, 0, 0, 2},
        {"readFrom a 0 x 3 x 2 stream",
         [](Image<double>& r) {
             Image<double> source;
             source.setShape(0, 3, 2);
             std::istringstream in(streamBytes(source), std::ios::in | std::ios::binary);
             EXPECT_TRUE(r.readFrom(in));
         },
         0, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = makeRecord(4, 3, 2, sampleValues(24, 5));
        // The count also covers the sources that some actions build for themselves; those have no
        // elements, so they must not allocate either.
        const ArrayNewWatch watch;
        c.act(record);
        EXPECT_EQ(watch.allocations(), 0u);
        EXPECT_EQ(record.samples, nullptr);
        EXPECT_EQ(record.width, c.width);
        EXPECT_EQ(record.height, c.height);
        EXPECT_EQ(record.channels, c.channels);
        // The pixel count can be nonzero without elements: setShape(4, 3, 0) leaves 12 pixels and
        // no buffer.
        EXPECT_EQ(record.pixelCount, c.width * c.height);
        EXPECT_EQ(record.elementCount, 0);
    }
}

TEST(ImageRecord, SelfAssignmentChangesNothing) {
    auto record = makeRecord(3, 2, 2, sampleValues(12, 3));
    record.auxFlag = 1;
    record.auxTag = 7;
    const auto before = snapshotOf(record);
    const ArrayNewWatch watch;
    EXPECT_EQ(&record.assignFrom(record), &record);
    // Going through a reference performs the same self-assignment without writing record = record,
    // which some compilers warn about.
    Image<double>& alias = record;
    record = alias;
    EXPECT_EQ(watch.allocations(), 0u);
    EXPECT_TRUE(isUnchanged(record, before));
}

TEST(ImageRecord, CopyConstructionCopiesTheElements) {
    auto original = makeRecord(3, 2, 2, sampleValues(12, 4));
    original.auxFlag = 1;
    original.auxTag = 7;
    const Image<double> copy(original);
    ASSERT_NE(copy.samples, nullptr);
    // The copy must have its own buffer; with a shared one, a write through either record would
    // show in the other.
    EXPECT_NE(copy.samples, original.samples);
    EXPECT_EQ(copy.width, 3);
    EXPECT_EQ(copy.height, 2);
    EXPECT_EQ(copy.channels, 2);
    EXPECT_EQ(copy.elementCount, 12);
    EXPECT_EQ(copy.auxFlag, 1);
    EXPECT_EQ(copy.auxTag, 7);
    EXPECT_TRUE(bitsEqual(samplesOf(original), samplesOf(copy)));
}

// Overrides every operation that others reach and counts the calls, so the
// tests show each one is reached through the record's own virtual table.
// Final and used only as a value: the record's destructor is not virtual.
class CountingImage final : public Image<double> {
public:
    // The counters are mutable because writeTo is const and still has to count its call.
    mutable int updateCountsCalls = 0, setShapeCalls = 0, releaseAllCalls = 0, copyContentCalls = 0, writeToCalls = 0,
                readFromCalls = 0;

    void updateCounts() override {
        ++updateCountsCalls;
        // The qualified name calls the base version directly; an unqualified call would dispatch
        // back to this override and recurse without end. Calls made inside the base version are
        // still virtual, so nested operations land in the overrides and are counted.
        Image::updateCounts();
    }
    void setShape(std::int32_t w, std::int32_t h, std::int32_t c) override {
        ++setShapeCalls;
        Image::setShape(w, h, c);
    }
    void releaseAll() override {
        ++releaseAllCalls;
        Image::releaseAll();
    }
    void copyContent(const Image& other) override {
        ++copyContentCalls;
        Image::copyContent(other);
    }
    bool writeTo(std::ostream& out) const override {
        ++writeToCalls;
        return Image::writeTo(out);
    }
    bool readFrom(std::istream& in) override {
        ++readFromCalls;
        return Image::readFrom(in);
    }
};

TEST(ImageRecord, OperationsReachEachOtherAsVirtualOperations) {
    struct Expected {
        int updateCounts, setShape, releaseAll, copyContent, writeTo, readFrom;
    };
    // Holds a 2 x 2 x 1 image that differs in shape from the 1 x 2 x 1 record of each row, so that
    // readFile is forced to reshape. It must outlive the loop, as the rows use its path.
    const TempFile file;
    file.write(streamBytes(makeRecord(2, 2, 1, {1, 2, 3, 4})));
    const auto source = makeRecord(3, 1, 1, {1, 2, 3});
    struct Case {
        const char* name;
        void (*act)(CountingImage&, const Image<double>&, const char*);
        Expected expected;
    };
    // Each row lists the calls in total, including the operation itself where it is counted.
    // setShape reaches releaseAll and updateCounts once each. scaleBy recomputes the counts but
    // gets by without setShape or releaseAll. Both forms of assignment go to copyContent and
    // nothing else counted. readFile goes through readFrom, which calls setShape and with it the
    // same two operations again.
    const Case cases[] = {
        {"setShape",
         [](CountingImage& r, const Image<double>&, const char*) { r.setShape(4, 3, 2); },
         {1, 1, 1, 0, 0, 0}},
        {"scaleBy",
         [](CountingImage& r, const Image<double>&, const char*) { EXPECT_TRUE(r.scaleBy(2.0)); },
         {1, 0, 0, 0, 0, 0}},
        {"assignFrom",
         [](CountingImage& r, const Image<double>& s, const char*) { r.assignFrom(s); },
         {0, 0, 0, 1, 0, 0}},
        {"assignment operator",
         [](CountingImage& r, const Image<double>& s, const char*) { static_cast<Image<double>&>(r) = s; },
         {0, 0, 0, 1, 0, 0}},
        {"writeFile",
         [](CountingImage& r, const Image<double>&, const char*) {
             const TempFile out;
             EXPECT_TRUE(r.writeFile(out.path()));
         },
         {0, 0, 0, 0, 1, 0}},
        {"readFile of another shape",
         [](CountingImage& r, const Image<double>&, const char* path) { EXPECT_TRUE(r.readFile(path)); },
         {1, 1, 1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingImage record;
        // The cast selects the base assignment, since the subclass's own implicit operator= hides
        // it and accepts only a CountingImage.
        static_cast<Image<double>&>(record) = makeRecord(1, 2, 1, {5, 6});
        // Preparing the record can itself raise these counters, so they are cleared before the
        // action. The read and write counters need no reset, because assignment reaches neither.
        record.updateCountsCalls = record.setShapeCalls = record.releaseAllCalls = record.copyContentCalls = 0;
        c.act(record, source, file.path());
        EXPECT_EQ(record.updateCountsCalls, c.expected.updateCounts);
        EXPECT_EQ(record.setShapeCalls, c.expected.setShape);
        EXPECT_EQ(record.releaseAllCalls, c.expected.releaseAll);
        EXPECT_EQ(record.copyContentCalls, c.expected.copyContent);
        EXPECT_EQ(record.writeToCalls, c.expected.writeTo);
        EXPECT_EQ(record.readFromCalls, c.expected.readFrom);
    }
}

TEST(ImageRecord, ReadingAStreamOfTheRecordsOwnShapeDoesNotReshape) {
    CountingImage record;
    record.setShape(2, 2, 1);
    // The setup call above was counted, so the counter restarts here; any later call would come
    // from readFrom.
    record.setShapeCalls = 0;
    std::istringstream in(streamBytes(makeRecord(2, 2, 1, {1, 2, 3, 4})), std::ios::in | std::ios::binary);
    EXPECT_TRUE(record.readFrom(in));
    // A stream that matches the current 2 x 2 x 1 shape is read into the existing buffer, which
    // saves the release, allocation and zero fill of setShape.
    EXPECT_EQ(record.setShapeCalls, 0);
}

}  // namespace
}  // namespace velmora::test

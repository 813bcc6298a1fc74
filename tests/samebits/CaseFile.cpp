/*
 * Saves and loads the case and result files through two small file classes, a writer and a reader
 * that mirror each other field by field. Integers pass through u32, which fixes their byte order,
 * while element data is copied as it lies in memory. No byte length is stored for element data:
 * the reader derives it from the sizes and the element type, so both sides must handle fields in
 * the same order. Write errors surface in finish, read errors at the field where they occur, and
 * both end in std::runtime_error.
 */
#include "CaseFile.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace velmora::samebits {
namespace {

// Exactly eight characters with no terminating zero, so they must be handled with an explicit
// length and not as C strings.
constexpr char kCasesMagic[8] = {'V', 'L', 'M', 'C', 'A', 'S', 'E', 'S'};
constexpr char kResultsMagic[8] = {'V', 'L', 'M', 'R', 'S', 'L', 'T', 'S'};

// Element counts of the generated cases stay far below this; anything larger
// is a damaged file.
constexpr std::uint64_t kMaxElements = std::uint64_t{1} << 28;

// Single writes are not checked: a failed stream stays failed, and finish reports it. Without that
// last call an incomplete file would go unnoticed.
class Writer {
public:
    explicit Writer(const std::string& path) : path_(path), out_(path, std::ios::binary | std::ios::trunc) {
        if (!out_) throw std::runtime_error("cannot write " + path);
    }
    void bytes(const void* data, std::size_t count) {
        out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(count));
    }
    // Shifting makes the byte order independent of the host: 300 is stored as 2c 01 00 00.
    void u32(std::uint32_t value) {
        const unsigned char le[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                     static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
        bytes(le, 4);
    }
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void text(const std::string& value) {
        u32(static_cast<std::uint32_t>(value.size()));
        bytes(value.data(), value.size());
    }
    void dims(const std::vector<std::int32_t>& sizes) {
        i32(static_cast<std::int32_t>(sizes.size()));
        for (std::int32_t size : sizes) i32(size);
    }
    void finish() {
        // Closing flushes what is still buffered, so the test must follow it to catch an error in
        // the last write.
        out_.close();
        if (!out_) throw std::runtime_error("cannot write " + path_);
    }

private:
    std::string path_;
    std::ofstream out_;
};

class Reader {
public:
    explicit Reader(const std::string& path) : path_(path), in_(path, std::ios::binary) {
        if (!in_) throw std::runtime_error("cannot read " + path);
    }
    // A short read throws here, so the callers use what they read without checking again.
    void bytes(void* data, std::size_t count) {
        in_.read(static_cast<char*>(data), static_cast<std::streamsize>(count));
        if (static_cast<std::size_t>(in_.gcount()) != count) fail("ends early");
    }
    std::uint32_t u32() {
        unsigned char le[4];
        bytes(le, 4);
        // The casts come before the shifts because an unsigned char would otherwise promote to
        // int, where a high byte shifted by 24 can reach the sign bit.
        return static_cast<std::uint32_t>(le[0]) | static_cast<std::uint32_t>(le[1]) << 8 |
               static_cast<std::uint32_t>(le[2]) << 16 | static_cast<std::uint32_t>(le[3]) << 24;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::string text() {
        const std::uint32_t length = u32();
        // Tested before the string is allocated, so a damaged length cannot request gigabytes.
        if (length > 4096) fail("holds a text of " + std::to_string(length) + " bytes");
        std::string value(length, '\0');
        bytes(value.data(), length);
        return value;
    }
    // Also returns the product of the sizes in elements: 3 x 5 gives 15, a size of 0 gives 0, and
    // no dimensions at all give 1.
    std::vector<std::int32_t> dims(std::uint64_t& elements) {
        const std::int32_t count = i32();
        if (count < 0 || count > 8) fail("holds " + std::to_string(count) + " dimensions");
        std::vector<std::int32_t> sizes(static_cast<std::size_t>(count));
        elements = 1;
        for (std::int32_t& size : sizes) {
            size = i32();
            if (size < 0) fail("holds a negative size");
            elements *= static_cast<std::uint64_t>(size);
            // Tested after each factor so that the product cannot wrap: at most 2^28 before a
            // step, times a size below 2^31, stays below 2^59.
            if (elements > kMaxElements) fail("holds an array too large");
        }
        return sizes;
    }
    void magic(const char (&expected)[8]) {
        char found[8];
        bytes(found, 8);
        if (std::memcmp(found, expected, 8) != 0) fail("is not a " + std::string(expected, 8) + " file");
    }
    void finish() {
        // Leftover bytes mean that the counts and the contents disagree, even though the fields
        // before them parsed.
        if (in_.peek() != std::char_traits<char>::eof()) fail("has bytes after its last record");
    }
    // The path is put in front, so what must read on from it, as in "ends early".
    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(path_ + " " + what); }

private:
    std::string path_;
    std::ifstream in_;
};

}  // namespace

std::size_t elementSizeOf(std::int32_t classId) {
    switch (classId) {
        case 3: case 8: case 9: return 1;     // logical, int8, uint8
        case 4: case 10: case 11: return 2;   // char, int16, uint16
        case 7: case 12: case 13: return 4;   // single, int32, uint32
        case 6: case 14: case 15: return 8;   // double, int64, uint64
        default: return 0;
    }
}

// Drops first, then pads: {3, 1, 1} becomes {3, 1}, {5} becomes {5, 1}, and {2, 3, 1, 2} stays as
// it is because its last size is not 1.
std::vector<std::int32_t> normalisedDims(std::vector<std::int32_t> dims) {
    while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
    if (dims.size() < 2) dims.resize(2, 1);
    return dims;
}

void writeCases(const std::string& path, const std::vector<Case>& cases) {
    Writer out(path);
    out.bytes(kCasesMagic, 8);
    out.u32(static_cast<std::uint32_t>(cases.size()));
    for (const Case& c : cases) {
        out.text(c.name);
        for (const InputArray& input : c.inputs) {
            out.i32(input.classId);
            out.dims(input.dims);
            // The bytes must match the class and the sizes just written; a different length would
            // shift the later fields for the reader.
            out.bytes(input.bytes.data(), input.bytes.size());
        }
    }
    out.finish();
}

std::vector<Case> readCases(const std::string& path) {
    Reader in(path);
    in.magic(kCasesMagic);
    std::vector<Case> cases(in.u32());
    for (Case& c : cases) {
        c.name = in.text();
        for (InputArray& input : c.inputs) {
            input.classId = in.i32();
            const std::size_t size = elementSizeOf(input.classId);
            // Size 0 marks an unknown class, whose data length could not be worked out, so reading
            // cannot go on past it.
            if (size == 0) in.fail("holds class id " + std::to_string(input.classId));
            std::uint64_t elements = 0;
            input.dims = in.dims(elements);
            input.bytes.resize(static_cast<std::size_t>(elements) * size);
            in.bytes(input.bytes.data(), input.bytes.size());
        }
    }
    in.finish();
    return cases;
}

void writeResults(const std::string& path, const std::vector<Result>& results) {
    Writer out(path);
    out.bytes(kResultsMagic, 8);
    out.u32(static_cast<std::uint32_t>(results.size()));
    for (const Result& result : results) {
        // The kind goes first because it tells the reader which fields follow; those belonging to
        // the other kind are not written.
        out.u32(static_cast<std::uint32_t>(result.kind));
        if (result.kind == Result::Kind::Error) {
            out.text(result.message);
        } else {
            out.dims(result.dims);
            out.bytes(result.values.data(), result.values.size() * sizeof(double));
        }
    }
    out.finish();
}

std::vector<Result> readResults(const std::string& path) {
    Reader in(path);
    in.magic(kResultsMagic);
    std::vector<Result> results(in.u32());
    for (Result& result : results) {
        // Kept as a plain integer until it matches a known kind, so an unknown value is reported
        // instead of being stored in the enum.
        const std::uint32_t kind = in.u32();
        if (kind == static_cast<std::uint32_t>(Result::Kind::Error)) {
            // The dims and values of an error, like the message of an array, stay empty. The
            // comparison of results looks at message and dims whatever the kind, so it relies on
            // this.
            result.kind = Result::Kind::Error;
            result.message = in.text();
        } else if (kind == static_cast<std::uint32_t>(Result::Kind::Array)) {
            result.kind = Result::Kind::Array;
            std::uint64_t elements = 0;
            result.dims = in.dims(elements);
            result.values.resize(static_cast<std::size_t>(elements));
            in.bytes(result.values.data(), result.values.size() * sizeof(double));
        } else {
            in.fail("holds result kind " + std::to_string(kind));
        }
    }
    in.finish();
    return results;
}

}  // namespace velmora::samebits

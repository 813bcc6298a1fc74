// Stream format of Image<T>: a 29-byte header, then the raw samples.
//
//   offset  0, 16 bytes: element type name, NUL, zero padding
//   offset 16, 4 bytes each: width, height, channels (int32, little-endian)
//   offset 28, 1 byte: auxFlag
//   offset 29: elementCount samples, the record's own bytes in its order
//
// The reader refuses (answers false) a stream that ends inside the header, a
// shape a record cannot hold, and, where the stream's length is known, fewer
// sample bytes than the header announces -- all before acquiring anything.
// Where the length is unknown (a pipe) and the record must change shape, the
// samples are gathered in pieces of at most 1 MiB before the record is
// touched: memory grows only with what the stream delivers, so a header
// cannot make the reader acquire what it announces, and a stream that ends
// early is refused with the record as it was. A complete read holds the
// samples twice for a moment. A record that already has the stream's shape
// is read in place, so there a stream that ends early leaves the delivered
// samples written. When memory runs out the answer is false: a record that
// had not yet given up its contents keeps them, one whose new buffer could
// not be acquired is left empty.
// The writer answers false when a write, the flush or the close fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ios>
#include <iostream>
#include <istream>
#include <new>
#include <ostream>

#include "image/Image.h"

namespace velmora {

namespace stream_detail {

constexpr std::size_t nameFieldSize = 16;
constexpr std::size_t headerSize = 29;

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equalsIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b)) return false;
    }
    return *a == *b;
}

// Bytes left between the read position and the end, or -1 where the stream
// cannot tell (pipes, unseekable buffers).
inline std::streamoff remainingBytes(std::istream& in) {
    const std::streampos here = in.tellg();
    if (here == std::streampos(-1)) return -1;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.seekg(here);
    if (end == std::streampos(-1) || !in) {
        in.clear();
        in.seekg(here);
        return -1;
    }
    return static_cast<std::streamoff>(end - here);
}

// Reads `count` bytes into `destination`; false when the stream ends first.
inline bool readExactly(std::istream& in, char* destination, std::int64_t count) {
    if (count == 0) return true;
    in.read(destination, static_cast<std::streamsize>(count));
    return in.gcount() == static_cast<std::streamsize>(count);
}

constexpr std::size_t gatherPieceBytes = std::size_t{1} << 20;

// Bytes taken from a stream in pieces of at most gatherPieceBytes, each
// acquired only once the one before it is full, in a linked list that the
// destructor frees, also after a piece could not be had.
class GatheredBytes {
public:
    GatheredBytes() = default;
    GatheredBytes(const GatheredBytes&) = delete;
    GatheredBytes& operator=(const GatheredBytes&) = delete;

    ~GatheredBytes() {
        while (first != nullptr) {
            Piece* const next = first->next;
            delete first;
            first = next;
        }
    }

    // Reads the next `count` bytes; false when the stream ends first.
    // Throws std::bad_alloc when a piece cannot be acquired.
    bool readFrom(std::istream& in, std::int64_t count) {
        Piece** end = &first;
        for (std::int64_t left = count; left > 0; end = &(*end)->next) {
            const std::size_t size = pieceSize(left);
            *end = new Piece;  // linked before its bytes, so that the list frees both
            (*end)->bytes = new char[size];
            in.read((*end)->bytes, static_cast<std::streamsize>(size));
            if (in.gcount() != static_cast<std::streamsize>(size)) return false;
            left -= static_cast<std::int64_t>(size);
        }
        total = count;
        return true;
    }

    void copyTo(char* destination) const {
        std::int64_t left = total;
        for (const Piece* piece = first; piece != nullptr; piece = piece->next) {
            const std::size_t size = pieceSize(left);
            std::memcpy(destination, piece->bytes, size);
            destination += size;
            left -= static_cast<std::int64_t>(size);
        }
    }

private:
    struct Piece {
        char* bytes = nullptr;
        Piece* next = nullptr;
        ~Piece() { delete[] bytes; }
    };

    static std::size_t pieceSize(std::int64_t left) {
        return left < static_cast<std::int64_t>(gatherPieceBytes) ? static_cast<std::size_t>(left) : gatherPieceBytes;
    }

    Piece* first = nullptr;
    std::int64_t total = 0;
};

}  // namespace stream_detail

template <typename T>
bool Image<T>::writeTo(std::ostream& out) const {
    // A record left without its buffer by a failed allocation has no samples.
    if (elementCount > 0 && samples == nullptr) return false;
    char nameField[stream_detail::nameFieldSize] = {};
    std::strncpy(nameField, ElementName<T>::value, sizeof nameField - 1);
    out.write(nameField, sizeof nameField);
    out.write(reinterpret_cast<const char*>(&width), sizeof width);
    out.write(reinterpret_cast<const char*>(&height), sizeof height);
    out.write(reinterpret_cast<const char*>(&channels), sizeof channels);
    out.write(reinterpret_cast<const char*>(&auxFlag), sizeof auxFlag);
    if (elementCount > 0) {
        out.write(reinterpret_cast<const char*>(samples),
                  static_cast<std::streamsize>(elementCount) * static_cast<std::streamsize>(sizeof(T)));
    }
    out.flush();
    return !out.fail();
}

template <typename T>
bool Image<T>::writeFile(const char* path) const {
    std::ofstream file(path, std::ios::out | std::ios::binary);
    if (!file.is_open()) return false;
    const bool written = writeTo(file);
    file.close();
    return written && !file.fail();
}

template <typename T>
bool Image<T>::readFrom(std::istream& in) {
    char nameField[stream_detail::nameFieldSize + 1] = {};
    in.read(nameField, stream_detail::nameFieldSize);
    if (in.gcount() != static_cast<std::streamsize>(stream_detail::nameFieldSize)) return false;

    const char* name = nameField;
    if (stream_detail::equalsIgnoringCase(name, "uint16")) name = "unsigned short";
    if (stream_detail::equalsIgnoringCase(name, "uint32")) name = "unsigned int";
    if (!stream_detail::equalsIgnoringCase(name, ElementName<T>::value)) {
        std::cout << "The type of the image is different from the type of the object!" << std::endl;
        return false;
    }

    std::int32_t shape[3] = {0, 0, 0};
    std::uint8_t flag = 0;
    in.read(reinterpret_cast<char*>(shape), sizeof shape);
    if (in.gcount() != static_cast<std::streamsize>(sizeof shape)) return false;
    in.read(reinterpret_cast<char*>(&flag), sizeof flag);
    if (in.gcount() != static_cast<std::streamsize>(sizeof flag)) return false;
    if (!isValidShape(shape[0], shape[1], shape[2])) return false;

    const std::int64_t announced = static_cast<std::int64_t>(shape[0]) * shape[1] * shape[2];
    const std::int64_t announcedBytes = announced * static_cast<std::int64_t>(sizeof(T));
    const std::streamoff remaining = stream_detail::remainingBytes(in);
    const bool lengthKnown = remaining >= 0;
    if (lengthKnown && remaining < announcedBytes) return false;

    const bool bufferMissing = elementCount > 0 && samples == nullptr;
    if (shape[0] == width && shape[1] == height && shape[2] == channels && !bufferMissing) {
        auxFlag = flag;
        return stream_detail::readExactly(in, reinterpret_cast<char*>(samples), announcedBytes);
    }

    stream_detail::GatheredBytes gathered;
    if (!lengthKnown) {
        try {
            if (!gathered.readFrom(in, announcedBytes)) return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    try {
        setShape(shape[0], shape[1], shape[2]);
    } catch (const std::bad_alloc&) {
        releaseAll();  // empty rather than shaped without a buffer
        return false;
    }
    auxFlag = flag;
    if (!lengthKnown) {
        gathered.copyTo(reinterpret_cast<char*>(samples));
        return true;
    }
    return stream_detail::readExactly(in, reinterpret_cast<char*>(samples), announcedBytes);
}

template <typename T>
bool Image<T>::readFile(const char* path) {
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) return false;
    const bool read = readFrom(file);
    file.close();
    return read;
}

}  // namespace velmora

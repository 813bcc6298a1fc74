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
// The writer answers false when a write, the flush or the close fails.
#pragma once

#include <cstring>
#include <fstream>
#include <ios>
#include <iostream>
#include <istream>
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
    if (remaining >= 0 && remaining < announcedBytes) return false;

    const bool bufferMissing = elementCount > 0 && samples == nullptr;
    if (shape[0] != width || shape[1] != height || shape[2] != channels || bufferMissing) {
        setShape(shape[0], shape[1], shape[2]);
    }
    auxFlag = flag;
    if (elementCount > 0) {
        const std::streamsize wanted =
            static_cast<std::streamsize>(elementCount) * static_cast<std::streamsize>(sizeof(T));
        in.read(reinterpret_cast<char*>(samples), wanted);
        if (in.gcount() != wanted) return false;
    }
    return true;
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

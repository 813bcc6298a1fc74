// The name each element type carries in the stream format's 16-byte name
// field.
#pragma once

#include <cstdint>

namespace velmora {

// Maps an element type at compile time to the text Image<T>::writeTo stores and readFrom compares,
// ignoring case; the primary template stays undefined, so an unlisted type fails to compile there.
template <typename T> struct ElementName;
template <> struct ElementName<double> { static constexpr const char* value = "double"; };
template <> struct ElementName<float> { static constexpr const char* value = "float"; };
template <> struct ElementName<long double> { static constexpr const char* value = "long double"; };
template <> struct ElementName<std::uint8_t> { static constexpr const char* value = "unsigned char"; };
template <> struct ElementName<std::int8_t> { static constexpr const char* value = "signed char"; };
// Longest name, 14 characters: writeTo copies at most 15, so one beyond that would be cut and fail
// readFrom's comparison.
template <> struct ElementName<std::uint16_t> { static constexpr const char* value = "unsigned short"; };
template <> struct ElementName<std::int16_t> { static constexpr const char* value = "short"; };
// readFrom rewrites "uint32" to this spelling, so both must change together.
template <> struct ElementName<std::uint32_t> { static constexpr const char* value = "unsigned int"; };
template <> struct ElementName<std::int32_t> { static constexpr const char* value = "int"; };

}  // namespace velmora

// The case and result files of the same-bits comparison: one set of module
// calls, generated once from a seed, run by every build of the module and of
// VelmoraGradient's (linked in, .mexa64 through dlopen, .mexw64 under wine,
// .oct and .mex in GNU Octave, the Python module); the result files are then
// compared bit for bit.
//
// Both are binary files of little-endian fields, read and written field by
// field (run_samebits_cases.m and python/tests/run_samebits.py read and
// write the same layout):
//   case file    "VLMCASES", uint32 case count, then per case:
//                  uint32 name length, the name's bytes, then inputs 1 to 4,
//                  each: int32 class id (the host's, e.g. 9 for "uint8"),
//                  int32 dimension count, that many int32 sizes, then the
//                  column-major elements, of the class's element size each.
//   result file  "VLMRSLTS", uint32 result count, then per case:
//                  uint32 kind, 0 for an array, 1 for an error;
//                  array: int32 dimension count, the int32 sizes (trailing
//                  sizes of 1 beyond the second dropped, as hosts store
//                  them), then the elements as doubles;
//                  error: uint32 message length, the message's bytes, without
//                  the prefix a host may put in front of it.
// Readers throw std::runtime_error on a file that does not parse.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::samebits {

struct InputArray {
    std::int32_t classId;
    std::vector<std::int32_t> dims;
    std::vector<unsigned char> bytes;  // column-major elements
};

struct Case {
    std::string name;
    std::array<InputArray, 4> inputs;  // A, B, U, V
};

struct Result {
    enum class Kind : std::uint32_t { Array = 0, Error = 1 };
    Kind kind;
    std::string message;             // Error
    std::vector<std::int32_t> dims;  // Array
    std::vector<double> values;      // Array, column-major
};

// Bytes per element of a class id; 0 for an id without numeric elements.
std::size_t elementSizeOf(std::int32_t classId);

// Sizes as hosts keep them: at least two, trailing sizes of 1 beyond the
// second dropped.
std::vector<std::int32_t> normalisedDims(std::vector<std::int32_t> dims);

void writeCases(const std::string& path, const std::vector<Case>& cases);
std::vector<Case> readCases(const std::string& path);

void writeResults(const std::string& path, const std::vector<Result>& results);
std::vector<Result> readResults(const std::string& path);

}  // namespace velmora::samebits

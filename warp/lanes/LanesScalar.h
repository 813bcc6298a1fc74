// One element as a lane type: what the shared cell and tap arithmetic
// (CellAndTaps.h) needs of a lane type, on plain doubles, so that the
// scalar path and the vector kernels' single elements run the same
// functions as every vector unit.
#pragma once

#include <cstdint>

namespace velmora {
namespace scalar {

struct Lanes {
    static constexpr int kWidth = 1;
    using Vector = double;
    using Mask = bool;
    using Ints = std::int32_t;

    static double broadcast(double value) { return value; }
    static std::int32_t broadcastInt(std::int32_t value) { return value; }
    static bool less(double a, double b) { return a < b; }
    static bool greater(double a, double b) { return a > b; }
    static bool isNaN(double a) { return a != a; }
    static bool either(bool a, bool b) { return a || b; }
    static double select(bool m, double ifSet, double otherwise) { return m ? ifSet : otherwise; }
    static std::int32_t truncate(double a) { return static_cast<std::int32_t>(a); }
    static double toDoubles(std::int32_t a) { return static_cast<double>(a); }
    static std::int32_t add(std::int32_t a, std::int32_t b) { return a + b; }
    static std::int32_t min(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
};

}  // namespace scalar
}  // namespace velmora

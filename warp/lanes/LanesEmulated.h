// An emulated lane type for the tests: eight plain doubles, compiled for any
// CPU, so that the schedule as an 8-lane unit runs it (tails, groups, the
// choice of corner loads) is checked on every machine, AVX-512 or not.
// Each operation is one IEEE operation per lane, in plain C++.
#pragma once

#include <cstdint>

namespace velmora {
namespace emulated {

// Fixed at namespace scope because Vector and its operators need the width before Lanes exists.
// Lanes::kWidth repeats it for the kernels.
constexpr int kEmulatedWidth = 8;

// The array starts uninitialised, so every function that builds one writes all eight lanes before
// returning it.
struct Vector {
    double v[kEmulatedWidth];
};

inline Vector operator+(const Vector& a, const Vector& b) {
    Vector r;
    for (int l = 0; l < kEmulatedWidth; ++l) r.v[l] = a.v[l] + b.v[l];
    return r;
}
inline Vector operator-(const Vector& a, const Vector& b) {
    Vector r;
    for (int l = 0; l < kEmulatedWidth; ++l) r.v[l] = a.v[l] - b.v[l];
    return r;
}
inline Vector operator*(const Vector& a, const Vector& b) {
    Vector r;
    for (int l = 0; l < kEmulatedWidth; ++l) r.v[l] = a.v[l] * b.v[l];
    return r;
}

// Stateless: the kernels take this type as their parameter L and reach everything through its
// static members. Names and meanings must therefore match the other lane types, or a kernel
// compiles for one unit and not another.
struct Lanes {
    static constexpr int kWidth = kEmulatedWidth;
    using Vector = emulated::Vector;
    using Mask = unsigned;  // bit l for lane l
    // A struct rather than a bare array, so that it can be returned by value and min can be
    // overloaded for Vector and Ints.
    struct Ints {
        std::int32_t v[kEmulatedWidth];
    };
    using StoreMask = unsigned;

    static Vector load(const double* p) {
        Vector r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = p[l];
        return r;
    }
    static void store(double* p, const Vector& a) {
        for (int l = 0; l < kWidth; ++l) p[l] = a.v[l];
    }
    static Vector broadcast(double value) {
        Vector r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = value;
        return r;
    }
    // Nothing is hidden from the compiler here. That can change which instructions it picks, not
    // the bits: 2.0 * x and x + x round alike.
    static Vector opaque(double value) { return broadcast(value); }
    static Vector laneNumbers() {
        Vector r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = l;
        return r;
    }
    // The order of the arguments matters: if either side is NaN, or the two are zeros of opposite
    // sign, the comparison is false and b is returned, as the x86 min instruction does.
    static Vector min(const Vector& a, const Vector& b) {
        Vector r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = a.v[l] < b.v[l] ? a.v[l] : b.v[l];
        return r;
    }
    static Vector max(const Vector& a, const Vector& b) {
        Vector r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = a.v[l] > b.v[l] ? a.v[l] : b.v[l];
        return r;
    }

    // Lane l sets bit l, so a mask that holds in lanes 0 and 3 is 1 + 8 = 9. A NaN on either side
    // leaves the bit clear.
    static Mask less(const Vector& a, const Vector& b) {
        Mask m = 0;
        for (int l = 0; l < kWidth; ++l) m |= (a.v[l] < b.v[l] ? 1u : 0u) << l;
        return m;
    }
    static Mask greater(const Vector& a, const Vector& b) { return less(b, a); }
    // Only a NaN differs from itself, which holds as long as the compiler keeps IEEE comparisons.
    static Mask isNaN(const Vector& a) {
        Mask m = 0;
        for (int l = 0; l < kWidth; ++l) m |= (a.v[l] != a.v[l] ? 1u : 0u) << l;
        return m;
    }
    static Mask either(Mask a, Mask b) { return a | b; }
    static unsigned bits(Mask m) { return m; }
    static Vector select(Mask m, const Vector& ifSet, const Vector& otherwise) {
        Vector r;
        // The shift binds tighter than the &, so this tests bit l: m = 5 takes lanes 0 and 2 from
        // ifSet.
        for (int l = 0; l < kWidth; ++l) r.v[l] = (m >> l & 1u) != 0 ? ifSet.v[l] : otherwise.v[l];
        return r;
    }

    // The cast drops the fraction, so -1.7 becomes -1. The value must fit in 32 bits: for NaN or
    // larger values the cast is undefined in C++.
    static Ints truncate(const Vector& a) {
        Ints r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = static_cast<std::int32_t>(a.v[l]);
        return r;
    }
    static Vector toDoubles(const Ints& a) {
        Vector r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = a.v[l];
        return r;
    }
    static Ints broadcastInt(std::int32_t value) {
        Ints r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = value;
        return r;
    }
    static Ints intLaneNumbers() {
        Ints r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = l;
        return r;
    }
    static Ints firstInt(const Ints& a) { return broadcastInt(a.v[0]); }
    static Ints add(const Ints& a, const Ints& b) {
        Ints r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = a.v[l] + b.v[l];
        return r;
    }
    // Products must stay within 32 bits, as must the sums in add: signed overflow is undefined
    // here, while the vector instructions wrap.
    static Ints mul(const Ints& a, const Ints& b) {
        Ints r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = a.v[l] * b.v[l];
        return r;
    }
    static Ints min(const Ints& a, const Ints& b) {
        Ints r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = b.v[l] < a.v[l] ? b.v[l] : a.v[l];
        return r;
    }
    static Ints bitAnd(const Ints& a, const Ints& b) {
        Ints r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = a.v[l] & b.v[l];
        return r;
    }
    // All eight lanes equal gives 255, so comparing a with firstInt(a) tells whether its lanes all
    // hold one value.
    static unsigned equalBits(const Ints& a, const Ints& b) {
        unsigned m = 0;
        for (int l = 0; l < kWidth; ++l) m |= (a.v[l] == b.v[l] ? 1u : 0u) << l;
        return m;
    }
    static void storeInts(std::int32_t* p, const Ints& a) {
        for (int l = 0; l < kWidth; ++l) p[l] = a.v[l];
    }

    // Lane l of the result holds lane lanes[l] of a.
    static Vector pick(const Vector& a, const std::int32_t* lanes) {
        Vector r;
        // Each entry must be 0 to 7; repeats are allowed and copy one lane into several.
        for (int l = 0; l < kWidth; ++l) r.v[l] = a.v[lanes[l]];
        return r;
    }
    static Ints pickInts(const Ints& a, const std::int32_t* lanes) {
        Ints r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = a.v[lanes[l]];
        return r;
    }

    static StoreMask storeMask(unsigned laneBits) { return laneBits; }
    // Elements whose bit is clear are neither read nor written, so with m = 7 only p[0] to p[2]
    // need exist.
    static void storeSome(double* p, const Vector& a, StoreMask m) {
        for (int l = 0; l < kWidth; ++l) {
            if ((m >> l & 1u) != 0) p[l] = a.v[l];
        }
    }

    // With before holding rows 0 to 7 and at rows 8 to 15, the result is rows 7 to 14.
    static Vector rowsAbove(const Vector& before, const Vector& at) {
        Vector r;
        r.v[0] = before.v[kWidth - 1];
        for (int l = 1; l < kWidth; ++l) r.v[l] = at.v[l - 1];
        return r;
    }
    // With at holding rows 8 to 15 and after starting at row 16, the result is rows 9 to 16.
    static Vector rowsBelow(const Vector& at, const Vector& after) {
        Vector r;
        for (int l = 0; l + 1 < kWidth; ++l) r.v[l] = at.v[l + 1];
        r.v[kWidth - 1] = after.v[0];
        return r;
    }

    // Span loads: rows 0 ... 15 from p, lane l picking rows[l] and rows[l] + 1.
    static constexpr bool kSpanLoads = true;
    static constexpr int kSpan = 16;
    // Holds its own copy of the rows, so one index can serve loads from several pointers.
    struct SpanIndex {
        std::int32_t rows[kEmulatedWidth];
    };
    static SpanIndex spanIndex(const std::int32_t* rows) {
        SpanIndex index;
        for (int l = 0; l < kWidth; ++l) index.rows[l] = rows[l];
        return index;
    }
    // All sixteen doubles are read whichever rows are picked, so p[0] to p[15] must be readable.
    // Each row must be 0 to 14, since its successor is taken too: row 14 gives span[14] and
    // span[15].
    static void loadSpan(const double* p, const SpanIndex& rows, Vector& first, Vector& second) {
        double span[kSpan];
        for (int r = 0; r < kSpan; ++r) span[r] = p[r];
        for (int l = 0; l < kWidth; ++l) {
            first.v[l] = span[rows.rows[l]];
            second.v[l] = span[rows.rows[l] + 1];
        }
    }

    // Reads just two elements per lane, with no limit on how far apart the lanes lie, but
    // p[index[l] + 1] must exist even for the last cell.
    static void loadPairs(const double* p, const std::int32_t* index, Vector& first,
                          Vector& second) {
        for (int l = 0; l < kWidth; ++l) {
            first.v[l] = p[index[l]];
            second.v[l] = p[index[l] + 1];
        }
    }
    // Never touches the following element, so an index may name the last one of the array.
    static Vector gather(const double* p, const std::int32_t* index) {
        Vector r;
        for (int l = 0; l < kWidth; ++l) r.v[l] = p[index[l]];
        return r;
    }
};

}  // namespace emulated
}  // namespace velmora

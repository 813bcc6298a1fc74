// A small random generator for the warp tables' inputs: splitmix64 and the
// few draws they need, in double arithmetic only. The standard library's
// real distributions call logl in every draw, which on aarch64 is 128-bit
// software arithmetic, far too slow under an emulator; this one costs a few
// integer operations a draw, and gives the same sequence on every target.
#pragma once

#include <cmath>
#include <cstdint>

namespace velmora {
namespace test {

class TestRandom {
public:
    explicit TestRandom(std::uint64_t seed) : state_(seed) {}

    std::uint64_t operator()() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), 53 random bits.
    double unit() { return static_cast<double>((*this)() >> 11) * 0x1p-53; }
    double uniform(double low, double high) { return low + (high - low) * unit(); }
    // Uniform in 0 ... n - 1 (n small: the bias is below 2^-50).
    int below(int n) { return static_cast<int>((*this)() % static_cast<std::uint64_t>(n)); }
    // Normal, by Box and Muller (one of the pair).
    double normal(double mean, double deviation) {
        const double radius = std::sqrt(-2.0 * std::log(1.0 - unit()));
        return mean + deviation * radius * std::cos(6.283185307179586 * unit());
    }

private:
    std::uint64_t state_;
};

}  // namespace test
}  // namespace velmora

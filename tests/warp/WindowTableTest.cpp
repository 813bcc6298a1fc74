// The two windows of B's lines -- the column window (DerivativeWindow.h) and
// the row window (RowWindow.h) -- under one table: B of every class, frames
// wider and narrower than a first window, covers that slide inside the ring,
// cross its edge, grow it, and reach the whole frame (alone, or through the
// whole images all windows share, as a wild flow makes them). After each
// cover, what the window holds of the lines it covers -- B as doubles, Dx,
// Dy and Dxy -- has, bit for bit, the values of a plain reference of the
// derivative filters written here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/BitCompare.h"
#include "warp/driver/DerivativeWindow.h"
#include "warp/driver/RowWindow.h"
#include "TestRandom.h"
#include "WarpImplementations.h"

namespace velmora::test {
namespace {

constexpr ElementClass kClasses[] = {ElementClass::Double, ElementClass::Single, ElementClass::Int8,
                                     ElementClass::UInt8,  ElementClass::Int16,  ElementClass::UInt16,
                                     ElementClass::Int32,  ElementClass::UInt32};

// B as the test holds it: its values as doubles (the reference's) and its
// elements in their class, in the window's layout.
struct FrameB {
    std::int32_t width, height, channels;
    ElementClass elementClass;
    bool planar;                 // column-major planes, else interleaved rows
    std::vector<double> values;  // (x, y, c) at (y * W + x) * C + c
    std::vector<unsigned char> bytes;

    double at(std::int64_t x, std::int64_t y, std::int64_t c) const {
        return values[static_cast<std::size_t>((y * width + x) * channels + c)];
    }
    std::int64_t element(std::int64_t x, std::int64_t y, std::int64_t c) const {
        return planar ? x * height + y + c * width * height : (y * width + x) * channels + c;
    }
    SampleView view() const {
        const std::int64_t W = width, H = height, C = channels;
        return planar ? SampleView{bytes.data(), elementClass, true, width, height, channels, H, 1, W * H}
                      : SampleView{bytes.data(), elementClass, true, width, height, channels, C, W * C, 1};
    }
};

FrameB makeFrame(std::int32_t width, std::int32_t height, std::int32_t channels, ElementClass elementClass,
                 bool planar) {
    FrameB f{width, height, channels, elementClass, planar, {}, {}};
    const std::size_t n = static_cast<std::size_t>(width) * height * channels;
    f.values.resize(n);
    TestRandom random(static_cast<std::uint64_t>(width * 7919 + height * 31 + channels));
    withElementType(elementClass, [&](auto tag) {
        using S = decltype(tag);
        f.bytes.resize(n * sizeof(S));
        for (std::int64_t y = 0; y < height; ++y)
            for (std::int64_t x = 0; x < width; ++x)
                for (std::int64_t c = 0; c < channels; ++c) {
                    S sample;
                    if constexpr (std::is_floating_point<S>::value) {
                        sample = static_cast<S>(random.normal(0.0, 3.0));
                    } else {
                        sample = static_cast<S>(random.uniform(0.0, 120.0));
                    }
                    std::memcpy(f.bytes.data() + f.element(x, y, c) * sizeof(S), &sample, sizeof(S));
                    f.values[static_cast<std::size_t>((y * width + x) * channels + c)] =
                        std::is_floating_point<S>::value ? static_cast<double>(sample)
                                                         : static_cast<double>(sample) / 255.0;
                }
    });
    return f;
}

// The derivative filters read plainly: ((k0 * a + 0.0) + k1 * b) + k2 * c
// with k = (-0.5, 0, 0.5), neighbours clamped to the frame.
double taps(double a, double b, double c) {
    double acc = -0.5 * a + 0.0;
    acc = 0.0 * b + acc;
    acc = 0.5 * c + acc;
    return acc;
}

struct Reference {
    std::vector<double> dx, dy, dxy;  // indexed as FrameB::values
};

Reference referenceOf(const FrameB& f) {
    const std::int64_t W = f.width, H = f.height, C = f.channels;
    Reference r{std::vector<double>(f.values.size()), std::vector<double>(f.values.size()),
                std::vector<double>(f.values.size())};
    const auto index = [&](std::int64_t x, std::int64_t y, std::int64_t c) {
        return static_cast<std::size_t>((y * W + x) * C + c);
    };
    for (std::int64_t y = 0; y < H; ++y)
        for (std::int64_t x = 0; x < W; ++x)
            for (std::int64_t c = 0; c < C; ++c) {
                const std::int64_t left = x > 0 ? x - 1 : 0, right = x + 1 < W ? x + 1 : W - 1;
                r.dx[index(x, y, c)] = taps(f.at(left, y, c), f.at(x, y, c), f.at(right, y, c));
            }
    for (std::int64_t y = 0; y < H; ++y)
        for (std::int64_t x = 0; x < W; ++x)
            for (std::int64_t c = 0; c < C; ++c) {
                const std::int64_t above = y > 0 ? y - 1 : 0, below = y + 1 < H ? y + 1 : H - 1;
                r.dy[index(x, y, c)] = taps(f.at(x, above, c), f.at(x, y, c), f.at(x, below, c));
                r.dxy[index(x, y, c)] = taps(r.dx[index(x, above, c)], r.dx[index(x, y, c)],
                                             r.dx[index(x, below, c)]);
            }
    return r;
}

// What a window holds, read by (x, y, c): B, Dx, Dy, Dxy.
struct Held {
    const double* images[4];
    std::int64_t at[4][3];  // per image: the strides of x, y and c
    std::int32_t mask[4];   // per image: of the line index (x or y)
    bool byColumns;

    double get(int image, std::int64_t x, std::int64_t y, std::int64_t c) const {
        const std::int64_t line = byColumns ? (x & mask[image]) : (y & mask[image]);
        const std::int64_t* s = at[image];
        return byColumns ? images[image][line * s[0] + y * s[1] + c * s[2]]
                         : images[image][x * s[0] + line * s[1] + c * s[2]];
    }
};

Held heldBy(const DerivativeWindow& w, std::int32_t height) {
    const std::int64_t H = height;
    return Held{{w.frame(), w.dx(), w.dy(), w.dxy()},
                {{H, 1, w.frameChannelStride()},
                 {H, 1, w.channelStride()},
                 {H, 1, w.channelStride()},
                 {H, 1, w.channelStride()}},
                {w.frameMask(), w.mask(), w.mask(), w.mask()},
                true};
}

Held heldBy(const RowWindow& w, std::int32_t channels) {
    const std::int64_t C = channels, n = w.rowLength();
    return Held{{w.frame(), w.dx(), w.dy(), w.dxy()},
                {{C, n, 1}, {C, n, 1}, {C, n, 1}, {C, n, 1}},
                {w.mask(), w.mask(), w.mask(), w.mask()},
                false};
}

// Lines first ... last of every image against the reference; the first
// differing element and its bits otherwise.
::testing::AssertionResult holdsLines(const Held& held, const FrameB& f, const Reference& r,
                                      std::int32_t first, std::int32_t last) {
    static const char* const names[] = {"B", "Dx", "Dy", "Dxy"};
    const std::vector<double>* expected[] = {&f.values, &r.dx, &r.dy, &r.dxy};
    for (int image = 0; image < 4; ++image)
        for (std::int64_t line = first; line <= last; ++line) {
            const std::int64_t across = held.byColumns ? f.height : f.width;
            for (std::int64_t k = 0; k < across; ++k)
                for (std::int64_t c = 0; c < f.channels; ++c) {
                    const std::int64_t x = held.byColumns ? line : k, y = held.byColumns ? k : line;
                    const double want =
                        (*expected[image])[static_cast<std::size_t>((y * f.width + x) * f.channels + c)];
                    const double got = held.get(image, x, y, c);
                    if (bitsOf(want) != bitsOf(got)) {
                        return ::testing::AssertionFailure()
                               << names[image] << " at x " << x << ", y " << y << ", channel " << c
                               << ": expected " << describeDouble(want) << ", held " << describeDouble(got);
                    }
                }
        }
    return ::testing::AssertionSuccess();
}

// The two windows behind one face: configure, open, cover lines, read.
struct ColumnWindowKind {
    static constexpr const char* kName = "column window";
    static constexpr bool kPlanar = true;
    using Window = DerivativeWindow;
    using Whole = SharedWholeImages;
    static std::int32_t lines(const FrameB& f) { return f.width; }
    static std::int32_t first() { return kFirstWindowColumns; }
    static Held held(const Window& w, const FrameB& f) { return heldBy(w, f.height); }
};

struct RowWindowKind {
    static constexpr const char* kName = "row window";
    static constexpr bool kPlanar = false;
    using Window = RowWindow;
    using Whole = SharedWholeRows;
    static std::int32_t lines(const FrameB& f) { return f.height; }
    static std::int32_t first() { return kFirstWindowRows; }
    static Held held(const Window& w, const FrameB& f) { return heldBy(w, f.channels); }
};

struct Shape {
    std::int32_t width, height, channels;
};

// Covers as lines from the start (>= 0) or from the end (< 0: n + value),
// clamped to the frame.
struct Cover {
    std::int32_t first, last;
};

template <typename Kind>
void runTable(const WarpPath& path) {
    const Shape shapes[] = {{40, 37, 3}, {37, 40, 2}, {5, 4, 2}, {1, 1, 1}, {3, 70, 1}, {70, 3, 4}};
    const Cover covers[] = {{0, 2},  {5, 11},  {-10, -1}, {3, 14}, {6, 8},
                            {0, 20}, {7, -1},  {-1, -1},  {0, 0}};
    for (const Shape& s : shapes)
        for (ElementClass elementClass : kClasses)
            for (bool shared : {false, true}) {
                const FrameB f = makeFrame(s.width, s.height, s.channels, elementClass, Kind::kPlanar);
                const Reference r = referenceOf(f);
                const std::int32_t n = Kind::lines(f);
                SCOPED_TRACE(::testing::Message()
                             << Kind::kName << ", " << s.width << "x" << s.height << "x" << s.channels
                             << ", class " << static_cast<int>(elementClass)
                             << (shared ? ", whole images shared" : ", alone"));
                typename Kind::Whole whole;
                typename Kind::Window window;
                window.configure(path, f.view());
                if (shared) window.shareWholeFrom(&whole);
                ASSERT_TRUE(window.open());
                for (const Cover& cover : covers) {
                    const auto clamp = [n](std::int32_t line) {
                        const std::int32_t at = line < 0 ? n + line : line;
                        return at < 0 ? 0 : (at > n - 1 ? n - 1 : at);
                    };
                    const std::int32_t first = clamp(cover.first), last = clamp(cover.last);
                    SCOPED_TRACE(::testing::Message() << "lines " << first << " ... " << last);
                    ASSERT_TRUE(window.cover(first, last));
                    ASSERT_TRUE(holdsLines(Kind::held(window, f), f, r, first, last));
                }
                window.close();
                whole.release();
            }
}

class WindowTable : public ::testing::TestWithParam<TestPath> {
protected:
    void SetUp() override {
        const std::string why = whyNotRunnable(GetParam());
        if (!why.empty()) GTEST_SKIP() << why;
    }
};

TEST_P(WindowTable, ColumnWindowHoldsTheReferenceLinesItCovers) {
    runTable<ColumnWindowKind>(*GetParam().path);
}

TEST_P(WindowTable, RowWindowHoldsTheReferenceLinesItCovers) {
    runTable<RowWindowKind>(*GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowTable, ::testing::ValuesIn(testPaths()),
                         [](const ::testing::TestParamInfo<TestPath>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::test

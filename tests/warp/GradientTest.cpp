// The warp's derivatives Wx and Wy with respect to the moved position, on
// every path of the table and the emulated 8 lanes: against an independent
// reading (the Hermite basis functions and their derivatives, in long
// double, from derivative images made here), against central differences of
// W, continuous across cell edges, 0 where A was taken and NaN at a NaN
// position; the same bits on every path, thread count and layout, and W's
// bits the same with and without them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestRandom.h"
#include "WarpBitCompare.h"
#include "WarpImplementations.h"
#include "support/WarpStatusCheck.h"
#include "warp/FlowWarp.h"
#include "warp/driver/WarpDriver.h"

namespace velmora::test {
namespace {

// Fed into the flow and into B by the layout test. A NaN position passes inside() and must give
// NaN derivatives, while an infinite one is outside and gives 0.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Shape {
    std::int32_t width, height, channels;
};

// Sets only the shape; the callers fill in the samples they rely on.
Image<double> shaped(const Shape& s) {
    Image<double> image;
    image.setShape(s.width, s.height, s.channels);
    return image;
}

// Samples are interleaved, rows first. With width 13 and 3 channels, pixel (2, 1), channel 1 is
// element (1 * 13 + 2) * 3 + 1 = 46. The cast comes before the multiplication so that the index is
// computed in 64 bits.
double& at(Image<double>& image, std::int32_t x, std::int32_t y, std::int32_t c = 0) {
    return image.samples[(static_cast<std::int64_t>(y) * image.width + x) * image.channels + c];
}
double at(const Image<double>& image, std::int64_t x, std::int64_t y, std::int64_t c = 0) {
    return image.samples[(y * image.width + x) * image.channels + c];
}

// A band-limited scene, or uniform noise, in [0, 1].
Image<double> smoothFrame(const Shape& s) {
    // The amplitudes 0.25 and 0.2 around 0.5 keep the samples between 0.05 and 0.95. The phase
    // depends on c, so the channels differ and mixing them up would show.
    Image<double> b = shaped(s);
    for (std::int32_t y = 0; y < s.height; ++y)
        for (std::int32_t x = 0; x < s.width; ++x)
            for (std::int32_t c = 0; c < s.channels; ++c)
                at(b, x, y, c) = 0.5 + 0.25 * std::sin(0.31 * x + 0.17 * y + c) +
                                 0.2 * std::cos(0.23 * y - 0.11 * x + 0.5 * c);
    return b;
}

// Takes one draw per element from the shared generator, so adding, removing or reordering calls
// changes the data of everything drawn later in the same test.
Image<double> randomFrame(const Shape& s, TestRandom& random) {
    Image<double> b = shaped(s);
    for (std::int32_t e = 0; e < b.elementCount; ++e) b.samples[e] = random.unit();
    return b;
}

// Flows over the whole frame and a little past it; U and V carry B's channels.
void randomFlow(const Shape& s, TestRandom& random, Image<double>& u, Image<double>& v) {
    // Only channel 0 of the flows is written below, and the position calculations in these tests
    // read channel 0 as well, whatever channel of W they check.
    u = shaped(s);
    v = shaped(s);
    for (std::int32_t y = 0; y < s.height; ++y)
        for (std::int32_t x = 0; x < s.width; ++x) {
            // Positions x + u run from -0.7 to width - 0.3, up to 0.7 past either border. At width
            // 13 that is -0.7 to 12.7, of which 0 to 12 lies inside, so both the patch and the
            // fallback to A get used.
            at(u, x, y) = random.uniform(-x - 0.7, s.width - x - 0.3);
            at(v, x, y) = random.uniform(-y - 0.7, s.height - y - 0.3);
        }
}

struct Results {
    Image<double> w, wx, wy;
};

// Takes A before B, while warpFrame takes B first. Swapping them in the call would still compile
// and would make the fallback the warped frame.
Results warpRecords(const WarpPath& path, int threads, const Image<double>& a,
                    const Image<double>& b, const Image<double>& u, const Image<double>& v) {
    Results r;
    warpFrame(b, a, r.w, r.wx, r.wy, u, v, WarpOptions{&path, threads, threads == 1 ? 0 : 1});
    return r;
}

// The same warp from planar column-major views into column-major results
// (the column route), turned back into records.
Results warpColumnMajor(const WarpPath& path, int threads, const Image<double>& a,
                        const Image<double>& b, const Image<double>& u, const Image<double>& v) {
    const std::int32_t W = b.width, H = b.height, C = b.channels;
    // These planar copies have to outlive runWarp, because the job's views are built over their
    // data. toPlanar takes width before height; the view functions below take height first.
    const std::vector<double> pa = toPlanar(a.samples, W, H, C), pb = toPlanar(b.samples, W, H, C);
    const std::vector<double> pu = toPlanar(u.samples, W, H, C), pv = toPlanar(v.samples, W, H, C);
    std::vector<double> planes[3];
    WarpJob job;
    job.fallback = columnMajorView(pa.data(), ElementClass::Double, false, H, W, C);
    job.frame = columnMajorView(pb.data(), ElementClass::Double, false, H, W, C);
    job.u = columnMajorView(pu.data(), ElementClass::Double, false, H, W, C);
    job.v = columnMajorView(pv.data(), ElementClass::Double, false, H, W, C);
    // The order W, Wx, Wy has to match images[] further down, since the index i pairs each plane
    // with its record.
    ResultView* views[3] = {&job.result, &job.gradientX, &job.gradientY};
    for (int i = 0; i < 3; ++i) {
        // The filler -7 makes an element that the warp never wrote differ from the record results.
        // The vector gets its full size before data() is taken, because a later resize could move
        // the storage.
        planes[i].assign(pa.size(), -7.0);
        *views[i] = columnMajorResult(planes[i].data(), H, W);
    }
    // An EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns Results. After a failure the planes are still converted and compared.
    EXPECT_TRUE(finished(runWarp(job, WarpOptions{&path, threads, threads == 1 ? 0 : 1})));
    Results r;
    Image<double>* images[3] = {&r.w, &r.wx, &r.wy};
    for (int i = 0; i < 3; ++i) {
        *images[i] = shaped({W, H, C});
        fromPlanar(planes[i], images[i]->samples, W, H, C);
    }
    return r;
}

// ---------------------------------------------------------------------------
// The independent reading: the patch as the sum of the Hermite basis
// functions weighted by the corner values and derivatives, differentiated
// through the basis functions.

struct Basis {
    // Index 0 belongs to the corner at s = 0 and index 1 to the one at s = 1. Cells are one pixel
    // wide, so slopes per pixel need no scaling.
    long double h[2], g[2], dh[2], dg[2];  // value bases, slope bases, their derivatives
};

// At s = 0.25 the value bases are 0.84375 and 0.15625, which add up to 1, and the slope bases are
// 0.140625 and -0.046875.
Basis basisAt(long double s) {
    Basis b;
    b.h[0] = 2 * s * s * s - 3 * s * s + 1;
    b.h[1] = -2 * s * s * s + 3 * s * s;
    b.g[0] = s * s * s - 2 * s * s + s;
    b.g[1] = s * s * s - s * s;
    // dh[0] and dh[1] cancel, so a constant frame has derivative 0. At s = 0 only dg[0] is
    // nonzero, and at s = 1 only dg[1]; both are 1 there. The derivative at a corner is thus the
    // slope stored there, which makes neighbouring cells agree on their shared edge.
    b.dh[0] = 6 * s * s - 6 * s;
    b.dh[1] = -6 * s * s + 6 * s;
    b.dg[0] = 3 * s * s - 4 * s + 1;
    b.dg[1] = 3 * s * s - 2 * s;
    return b;
}

struct Reading {
    long double value, dx, dy;
};

// Central differences with clamped borders, read from B directly.
long double sampleClamped(const Image<double>& b, std::int64_t x, std::int64_t y, int c) {
    // With width 4, x = -1 reads column 0 and x = 4 reads column 3.
    x = x < 0 ? 0 : (x >= b.width ? b.width - 1 : x);
    y = y < 0 ? 0 : (y >= b.height ? b.height - 1 : y);
    return at(b, x, y, c);
}
// The divisor stays 2 at the borders too, where clamping leaves only one step between the samples.
// In the row 0.3, 1.7, 2.9, 0.45 the slope is (1.7 - 0.3) / 2 = 0.7 at x = 0 and (2.9 - 0.3) / 2 =
// 1.3 at x = 1. With a single column it is 0.
long double slopeX(const Image<double>& b, std::int64_t x, std::int64_t y, int c) {
    return (sampleClamped(b, x + 1, y, c) - sampleClamped(b, x - 1, y, c)) / 2;
}
// The rows are clamped just as the columns are in slopeX, so a frame of one row has up == down and
// slope 0.
long double slopeY(const Image<double>& b, std::int64_t x, std::int64_t y, int c) {
    const std::int64_t up = y > 0 ? y - 1 : 0, down = y + 1 < b.height ? y + 1 : b.height - 1;
    return (sampleClamped(b, x, down, c) - sampleClamped(b, x, up, c)) / 2;
}
// The difference of slopeX between the rows above and below, which comes to a quarter of the
// signed sum of the four diagonal neighbours. In the interior of the golden frame, at (1, 1), it
// is (0.375 - 1.3) / 2 = -0.4625.
long double slopeXY(const Image<double>& b, std::int64_t x, std::int64_t y, int c) {
    const std::int64_t up = y > 0 ? y - 1 : 0, down = y + 1 < b.height ? y + 1 : b.height - 1;
    return (slopeX(b, x, down, c) - slopeX(b, x, up, c)) / 2;
}

// Needs a position for which inside() holds and which is not NaN. The casts below then truncate to
// the cell's upper left corner; for a negative position they would round the wrong way, and for
// NaN they are undefined.
Reading independentReading(const Image<double>& b, double X, double Y, int c) {
    const std::int64_t x0 = static_cast<std::int64_t>(X), y0 = static_cast<std::int64_t>(Y);
    // On the last column the far corner would lie outside, so it repeats the near one. This does
    // not affect the sum: the fraction is 0 there, and all the bases of index 1 and their
    // derivatives vanish at 0.
    const std::int64_t xs[2] = {x0, x0 + 1 < b.width ? x0 + 1 : b.width - 1};
    const std::int64_t ys[2] = {y0, y0 + 1 < b.height ? y0 + 1 : b.height - 1};
    const Basis bs = basisAt(static_cast<long double>(X) - x0);
    const Basis bt = basisAt(static_cast<long double>(Y) - y0);
    Reading r{0, 0, 0};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const long double f = at(b, xs[i], ys[j], c), fx = slopeX(b, xs[i], ys[j], c);
            const long double fy = slopeY(b, xs[i], ys[j], c), fxy = slopeXY(b, xs[i], ys[j], c);
            // Each corner quantity takes a slope basis along the axes it was differentiated in and
            // a value basis along the others: fx pairs g in x with h in y, and fxy pairs g with g.
            r.value += f * bs.h[i] * bt.h[j] + fx * bs.g[i] * bt.h[j] + fy * bs.h[i] * bt.g[j] +
                       fxy * bs.g[i] * bt.g[j];
            // The same sum with only the x factors replaced by their derivatives; dy below does so
            // with the y factors.
            r.dx += f * bs.dh[i] * bt.h[j] + fx * bs.dg[i] * bt.h[j] + fy * bs.dh[i] * bt.g[j] +
                    fxy * bs.dg[i] * bt.g[j];
            r.dy += f * bs.h[i] * bt.dh[j] + fx * bs.g[i] * bt.dh[j] + fy * bs.h[i] * bt.dg[j] +
                    fxy * bs.g[i] * bt.dg[j];
        }
    return r;
}

// Written as a negation so that a NaN coordinate, for which each comparison is false, does not
// count as outside. Both borders belong to the frame: at width 4, X = 3 is inside and 3.01 is not.
// At width 1 only X = 0 is inside.
bool inside(double X, double Y, const Image<double>& b) {
    return !(X < 0 || X > b.width - 1 || Y < 0 || Y > b.height - 1);
}

// Farther than `margin` from every cell edge (integer positions).
bool awayFromEdges(double position, double margin) {
    const double fraction = position - std::floor(position);
    return fraction > margin && fraction < 1 - margin;
}

// Scales the tolerance of the finite differences. The first sample is read before the loop, so the
// image must not be empty.
double rangeOf(const Image<double>& b) {
    double low = b.samples[0], high = b.samples[0];
    for (std::int32_t e = 0; e < b.elementCount; ++e) {
        low = std::fmin(low, b.samples[e]);
        high = std::fmax(high, b.samples[e]);
    }
    return high - low;
}

// Adding step to the flow moves each position by the same amount, which is how the test samples W
// on either side of a position.
Image<double> shifted(const Image<double>& flow, double step) {
    Image<double> moved = flow;
    for (std::int32_t e = 0; e < moved.elementCount; ++e) moved.samples[e] += step;
    return moved;
}

std::string label(const char* name, std::int64_t x, std::int64_t y, std::int64_t c) {
    std::ostringstream text;
    text << name << " of pixel (" << x << ", " << y << "), channel " << c;
    return text.str();
}

class Gradient : public ::testing::TestWithParam<TestPath> {
protected:
    // An empty reason means the path can run here. Otherwise the skip in SetUp keeps the test body
    // from running, and the path is reported as skipped, not failed.
    void SetUp() override {
        const std::string why = whyNotRunnable(GetParam());
        if (!why.empty()) GTEST_SKIP() << why;
    }
    const WarpPath& path() const { return *GetParam().path; }
};

// Includes a single column and a single row, where the far corners collapse onto the near ones,
// and 17 channels, which is two groups of 8 lanes and one left over.
const Shape kShapes[] = {{13, 11, 3}, {37, 29, 1}, {1, 6, 2}, {9, 1, 1}, {6, 5, 17}};

TEST_P(Gradient, MatchesTheHermiteBasisAndCentralDifferencesOfW) {
    // A balance of two errors: the cubic's truncation error shrinks with h * h = 1e-8, while a
    // rounding error near 1e-16 in W is multiplied by 1 / (2h) = 5000. Both stay well below the
    // bound of 1e-6 times the range.
    const double h = 1e-4;
    TestRandom random(3401);
    for (const Shape& s : kShapes) {
        for (bool smooth : {true, false}) {
            SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + "x" +
                         std::to_string(s.channels) + (smooth ? " smooth" : " random"));
            const Image<double> b = smooth ? smoothFrame(s) : randomFrame(s, random);
            const Image<double> a = randomFrame(s, random);
            Image<double> u, v;
            randomFlow(s, random, u, v);
            const Results r = warpRecords(path(), 1, a, b, u, v);
            // W at the positions moved by +-h along each axis.
            Image<double> w[4];
            // These calls use the overload without derivatives, so the differences rest on plain
            // W.
            warpFrame(b, a, w[0], shifted(u, h), v, WarpOptions{&path()});
            warpFrame(b, a, w[1], shifted(u, -h), v, WarpOptions{&path()});
            warpFrame(b, a, w[2], u, shifted(v, h), WarpOptions{&path()});
            warpFrame(b, a, w[3], u, shifted(v, -h), WarpOptions{&path()});
            const double range = rangeOf(b);
            for (std::int32_t y = 0; y < s.height; ++y)
                for (std::int32_t x = 0; x < s.width; ++x) {
                    const double X = x + at(u, x, y), Y = y + at(v, x, y);
                    for (std::int32_t c = 0; c < s.channels; ++c) {
                        const double wx = at(r.wx, x, y, c), wy = at(r.wy, x, y, c);
                        if (!inside(X, Y, b)) {
                            // Comparing bits instead of values also rejects -0.0.
                            ASSERT_EQ(bitsOf(0.0), bitsOf(wx)) << label("Wx", x, y, c);
                            ASSERT_EQ(bitsOf(0.0), bitsOf(wy)) << label("Wy", x, y, c);
                            continue;
                        }
                        const Reading reading = independentReading(b, X, Y, c);
                        // An absolute bound fits here because the samples lie in [0, 1].
                        ASSERT_NEAR(static_cast<double>(reading.value), at(r.w, x, y, c), 1e-12)
                            << label("W", x, y, c);
                        ASSERT_NEAR(static_cast<double>(reading.dx), wx, 1e-12) << label("Wx", x, y, c);
                        ASSERT_NEAR(static_cast<double>(reading.dy), wy, 1e-12) << label("Wy", x, y, c);
                        // The margin of 2h keeps both moved positions in the same cell, and so
                        // inside the frame. Across an edge the difference would mix two cubics,
                        // and past the border one of the values would come from A.
                        if (awayFromEdges(X, 2 * h) && s.width > 1) {
                            const double difference = (at(w[0], x, y, c) - at(w[1], x, y, c)) / (2 * h);
                            ASSERT_NEAR(difference, wx, 1e-6 * range) << label("Wx", x, y, c);
                        }
                        if (awayFromEdges(Y, 2 * h) && s.height > 1) {
                            const double difference = (at(w[2], x, y, c) - at(w[3], x, y, c)) / (2 * h);
                            ASSERT_NEAR(difference, wy, 1e-6 * range) << label("Wy", x, y, c);
                        }
                    }
                }
        }
    }
}

// Pairs of pixels: one exactly on a cell edge, its neighbour a hair before
// it (the left or upper limit, in the cell before).
TEST_P(Gradient, ContinuousAcrossCellEdges) {
    // The width has to be even: only then do pixels x and x + 1, with x even, get the same pair
    // number below.
    const Shape s{10, 8, 2};
    TestRandom random(3402);
    const Image<double> b = randomFrame(s, random), a = randomFrame(s, random);
    for (int axis = 0; axis < 2; ++axis) {
        Image<double> u = shaped(s), v = shaped(s);
        for (std::int32_t y = 0; y < s.height; ++y)
            for (std::int32_t x = 0; x < s.width; ++x) {
                // Edge k = 1 + (pixel pair number) % (extent - 2), other axis mid-cell.
                const std::int32_t pair = (y * s.width + x) / 2;
                const bool before = (x % 2) == 1;
                const std::int32_t extent = axis == 0 ? s.width : s.height;
                // Along x the edges run from 1 to 8, the interior columns of a frame 10 wide.
                // Pixel (4, 2) has pair 12 and edge 1 + 12 % 8 = 5, so it reads cell 5 at fraction
                // 0; its neighbour (5, 2) reads cell 4 just short of fraction 1.
                const double edge = 1 + pair % (extent - 2) - (before ? 1e-9 : 0.0);
                // Built from y or x / 2, which both pixels of a pair share, so they differ only
                // along the tested axis.
                const double across = axis == 0 ? 0.37 + y % (s.height - 1) : 0.61 + (x / 2) % (s.width - 1);
                // The warp adds the pixel's own coordinate back. For the pixel on the edge this
                // flow component is a whole number, so the sum lands exactly on the edge.
                at(u, x, y) = (axis == 0 ? edge : across) - x;
                at(v, x, y) = (axis == 0 ? across : edge) - y;
            }
        const Results r = warpRecords(path(), 1, a, b, u, v);
        for (std::int32_t y = 0; y < s.height; ++y)
            for (std::int32_t x = 0; x + 1 < s.width; x += 2)
                for (std::int32_t c = 0; c < s.channels; ++c) {
                    const char* which = axis == 0 ? "across a column edge" : "across a row edge";
                    SCOPED_TRACE(which);
                    // A step of 1e-9 changes a smooth surface by roughly that much times its
                    // slope, far below 1e-7, so a larger gap means that the two cells disagree.
                    EXPECT_NEAR(at(r.w, x, y, c), at(r.w, x + 1, y, c), 1e-7) << label("W", x, y, c);
                    EXPECT_NEAR(at(r.wx, x, y, c), at(r.wx, x + 1, y, c), 1e-7) << label("Wx", x, y, c);
                    EXPECT_NEAR(at(r.wy, x, y, c), at(r.wy, x + 1, y, c), 1e-7) << label("Wy", x, y, c);
                }
    }
}

// Specials in the flow and in B: NaN positions (inside by the rule) give
// NaN, outside ones (infinities, huge) 0; every element written (the
// column-major results start at -7).
TEST_P(Gradient, SameBitsOnEveryPathThreadCountAndLayout) {
    const WarpPath& scalar = *findPath("scalar");
    TestRandom random(3403);
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + "x" +
                     std::to_string(s.channels));
        Image<double> b = randomFrame(s, random);
        const Image<double> a = randomFrame(s, random);
        Image<double> u, v;
        randomFlow(s, random, u, v);
        const double specials[] = {kNaN, kInf, -kInf, 1e300, -0.0};
        // Steps through the specials in turn while alternating between u and v: pixel 0 gets NaN
        // in u, 5 infinity in v, 10 minus infinity in u, 15 1e300 in v, 20 -0.0 in u. The -0.0
        // leaves its coordinate unmoved and so stays an ordinary position along that axis.
        for (std::int32_t p = 0; p < s.width * s.height; p += 5) {
            (p % 2 == 0 ? u : v).samples[p * s.channels] = specials[(p / 5) % 5];
        }
        // One NaN sample also enters the slopes of its neighbours, so several patches carry NaN
        // although their positions are ordinary.
        if (b.elementCount > 4) b.samples[b.elementCount / 2] = kNaN;
        // The scalar path on one thread and records is the reference for all the combinations
        // below, its own included.
        const Results expected = warpRecords(scalar, 1, a, b, u, v);
        Image<double> plain;
        warpFrame(b, a, plain, u, v, WarpOptions{&scalar});
        EXPECT_TRUE(sameImage(plain, expected.w)) << "W changed by asking for its derivatives";
        for (std::int32_t y = 0; y < s.height; ++y)
            for (std::int32_t x = 0; x < s.width; ++x) {
                if (!std::isnan(at(u, x, y)) && !std::isnan(at(v, x, y))) continue;
                // One NaN coordinate is not enough for a NaN result: if the other one is outside,
                // the pixel takes A and its derivatives are 0.
                if (!inside(x + at(u, x, y), y + at(v, x, y), b)) continue;
                EXPECT_TRUE(std::isnan(at(expected.wx, x, y))) << label("Wx", x, y, 0);
                EXPECT_TRUE(std::isnan(at(expected.wy, x, y))) << label("Wy", x, y, 0);
            }
        // The shape 9 x 1 has fewer rows than 3 or 7 threads, so the split of the work is also
        // tested with too little to share out.
        for (int threads : {1, 3, 7}) {
            for (bool columns : {false, true}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, " +
                             (columns ? "column-major views" : "records"));
                const Results r = columns ? warpColumnMajor(path(), threads, a, b, u, v)
                                          : warpRecords(path(), threads, a, b, u, v);
                EXPECT_TRUE(sameImage(expected.w, r.w)) << "W";
                EXPECT_TRUE(sameImage(expected.wx, r.wx)) << "Wx";
                EXPECT_TRUE(sameImage(expected.wy, r.wy)) << "Wy";
            }
        }
    }
}

// The frame of GoldenBitsTest: Wx and Wy bit for bit as a plain reading of
// the arithmetic gives them (worked out apart from this code, every product
// rounded, sums in the written order), the same in every build: pixels 2,
// 7, 9 and 11 leave the frame.
TEST_P(Gradient, GoldenBitsOfASmallFrame) {
    const std::int32_t W = 4, H = 3;
    const double b[] = {0.3, 1.7, 2.9, 0.45, 3.3, -1.1, 0.8, 2.6, -0.7, 1.9, 0.05, 1.35};
    const double u[] = {0.3, -0.45, 0.7, -0.2, 0.15, 0.6, -0.35, 0.9, 0.55, -0.8, 0.25, -0.6};
    const double v[] = {0.4, 0.35, -0.1, 0.75, -0.55, 0.2, 0.65, -0.3, -0.15, 0.45, -0.7, 0.1};
    // In row order, like b, u and v. Pixel 2, for example, is (2, 0) with v = -0.1, so Y = -0.1 is
    // outside and its entry is zero.
    const std::uint64_t wxBits[] = {
        0xbff887a072d1aeb6, 0xbff08c6337a80cf8, 0x0000000000000000, 0x3fe56bf7ced9169a,
        0xbff8c41ef8487b99, 0x40013486f049a99b, 0xbfe9d031a6d698e0, 0x0000000000000000,
        0x40031366b1e5c0be, 0x0000000000000000, 0x400198be0ded288d, 0x0000000000000000};
    const std::uint64_t wyBits[] = {
        0x40011df6db940feb, 0xbfd9754c404a72fc, 0x0000000000000000, 0x3ff7e84b5dcc63f6,
        0x400b74128a61176f, 0x3fe145953586ca8a, 0x3ff5d15b2c40d0aa, 0x0000000000000000,
        0x3fca46ce571087f0, 0x0000000000000000, 0xbff4d4147ae147af, 0x0000000000000000};
    Image<double> frameB = shaped({W, H, 1}), frameA = shaped({W, H, 1});
    Image<double> flowU = shaped({W, H, 1}), flowV = shaped({W, H, 1});
    for (std::int32_t i = 0; i < W * H; ++i) {
        frameB.samples[i] = b[i];
        frameA.samples[i] = 9.5 + i;
        flowU.samples[i] = u[i];
        flowV.samples[i] = v[i];
    }
    std::vector<double> wx, wy;
    for (int i = 0; i < W * H; ++i) {
        wx.push_back(fromBits(wxBits[i]));
        wy.push_back(fromBits(wyBits[i]));
    }
    for (bool columns : {false, true}) {
        SCOPED_TRACE(columns ? "column-major views" : "records");
        const Results r = columns ? warpColumnMajor(path(), 1, frameA, frameB, flowU, flowV)
                                  : warpRecords(path(), 1, frameA, frameB, flowU, flowV);
        // Only the derivatives are compared here; the bits of W for the same input are held by
        // GoldenWarp.
        EXPECT_TRUE(bitsEqual(wx.data(), r.wx.samples, wx.size())) << "Wx";
        EXPECT_TRUE(bitsEqual(wy.data(), r.wy.samples, wy.size())) << "Wy";
    }
}

// One instance for each entry of testPaths(). GoogleTest requires the names to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, Gradient, ::testing::ValuesIn(testPaths()),
                         [](const ::testing::TestParamInfo<TestPath>& info) { return info.param.name; });

// The record overload: results reshaped as W is; one record for two results
// refused before anything is written.
TEST(GradientRecords, ReshapedAsTheResultAndDistinct) {
    const Shape s{7, 4, 2};
    TestRandom random(3404);
    const Image<double> a = randomFrame(s, random), b = randomFrame(s, random);
    Image<double> u, v;
    randomFlow(s, random, u, v);
    // wx starts with a wrong shape and the other two with none, so both cases have to end up in
    // the shape of B.
    Image<double> w, wx = shaped({2, 2, 5}), wy;
    b.warpFrame(a, w, wx, wy, u, v);
    for (const Image<double>* image : {&w, &wx, &wy}) {
        EXPECT_EQ(s.width, image->width);
        EXPECT_EQ(s.height, image->height);
        EXPECT_EQ(s.channels, image->channels);
    }
    Image<double> same;
    // W and Wx share a record here, Wx and Wy in the next call. Were this accepted, one result
    // would overwrite the other.
    EXPECT_THROW(b.warpFrame(a, same, same, wy, u, v), std::invalid_argument);
    EXPECT_THROW(b.warpFrame(a, w, wx, wx, u, v), std::invalid_argument);
    // Still empty, so the refusal came before the record was even reshaped.
    EXPECT_EQ(0, same.elementCount);
}

// The job's two views: both or neither, in the result's layout.
TEST(GradientViews, RefusedUnlessBothInTheResultsLayout) {
    const Shape s{5, 4, 1};
    std::vector<double> frame(20, 1.0), flow(20, 0.25), out[3];
    for (std::vector<double>& o : out) o.assign(20, 0.0);
    WarpJob job;
    // One buffer can serve as both A and B, and one as both U and V, because the warp only reads
    // them.
    job.fallback = job.frame = columnMajorView(frame.data(), ElementClass::Double, false, s.height, s.width, 1);
    job.u = job.v = columnMajorView(flow.data(), ElementClass::Double, false, s.height, s.width, 1);
    job.result = columnMajorResult(out[0].data(), s.height, s.width);
    // gradientY is deliberately left unset for the first run, which must name it as the offending
    // argument.
    job.gradientX = columnMajorResult(out[1].data(), s.height, s.width);
    WarpStatus status = runWarp(job, WarpOptions{});
    EXPECT_EQ(WarpOutcome::InvalidJob, status.outcome);
    EXPECT_STREQ("gradientY", status.argument) << status.reason;
    // Now both views are set, but this one is interleaved while the result is column-major.
    job.gradientY = interleavedResult(out[2].data(), s.width, 1);
    status = runWarp(job, WarpOptions{});
    EXPECT_EQ(WarpOutcome::InvalidJob, status.outcome);
    EXPECT_STREQ("gradientY", status.argument) << status.reason;
    EXPECT_NE(nullptr, std::strstr(status.reason, "the result's layout")) << status.reason;
    // The frame and the fallback are both 1.0 throughout, so any pixel written by a refused run
    // would no longer be 0.
    for (double e : out[0]) EXPECT_EQ(0.0, e) << "a refused job wrote its result";
    job.gradientY = columnMajorResult(out[2].data(), s.height, s.width);
    // The same job goes through once gradientY matches, which shows that this view alone caused
    // the two refusals.
    EXPECT_TRUE(finished(runWarp(job, WarpOptions{})));
}

}  // namespace
}  // namespace velmora::test

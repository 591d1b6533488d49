// The front end's whole call (runImageJob) against plain code written from
// the formulas: the image and the reference read as unit doubles, the guide
// maps of every channel summed in order, smoothed along columns then rows
// with the borders replicated, the driver on doubles, and the result
// written back in the image's class. Bit for bit, for every class, guide,
// order, thread count and instruction set; and the module's separable
// smoothing within a few units in the last place of a plain 2-D correlation.
#include "core/test_support.h"

#include "common/exp/exp_log.h"
#include "frontend/guide_smoothing.h"
#include "common/kernels/kernels.h"
#include "frontend/kernels/front_end_kernels.h"
#include "common/kernel_radius.h"
#include "frontend/noise_estimate.h"
#include "common/parallel.h"
#include "frontend/scale_choice.h"
#include "frontend/whole_call.h"
#include "triple/guide_gradients_multilag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace edgesmooth {
namespace {

using Plane = std::vector<double>;

// ---- plain references -------------------------------------------------

template <class T>
double plainUnit(T v)
{
    // Floating classes pass through unscaled, so a double keeps its bits, while a single widens
    // exactly and may lie outside [0, 1].
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(v);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        // Dividing by 2^64 with no offset maps the lowest int64 to -0.5 and 0 to exactly 0. The
        // value 1 becomes 2^-64, which a double still tells apart from 0.
        return static_cast<double>(v) / 18446744073709551616.0;
    } else {
        const double lo = static_cast<double>(std::numeric_limits<T>::min());
        const double hi = static_cast<double>(std::numeric_limits<T>::max());
        // With uint8, 51 gives 51 / 255 = 0.2. With int8, -128 gives 0 and 127 gives 255 / 255 =
        // 1. For uint64, hi itself rounds to 2^64, so the divisor is that power of two.
        return (static_cast<double>(v) - lo) / (hi - lo);
    }
}

// Octave's conversion of a double to an integer class: NaN is 0, beyond
// either end the end, else the nearest integer, halves away from zero; the
// top of a 64-bit class rounds up to a power of two, so the last double
// below it is the last that rounds.
template <class T>
T plainBack(double x)
{
    // No clamping or rounding to integers here: NaN, infinities and values outside [0, 1] survive
    // in the floating classes.
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(x);
    } else {
        // Must mirror plainUnit, which adds no offset for int64. Adding lo on one side only would
        // shift each value by half the range.
        const bool centred = std::is_same_v<T, std::int64_t>;
        const double lo = static_cast<double>(std::numeric_limits<T>::min());
        const double hi = static_cast<double>(std::numeric_limits<T>::max());
        // The maximum of a 64-bit class is not a double: 2^63 - 1 becomes 2^63, and casting that
        // back to int64 is undefined. nextafter steps down to 2^63 - 1024, the largest double that
        // may be cast; anything above it takes the maximum directly.
        const double top = sizeof(T) == 8 ? std::nextafter(hi, 0.0) : hi;
        // For uint8, 0.5 gives 127.5, which rounds to 128. For int8 it gives 127.5 - 128 = -0.5,
        // which rounds away from zero to -1.
        const double y = x * (hi - lo) + (centred ? 0.0 : lo);
        // This test comes before the range checks because NaN fails both comparisons and would
        // reach the integer cast, which is undefined for it.
        if (std::isnan(y)) {
            return 0;
        }
        if (y < lo) {
            return std::numeric_limits<T>::min();
        }
        if (y > top) {
            return std::numeric_limits<T>::max();
        }
        // std::round takes halves away from zero whatever the current rounding mode, unlike
        // std::nearbyint.
        return static_cast<T>(std::round(y));
    }
}

// The 1-D Gaussian of fspecial's definition, normalised to sum 1.
std::vector<double> plainWeights(double sigma, int radius)
{
    // The weight of offset t ends up at w[radius + t], 2 * radius + 1 entries in all. With sigma
    // 0.5 and radius 1, the raw values exp(-2), 1, exp(-2) sum to 1.2707 and become about 0.1065,
    // 0.7870, 0.1065.
    std::vector<double> w;
    double sum = 0.0;
    for (int t = -radius; t <= radius; ++t) {
        // Uses the project's own exp, not std::exp: the callers compare results bit for bit, and
        // two libraries may differ in the last place. The grouping of sigma * sigma matters for
        // the same reason.
        w.push_back(edgesmooth::exp(-(static_cast<double>(t) * t) / (2.0 * (sigma * sigma))));
        sum = sum + w.back();
    }
    // Divides each weight by the sum rather than multiplying by its reciprocal, which would round
    // differently.
    for (double& x : w) {
        x = x / sum;
    }
    return w;
}

// Replicates the border: with n = 4, index -2 reads 0 and index 5 reads 3. It needs n of at least
// 1, and copes with offsets of any size, so a kernel may be wider than the image.
int clampTo(int i, int n)
{
    return std::min(std::max(i, 0), n - 1);
}

// Along columns, then along rows, each sum in the order of the offsets.
Plane plainSeparable(const Plane& map, int M, int N, double sigma)
{
    // The radius comes from the production function, so this reference checks the sums and not the
    // choice of radius.
    const int r = static_cast<int>(guideKernelRadius(sigma));
    const std::vector<double> w = plainWeights(sigma, r);
    Plane down(map.size()), out(map.size());
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < M; ++i) {
            // The sum starts from the first product, not from 0.0: adding -0.0 to 0.0 gives +0.0,
            // so a sum made up of negative zeros would lose its sign and fail a comparison of
            // bits.
            double acc = w[0] * map[clampTo(i - r, M) + j * M];
            for (int t = -r + 1; t <= r; ++t) {
                acc = acc + w[r + t] * map[clampTo(i + t, M) + j * M];
            }
            down[i + j * M] = acc;
        }
    }
    // The second pass reads the first pass's result. Swapping the two passes would give the same
    // value in exact arithmetic but other roundings, and the bitwise comparisons would fail.
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < M; ++i) {
            double acc = w[0] * down[i + clampTo(j - r, N) * M];
            for (int t = -r + 1; t <= r; ++t) {
                acc = acc + w[r + t] * down[i + clampTo(j + t, N) * M];
            }
            out[i + j * M] = acc;
        }
    }
    return out;
}

// The 2-D correlation with the outer product of the weights, summed over
// the whole kernel in one sum.
Plane plainCorrelation(const Plane& map, int M, int N, double sigma)
{
    // Each pixel costs (2r + 1)^2 products instead of the 2(2r + 1) of two passes. The roundings
    // differ from plainSeparable's, so this result is compared within a tolerance and not by bits.
    const int r = static_cast<int>(guideKernelRadius(sigma));
    const std::vector<double> w = plainWeights(sigma, r);
    Plane out(map.size());
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < M; ++i) {
            double acc = 0.0;
            for (int s = -r; s <= r; ++s) {
                for (int t = -r; t <= r; ++t) {
                    acc += (w[r + t] * w[r + s]) * map[clampTo(i + t, M) + clampTo(j + s, N) * M];
                }
            }
            out[i + j * M] = acc;
        }
    }
    return out;
}

// Pixels in their own class, as raw bytes: column-major planes, one channel after another. For a
// stack the bytes hold several frames while M, N and C still describe one, so the number of
// elements has to be taken from bytes.size().
struct Image {
    PixelClass cls;
    std::vector<unsigned char> bytes;
    int M, N, C;
    // The view borrows the bytes: it is valid only while this Image lives and its vector is not
    // reallocated. It describes one frame; runJob sets the frame count on its copy.
    PixelImage view() const { return PixelImage{bytes.data(), cls, M, N, C}; }
};

// The argument's value is irrelevant, only its type counts, which a generic lambda recovers with
// decltype. All branches share one deduced return type, so f must return the same type for each
// class. Logical falls to the default and would be treated as double, so callers deal with it
// beforehand.
template <class F>
auto withClass(PixelClass cls, F&& f)
{
    switch (cls) {
    case PixelClass::single: return f(float{});
    case PixelClass::uint8: return f(std::uint8_t{});
    case PixelClass::int8: return f(std::int8_t{});
    case PixelClass::int16: return f(std::int16_t{});
    case PixelClass::uint16: return f(std::uint16_t{});
    case PixelClass::int32: return f(std::int32_t{});
    case PixelClass::uint32: return f(std::uint32_t{});
    case PixelClass::int64: return f(std::int64_t{});
    case PixelClass::uint64: return f(std::uint64_t{});
    default: return f(double{});
    }
}

// An image of the class from unit values in [0, 1] (logical: above 0.5).
Image imageOf(PixelClass cls, const Plane& units, int M, int N, int C)
{
    Image im{cls, std::vector<unsigned char>(units.size() * elementBytes(cls)), M, N, C};
    // Logical stores one byte per pixel and has to return before withClass, which would write
    // doubles into this buffer. A unit of exactly 0.5 gives 0.
    if (cls == PixelClass::logical) {
        for (std::size_t i = 0; i < units.size(); ++i) {
            im.bytes[i] = units[i] > 0.5;
        }
        return im;
    }
    withClass(cls, [&](auto t) {
        using T = decltype(t);
        T* p = reinterpret_cast<T*>(im.bytes.data());
        for (std::size_t i = 0; i < units.size(); ++i) {
            // int64 is read centred on 0: its unit values span [-0.5, 0.5).
            p[i] = plainBack<T>(std::is_same_v<T, std::int64_t> ? units[i] - 0.5 : units[i]);
        }
        return 0;
    });
    return im;
}

// The inverse direction of imageOf: the oracle's way of reading an image. For int64 the units come
// back centred on 0, so they lie in [-0.5, 0.5] and not in [0, 1].
Plane unitsOf(const Image& im)
{
    // The count comes from the bytes, so all channels, and all frames of a stack, are converted in
    // one run.
    Plane x(im.bytes.size() / elementBytes(im.cls));
    if (im.cls == PixelClass::logical) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = im.bytes[i];
        }
        return x;
    }
    withClass(im.cls, [&](auto t) {
        using T = decltype(t);
        const T* p = reinterpret_cast<const T*>(im.bytes.data());
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = plainUnit(p[i]);
        }
        return 0;
    });
    return x;
}

// Turns the oracle's doubles into the bytes the call should have written. Unlike imageOf it does
// not shift int64, because these units were already read centred by unitsOf. NaN becomes 0 in an
// integer class, and in logical too, since NaN > 0.5 is false.
std::vector<unsigned char> bytesOf(const Plane& x, PixelClass cls)
{
    std::vector<unsigned char> b(x.size() * elementBytes(cls));
    if (cls == PixelClass::logical) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            b[i] = x[i] > 0.5;
        }
        return b;
    }
    withClass(cls, [&](auto t) {
        using T = decltype(t);
        T* p = reinterpret_cast<T*>(b.data());
        for (std::size_t i = 0; i < x.size(); ++i) {
            p[i] = plainBack<T>(x[i]);
        }
        return 0;
    });
    return b;
}

// Copies channel c, the elements from c * P up to but not including (c + 1) * P, where P is the
// number of pixels of one plane.
Plane planeOf(const Plane& x, int c, std::size_t P)
{
    return Plane(x.begin() + static_cast<long>(c * P), x.begin() + static_cast<long>((c + 1) * P));
}

// The guide channels of a group as plain planes: the reference's channel,
// the luminance of three, or the mean of the others.
std::vector<Plane> plainGuides(const Plane& ref, int K, std::size_t P, ColourGuide guide, int group, bool splits)
{
    std::vector<Plane> g;
    if (guide == ColourGuide::luminance) {
        Plane l(P);
        for (std::size_t i = 0; i < P; ++i) {
            if (K == 1) {
                l[i] = ref[i];
            } else if (K == 3) {
                // The parentheses fix the order as red plus green, then blue, which decides the
                // last bit. The weights add to 0.9999, so a white pixel has luminance 0.9999 and
                // not 1.
                l[i] = ((0.2989 * ref[i]) + (0.5870 * ref[P + i])) + (0.1140 * ref[2 * P + i]);
            } else {
                // Sums in channel order and divides once at the end. Dividing each channel first
                // would round K times.
                double s = 0.0;
                for (int k = 0; k < K; ++k) {
                    s = s + ref[k * P + i];
                }
                l[i] = s / K;
            }
        }
        g.push_back(l);
    } else if (splits) {
        // In a split job, group g is guided by reference channel g alone, so the reference needs
        // at least as many channels as the image.
        g.push_back(planeOf(ref, group, P));
    } else {
        // In a joint guide each reference channel stays a plane of its own; plainMaps then adds up
        // their gradients, not their values, so opposite edges in two channels need not cancel as
        // they would in a mean.
        for (int k = 0; k < K; ++k) {
            g.push_back(planeOf(ref, k, P));
        }
    }
    return g;
}

// The six maps H1, V1, ... of the guide channels, summed channel after
// channel.
std::vector<Plane> plainMaps(const std::vector<Plane>& guides, int M, int N)
{
    // Maps are stored as H1, V1, H2, V2, H3, V3: lag k + 1 has its row map at 2 * k and its column
    // map at 2 * k + 1. The callers and linkMissing rely on this order.
    const std::size_t P = static_cast<std::size_t>(M) * N;
    std::vector<Plane> maps(6, Plane(P, 0.0));
    for (const Plane& q : guides) {
        std::vector<Plane> one(6, Plane(P));
        guideGradientsMultiLag(one[0].data(), one[1].data(), one[2].data(), one[3].data(), one[4].data(),
                               one[5].data(), q.data(), M, N);
        for (int m = 0; m < 6; ++m) {
            for (std::size_t i = 0; i < P; ++i) {
                // The first channel is assigned and the later ones added, in order, since
                // floating-point addition is not associative. The first is recognised by its
                // address, so q has to stay a reference into guides; a copy would never match and
                // the maps would start from the zeros instead.
                maps[m][i] = &q == &guides[0] ? one[m][i] : maps[m][i] + one[m][i];
            }
        }
    }
    return maps;
}

// One call's input, shared by runJob and the oracles. When ownReference is set, reference stays
// empty and is not read. jobOf replaces sigma_r and guide_sigma with those of the case; the other
// defaults hold unless a test changes them.
struct Job {
    Image image;
    Image reference;
    bool ownReference;
    ColourGuide guide;
    Order order;
    double sigma_s = 5;
    double sigma_r = 0.3;
    double threshold = 0.01;
    double guide_sigma = 0.5;
    int iterations = 2;
};

// The call under test and the oracles both read this array, so changing a tap moves both sides
// together.
const double kTaps[3] = {-0.6, -0.25, -0.1};

// rangeSigma and span hold one entry per group of channels. refused is the index of the first
// group whose settings were rejected, or -1, and out is meaningful only in the latter case.
// unfilled counts pixels, not channel values.
struct Result {
    std::vector<unsigned char> out;
    std::vector<double> rangeSigma;
    std::vector<double> span;
    int refused;
    Index unfilled = 0;
};

// Missing pixels filled (and the mask, M x N, of further ones), or not; a
// stack of `frames` frames in the image's bytes, under a reference of
// `referenceFrames`.
struct Filling {
    bool fill = false;
    std::vector<std::uint8_t> mask;
    int frames = 1;
    int referenceFrames = 1;
};

// Runs the production call. The job holds pointers into j, filling, kTaps and r, so all of them
// have to stay in place until runImageJob returns.
Result runJob(const Job& j, int threads, Isa isa, const Filling& filling = Filling{})
{
    ImageJob job{};
    job.image = j.image.view();
    job.image.frames = filling.frames;
    // Copied after the frame count was set, so that an image guiding itself has a reference frame
    // for each of its own. filling.referenceFrames is ignored in that case.
    job.reference = j.ownReference ? job.image : j.reference.view();
    job.reference.frames = j.ownReference ? filling.frames : filling.referenceFrames;
    job.fillMissing = filling.fill;
    job.mask = filling.mask.empty() ? nullptr : filling.mask.data();
    job.ownGuide = j.ownReference;
    job.colourGuide = j.guide;
    job.order = j.order;
    job.taps = kTaps;
    // A pointer and not a value: autoCall passes null here to have the scale chosen, whereas this
    // path fixes both scales.
    job.sigma_s = &j.sigma_s;
    job.threshold = j.threshold;
    job.guide_sigma = j.guide_sigma;
    job.iterations = j.iterations;
    job.threads = threads;
    Result r;
    // A recognisable fill, so that a test can tell an output that was left alone from one that was
    // written.
    r.out.assign(j.image.bytes.size(), 0xA5);
    job.output = r.out.data();
    // groupCount reads the job, so the fields it may depend on are set first, and only then are
    // the per-group arrays sized.
    const int groups = groupCount(job);
    r.rangeSigma.assign(groups, j.sigma_r);
    // A computed span is a sum of ranges and so at least 0. A -1 left behind therefore shows up as
    // a difference from the oracle.
    r.span.assign(groups, -1);
    // The same array is the input here and the report's output below. Its pointer may be taken
    // only after the assign above, which can reallocate.
    job.sigma_r = r.rangeSigma.data();
    JobReport report{};
    report.rangeSigma = r.rangeSigma.data();
    report.span = r.span.data();
    runImageJob(job, report, isa);
    r.refused = report.refusedGroup;
    r.unfilled = report.unfilled;
    return r;
}

// The oracle: the same job in plain code around the driver on doubles.
Result plainJob(const Job& j)
{
    // Reads everything to doubles, filters group by group, and converts once at the end. It takes
    // no thread count or instruction set, so a single result serves as the expected value for all
    // of them.
    const int M = j.image.M, N = j.image.N, C = j.image.C;
    const std::size_t P = static_cast<std::size_t>(M) * N;
    const Plane x = unitsOf(j.image);
    const Image& refImage = j.ownReference ? j.image : j.reference;
    const Plane ref = unitsOf(refImage);
    const int K = refImage.C;
    // ColourGuide::each splits the work only if the reference has several channels. With one
    // channel there is nothing to pair up, and all image channels go through together as one
    // group.
    const bool splits = j.guide == ColourGuide::each && K > 1;
    const int groups = splits ? C : 1;
    const int lags = describe(j.order).lags;
    Plane out(x.size());
    Result r;
    r.refused = -1;
    for (int g = 0; g < groups; ++g) {
        const std::vector<Plane> guides = plainGuides(ref, K, P, j.guide, g, splits);
        const std::vector<Plane> maps = plainMaps(guides, M, N);
        double span = 0.0;
        for (const Plane& q : guides) {
            // The infinities are the empty range: a channel without a finite value keeps lo above
            // hi and adds nothing to the span, where hi - lo would have added minus infinity.
            double lo = INFINITY, hi = -INFINITY;
            for (double v : q) {
                if (std::isfinite(v)) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
            if (lo <= hi) {
                span = span + (hi - lo);
            }
        }
        const double rangeSigma = j.sigma_r;
        r.rangeSigma.push_back(rangeSigma);
        r.span.push_back(span);
        // Only the first refusal is recorded, but the loop runs on so that rangeSigma and span get
        // an entry for each group, as expectSame requires.
        if (r.refused < 0 && !settingsLeaveAnImage(j.sigma_s, rangeSigma, span, j.iterations)) {
            r.refused = g;
        }
        Guides smoothed;
        // Only the lags this order uses are smoothed; the remaining vectors stay empty, so nothing
        // may read them.
        for (int k = 0; k < lags; ++k) {
            smoothed.rows[k] = plainSeparable(maps[2 * k], M, N, j.guide_sigma);
            smoothed.columns[k] = plainSeparable(maps[2 * k + 1], M, N, j.guide_sigma);
        }
        // The group's share of the planes: channel g alone when split, otherwise all C from 0. The
        // groups cover disjoint ranges of out, so their order does not matter.
        const int first = splits ? g : 0;
        const int channels = splits ? 1 : C;
        SmoothingProblem settings{};
        settings.order = j.order;
        settings.a = kTaps;
        settings.sigma_s = j.sigma_s;
        settings.sigma_r = rangeSigma;
        settings.threshold = j.threshold;
        settings.iterations = j.iterations;
        settings.M = M;
        settings.N = N;
        settings.channels = channels;
        const Plane mine(x.begin() + static_cast<long>(first * P), x.begin() + static_cast<long>((first + channels) * P));
        // The reference stays on the scalar form, whatever set is under test, so that a mistake in
        // a vector form cannot appear on both sides.
        const Plane smoothedOut = filtered(settings, mine, smoothed, Isa::scalar);
        std::copy(smoothedOut.begin(), smoothedOut.end(), out.begin() + static_cast<long>(first * P));
    }
    r.out = bytesOf(out, j.image.cls);
    return r;
}

// The whole call in every set this CPU runs, a worker worth one element so
// that small images start threads too.
class WholeCall : public EveryIsa {
protected:
    // The setting is global and outlives the fixture, so TearDown has to set 0 again for the tests
    // that follow in the same process.
    void SetUp() override { setElementsPerWorkerForTesting(1); }
    void TearDown() override { setElementsPerWorkerForTesting(0); }
};

// Compares what is reported in any case, but the bytes only if the oracle accepted the settings,
// because a refused call writes no image. The unfilled count is not compared here.
void expectSame(const Result& got, const Result& want, const std::string& what)
{
    EXPECT_EQ(got.refused, want.refused) << what;
    EXPECT_EQ(got.rangeSigma, want.rangeSigma) << what;
    EXPECT_EQ(got.span, want.span) << what;
    if (want.refused < 0) {
        // Compared as a bool, so a failure prints the name of the case instead of thousands of
        // bytes.
        EXPECT_TRUE(got.out == want.out) << what;
    }
}

// One row of the table below. refCls counts only when K is above 0; jobOf ignores it for an image
// that guides itself.
struct Case {
    const char* name;
    PixelClass cls;
    int M, N, C;
    int K;  // reference channels; 0: the image guides itself
    PixelClass refCls;
    ColourGuide guide;
    double sigma_r;
    double guide_sigma;
};

// Other tests pick rows by index: kCases[4], for instance, is the single image under an int8
// reference. Inserting or reordering rows changes what those tests run; appending does not.
const Case kCases[] = {
    {"grey double, several tiles", PixelClass::double_, 150, 300, 1, 0, PixelClass::double_, ColourGuide::joint, 0.3, 0.5},
    {"rgb uint8, joint", PixelClass::uint8, 131, 140, 3, 0, PixelClass::uint8, ColourGuide::joint, 0.25, 0.5},
    {"rgb uint16, luminance", PixelClass::uint16, 70, 129, 3, 0, PixelClass::uint16, ColourGuide::luminance, 0.35, 0.75},
    {"two channels int16 each", PixelClass::int16, 33, 41, 2, 0, PixelClass::int16, ColourGuide::each, 0.2, 2},
    {"grey single, rgb int8 reference", PixelClass::single, 40, 260, 1, 3, PixelClass::int8, ColourGuide::joint, 0.2, 0.5},
    {"rgb int64, two-channel double reference", PixelClass::int64, 30, 20, 3, 2, PixelClass::double_, ColourGuide::joint, 0.4, 0.5},
    {"four channels uint32, mean of four", PixelClass::uint32, 25, 27, 4, 4, PixelClass::uint64, ColourGuide::luminance, 0.45, 0.5},
    {"logical", PixelClass::logical, 20, 30, 1, 0, PixelClass::logical, ColourGuide::joint, 0.5, 0.5},
    {"kernel wider than the image", PixelClass::double_, 7, 9, 1, 0, PixelClass::double_, ColourGuide::joint, 0.3, 10},
    {"one row", PixelClass::uint8, 1, 300, 3, 0, PixelClass::uint8, ColourGuide::joint, 0.3, 1},
    {"one column", PixelClass::double_, 260, 1, 1, 0, PixelClass::double_, ColourGuide::joint, 0.25, 0.5},
    {"2 x 2, int32", PixelClass::int32, 2, 2, 3, 0, PixelClass::int32, ColourGuide::each, 0.3, 0.5},
};

// Fully determined by the case, the order and the seed. The reference takes seed + 1, as the same
// seed would make it start with the very values of the image.
Job jobOf(const Case& c, Order order, std::uint64_t seed)
{
    Job j{};
    const std::size_t P = static_cast<std::size_t>(c.M) * c.N;
    j.image = imageOf(c.cls, randomPlane(P * c.C, 0, 1, seed), c.M, c.N, c.C);
    j.ownReference = c.K == 0;
    if (!j.ownReference) {
        j.reference = imageOf(c.refCls, randomPlane(P * c.K, 0, 1, seed + 1), c.M, c.N, c.K);
    }
    j.guide = c.guide;
    j.order = order;
    j.sigma_r = c.sigma_r;
    j.guide_sigma = c.guide_sigma;
    return j;
}

EDGESMOOTH_EVERY_ISA(WholeCall);

TEST_P(WholeCall, IsThePlainCodeBitForBitForEveryThreadCountAndInstructionSet)
{
    for (const Case& c : kCases) {
        for (Order order : {Order::first, Order::third}) {
            const Job j = jobOf(c, order, 17);
            // Computed once per case and order, outside the thread loop, because the plain code is
            // slow and its result does not depend on the threads.
            const Result want = plainJob(j);
            for (int threads : {1, 3, 16}) {
                // The counter is cumulative over the process, so only its growth across the call
                // says anything.
                const long before = threadsStarted();
                const Result got = runJob(j, threads, isa());
                expectSame(got, want, std::string(c.name) + ", " + describe(order).name + ", " + isaName(isa()) +
                                          ", " + std::to_string(threads) + " threads");
                // Small images are exempt. From the table, the 150 x 300, 131 x 140, 70 x 129 and
                // 40 x 260 cases reach 4096 pixels, the smallest of them with 9030; the others end
                // at 1353 pixels or fewer.
                if (threads > 1 && c.M * c.N >= 4096) {
                    EXPECT_GT(threadsStarted(), before) << c.name << ": no thread was started";
                }
            }
        }
    }
}

TEST_P(WholeCall, ZeroIterationsWriteEveryChannelThroughTheClass)
{
    for (const Case& c : {kCases[1], kCases[5], kCases[9]}) {
        Job j = jobOf(c, Order::first, 23);
        j.iterations = 0;
        const Result got = runJob(j, 3, isa());
        // The expected bytes are the image read and written once, not the image itself: a large
        // int64 has more significant bits than a double and comes back rounded.
        EXPECT_TRUE(got.out == bytesOf(unitsOf(j.image), c.cls)) << c.name;
    }
}

TEST_P(WholeCall, SettingsThatLeaveNoImageAreRefusedBeforeTheOutputIsTouched)
{
    Job j = jobOf(kCases[3], Order::first, 29);
    j.sigma_s = 1e308;
    // 1e308 / 1e-300 would be 1e608, far above the largest double of about 1.8e308.
    j.sigma_r = 1e-300;  // the ratio overflows
    const Result got = runJob(j, 2, isa());
    // This case splits into two groups with the same settings; the index reported is that of the
    // first.
    EXPECT_EQ(got.refused, 0);
    EXPECT_TRUE(std::all_of(got.out.begin(), got.out.end(), [](unsigned char b) { return b == 0xA5; }));
}

// A stack of frames is smoothed as each frame alone, on any thread count:
// frames under their own reference or one for all, several small frames
// at once.
TEST_P(WholeCall, AStackIsItsFramesOneByOne)
{
    const int F = 5;
    for (const Case& c : {kCases[1], kCases[3], kCases[4], kCases[6], kCases[7]}) {
        for (Order order : {Order::first, Order::third}) {
            // The number of reference frames matters only to the cases with a separate reference,
            // kCases[4] and kCases[6]. The others take the image's frames as their guide both
            // times.
            for (int referenceFrames : {1, F}) {
                const std::size_t P = static_cast<std::size_t>(c.M) * c.N;
                Job stack = jobOf(c, order, 41);
                // Replaces the single frame from jobOf with F frames in one buffer. M, N and C
                // stay those of one frame, and the frame count travels separately in Filling.
                stack.image = imageOf(c.cls, randomPlane(P * c.C * F, 0, 1, 43), c.M, c.N, c.C);
                if (!stack.ownReference) {
                    stack.reference = imageOf(c.refCls, randomPlane(P * c.K * referenceFrames, 0, 1, 47), c.M, c.N, c.K);
                }
                Filling frames;
                frames.frames = F;
                frames.referenceFrames = referenceFrames;
                std::vector<unsigned char> want;
                for (int f = 0; f < F; ++f) {
                    Job one = stack;
                    // The size of one frame: 131 * 140 * 3 = 55020 bytes for the uint8 case, so
                    // frame f starts at f * 55020.
                    const std::size_t bytes = P * c.C * elementBytes(c.cls);
                    one.image.bytes.assign(stack.image.bytes.begin() + f * bytes, stack.image.bytes.begin() + (f + 1) * bytes);
                    // With one reference frame for all, the copy made from the stack already holds
                    // it whole and no slice is cut.
                    if (!stack.ownReference && referenceFrames > 1) {
                        const std::size_t rb = P * c.K * elementBytes(c.refCls);
                        one.reference.bytes.assign(stack.reference.bytes.begin() + f * rb,
                                                   stack.reference.bytes.begin() + (f + 1) * rb);
                    }
                    // Each frame runs alone, on one thread and in the same instruction set, so a
                    // mismatch points to the handling of the stack and not to the set.
                    const Result r = runJob(one, 1, isa());
                    want.insert(want.end(), r.out.begin(), r.out.end());
                }
                for (int threads : {1, 4}) {
                    const long before = threadsStarted();
                    const Result got = runJob(stack, threads, isa(), frames);
                    EXPECT_TRUE(got.out == want) << c.name << ", " << describe(order).name << ", " << referenceFrames
                                                 << " reference frames, " << threads << " threads";
                    if (threads > 1) {
                        EXPECT_GT(threadsStarted(), before) << c.name << ": no thread was started";
                    }
                }
            }
        }
    }
}

// ---- missing pixels: the plain normalised filter ----------------------

// The link of map m at (i, j) touches a missing pixel: H1 joins columns
// j-1 and j, H2 j-1 and j+1, H3 j-2 and j+1; V1, V2, V3 the same along
// the column.
bool linkMissing(const std::vector<std::uint8_t>& missing, int m, int i, int j, int M, int N)
{
    // m / 2 selects the lag and m % 2 the direction. For m = 4, which is H3, at j = 5 the ends are
    // columns 3 and 6. Only the two ends are examined: a missing pixel lying between them does not
    // mark the link.
    const int behind[3] = {1, 1, 2};
    const int ahead[3] = {0, 1, 1};
    const int k = m / 2;
    const bool rows = m % 2 == 0;
    const int along = rows ? j : i;
    const int extent = rows ? N : M;
    // A link with an end outside the image is no link at all: H1 at j = 0 would start at column
    // -1. Such positions keep what the gradient code gave, and the check also keeps the lookup
    // below in bounds.
    if (along - behind[k] < 0 || along + ahead[k] > extent - 1) {
        return false;
    }
    // The column-major index d steps along the link's direction: d columns away for the row maps,
    // d rows for the column maps.
    const auto at = [&](int d) { return rows ? i + (j + d) * M : (i + d) + j * M; };
    return missing[at(-behind[k])] != 0 || missing[at(ahead[k])] != 0;
}

// Channels weighted by the confidence and the confidence, through the
// filter under the guide whose missing links carry no edge, then divided;
// NaN (floating) or the value as it was where no present pixel reaches.
Result plainFilling(const Job& j, const std::vector<std::uint8_t>& mask)
{
    // The oracle for filling. It treats the guide as one group, with no split by channel, so it
    // does not apply to ColourGuide::each with a reference of several channels.
    const int M = j.image.M, N = j.image.N, C = j.image.C;
    const std::size_t P = static_cast<std::size_t>(M) * N;
    const Plane x = unitsOf(j.image);
    const Image& refImage = j.ownReference ? j.image : j.reference;
    const Plane ref = unitsOf(refImage);
    const int K = refImage.C;
    std::vector<std::uint8_t> missing(P, 0), guideMissing(P, 0);
    for (std::size_t p = 0; p < P; ++p) {
        missing[p] = !mask.empty() && mask[p] != 0;
        for (int c = 0; c < C; ++c) {
            // One value that is not finite makes the whole pixel missing, in all channels, since a
            // single confidence plane serves them all.
            missing[p] = missing[p] || !std::isfinite(x[c * P + p]);
        }
        for (int k = 0; k < K; ++k) {
            guideMissing[p] = guideMissing[p] || !std::isfinite(ref[k * P + p]);
        }
        // An image guiding itself shares its marks, the mask's included. A separate reference
        // counts only its own values that are not finite: the mask says nothing about it.
        guideMissing[p] = j.ownReference ? missing[p] : guideMissing[p];
    }
    const bool anyMissing = std::any_of(missing.begin(), missing.end(), [](std::uint8_t b) { return b != 0; });
    const std::vector<Plane> guides = plainGuides(ref, K, P, j.guide, 0, false);
    std::vector<Plane> maps = plainMaps(guides, M, N);
    for (int m = 0; m < 6; ++m) {
        for (int jj = 0; jj < N; ++jj) {
            for (int i = 0; i < M; ++i) {
                if (linkMissing(guideMissing, m, i, jj, M, N)) {
                    // Zeroed after the channels are summed and before smoothing. Left in, a NaN
                    // would spread to every position within the kernel's radius.
                    maps[m][i + jj * M] = 0.0;
                }
            }
        }
    }
    const int lags = describe(j.order).lags;
    Guides smoothed;
    for (int k = 0; k < lags; ++k) {
        smoothed.rows[k] = plainSeparable(maps[2 * k], M, N, j.guide_sigma);
        smoothed.columns[k] = plainSeparable(maps[2 * k + 1], M, N, j.guide_sigma);
    }
    SmoothingProblem settings{};
    settings.order = j.order;
    settings.a = kTaps;
    settings.sigma_s = j.sigma_s;
    settings.sigma_r = j.sigma_r;
    settings.threshold = j.threshold;
    settings.iterations = j.iterations;
    settings.M = M;
    settings.N = N;
    Result r;
    r.refused = -1;
    // With nothing missing the confidence plane is skipped, because dividing by a filtered plane
    // of ones could change last bits. The zeroed links of an incomplete reference still apply, as
    // the maps were changed above.
    if (!anyMissing) {
        settings.channels = C;
        r.out = bytesOf(filtered(settings, x, smoothed, Isa::scalar), j.image.cls);
        return r;
    }
    Plane weighted(x.size() + P);
    for (std::size_t p = 0; p < P; ++p) {
        for (int c = 0; c < C; ++c) {
            // Written as a choice and not as value times confidence, since NaN * 0 is NaN. A
            // missing pixel adds nothing to either sum.
            weighted[c * P + p] = missing[p] ? 0.0 : x[c * P + p];
        }
        weighted[C * P + p] = missing[p] ? 0.0 : 1.0;
    }
    settings.channels = C + 1;
    // The confidence goes through the same call as the channels, under the same guide, so both
    // receive the same weights. If half the weight at a pixel comes from present neighbours and
    // the filtered value is 0.3, the result is 0.3 / 0.5 = 0.6.
    const Plane f = filtered(settings, weighted, smoothed, Isa::scalar);
    Plane out(x.size());
    for (std::size_t p = 0; p < P; ++p) {
        const double reach = f[C * P + p];
        // Counted once per pixel, outside the channel loop. Written this way round, a reach of NaN
        // would count as unfilled too.
        r.unfilled += reach > 0.0 ? 0 : 1;
        for (int c = 0; c < C; ++c) {
            out[c * P + p] = reach > 0.0 ? f[c * P + p] / reach
                             : isFloating(j.image.cls) ? std::numeric_limits<double>::quiet_NaN()
                                                       : x[c * P + p];
        }
    }
    r.out = bytesOf(out, j.image.cls);
    return r;
}

// Each pattern runs twice: as values that are not finite in a three-channel double image, and as a
// mask over a one-channel uint8 image, which has no NaN to mark a pixel with.
TEST_P(WholeCall, FillsMissingPixelsAsThePlainNormalisedFilter)
{
    const int M = 36, N = 45;
    const std::size_t P = static_cast<std::size_t>(M) * N;
    // Where pixels are missing: NaN in a double image (in one channel of
    // three), or the mask's on a uint8 one.
    const auto isolated = [&](int i, int j) { return (i * 7 + j * 3) % 29 == 0; };
    // Row 17 across all columns: it cuts the image in two, and each column pass has to cross it.
    const auto line = [&](int i, int) { return i == 17; };
    const auto block = [&](int i, int j) { return i >= 10 && i < 22 && j >= 12 && j < 30; };
    const auto border = [&](int i, int j) { return i < 2 || j >= N - 3; };
    // Only (20, 25) is present, so every other pixel has to be filled from that one value. This is
    // the hardest case in which unfilled must still be 0.
    const auto allButOne = [&](int i, int j) { return !(i == 20 && j == 25); };
    const auto all = [&](int, int) { return true; };
    const auto none = [&](int, int) { return false; };
    const struct {
        const char* name;
        std::function<bool(int, int)> where;
        bool unfilledExpected;
    } masks[] = {{"isolated pixels", isolated, false}, {"a line", line, false}, {"a block", block, false},
                 {"a border", border, false},          {"all but one", allButOne, false}, {"all", all, true},
                 {"none", none, false}};
    for (const auto& m : masks) {
        for (const bool viaMask : {false, true}) {
            for (Order order : {Order::first, Order::third}) {
                Job j{};
                const PixelClass cls = viaMask ? PixelClass::uint8 : PixelClass::double_;
                const int C = viaMask ? 1 : 3;
                Plane x = randomPlane(P * C, 0, 1, 53);
                std::vector<std::uint8_t> mask;
                for (std::size_t p = 0; p < P; ++p) {
                    // Column-major order: the row is the remainder by M and the column the
                    // quotient.
                    const bool here = m.where(static_cast<int>(p % M), static_cast<int>(p / M));
                    if (viaMask) {
                        mask.push_back(here);
                    } else if (here) {
                        // One channel per missing pixel, varying with the position: p = 4 puts NaN
                        // in channel 1, p = 5 infinity in channel 2. The call has to treat the
                        // pixel's other two channels as missing as well.
                        x[(p % 3) * P + p] = p % 2 == 0 ? NAN : INFINITY;
                    }
                }
                j.image = imageOf(cls, x, M, N, C);
                j.ownReference = true;
                j.guide = ColourGuide::joint;
                j.order = order;
                Filling filling;
                filling.fill = true;
                filling.mask = mask;
                const Result want = plainFilling(j, mask);
                const std::string what = std::string(m.name) + (viaMask ? " (mask)" : " (not finite)") + ", " +
                                         describe(order).name;
                for (int threads : {1, 3}) {
                    const Result got = runJob(j, threads, isa(), filling);
                    EXPECT_TRUE(got.out == want.out) << what << ", " << threads << " threads";
                    EXPECT_EQ(got.unfilled, want.unfilled) << what;
                }
                // A check on the oracle itself: among these patterns, only the one without a
                // present pixel may leave any unfilled.
                EXPECT_EQ(want.unfilled > 0, m.unfilledExpected) << what;
                // Limited to the double image, since in uint8 a NaN would already have turned into
                // 0 and could not be seen.
                if (!viaMask && !m.unfilledExpected) {
                    const Plane out = unitsOf(Image{cls, want.out, M, N, C});
                    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); }))
                        << what << ": a pixel within reach is not finite";
                }
            }
        }
    }
}

TEST_P(WholeCall, WithoutMissingPixelsFillingChangesNoBit)
{
    for (const Case& c : {kCases[0], kCases[1], kCases[4], kCases[5]}) {
        const Job j = jobOf(c, Order::third, 59);
        Filling filling;
        filling.fill = true;
        // The random images and references are finite, so asking for filling must take nothing
        // away from the exact result, here with the third order on three threads.
        EXPECT_TRUE(runJob(j, 3, isa(), filling).out == runJob(j, 3, isa()).out) << c.name;
    }
}

TEST_P(WholeCall, AMissingPixelOfASeparateReferenceCarriesNoEdge)
{
    const Case& c = kCases[4];  // grey single under an int8 reference: made double below
    Job j = jobOf(c, Order::first, 61);
    const std::size_t P = static_cast<std::size_t>(c.M) * c.N;
    Plane ref = randomPlane(P * 2, 0, 1, 67);
    // Column-major in 40 rows: this is row 5 of column 0 in channel 0, and P + 300 below is row 20
    // of column 7 in channel 1.
    ref[5] = NAN;
    ref[P + 300] = -INFINITY;
    // Double replaces the int8 of the case because an integer reference cannot hold NaN or
    // infinity.
    j.reference = imageOf(PixelClass::double_, ref, c.M, c.N, 2);
    Filling filling;
    filling.fill = true;
    const Result got = runJob(j, 2, isa(), filling);
    // The image is complete and the mask empty, so the oracle takes its branch without a
    // confidence plane: only the zeroed links set this apart from an ordinary call.
    EXPECT_TRUE(got.out == plainFilling(j, {}).out);
    const Plane out = unitsOf(Image{c.cls, got.out, c.M, c.N, 1});
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); }));
}

class GuideSmoothing : public EveryIsa {};
EDGESMOOTH_EVERY_ISA(GuideSmoothing);

TEST_P(GuideSmoothing, IsWithinAFewUlpOfThe2DCorrelationOnOddShapes)
{
    // Single lines in both directions, images narrower than their kernel (9 x 7 with sigma 10) and
    // odd sizes, whose remainders the vector forms have to finish correctly.
    const struct {
        int M, N;
        double sigma;
    } shapes[] = {{1, 40, 0.5}, {40, 1, 1}, {2, 2, 0.5}, {3, 50, 5}, {9, 7, 10}, {64, 37, 2}, {130, 140, 0.75}};
    for (const auto& s : shapes) {
        const std::size_t P = static_cast<std::size_t>(s.M) * s.N;
        const Plane map = randomPlane(P, 0, 1, 31);
        const Plane want = plainCorrelation(map, s.M, s.N, s.sigma);
        const Plane separable = plainSeparable(map, s.M, s.N, s.sigma);
        GuideKernel kernel;
        guideKernel(kernel, static_cast<int>(guideKernelRadius(s.sigma)), s.sigma);
        // The module's routine over the whole image in one region.
        const Region whole{0, s.M, 0, s.N};
        // columnPass is scratch space for the intermediate result of the first pass, here as large
        // as the image because the region is the whole image.
        Plane got(P), columnPass(P);
        frontEndKernelsFor(isa()).smoothRegion(
            RegionSmoothing{got.data(), s.M, whole, map.data(), s.M, whole, &kernel, s.M, s.N, columnPass.data()});
        // Two comparisons of different strength: bit for bit with the two-pass reference, which
        // adds in the same order, and within a tolerance with the 2-D sum, which does not.
        EXPECT_TRUE(sameBits(got, separable)) << s.M << "x" << s.N << ", " << isaName(isa());
        for (std::size_t i = 0; i < P; ++i) {
            // The map lies in [0, 1] and the weights sum to 1, so the results stay in that range
            // and an absolute tolerance is enough. ASSERT ends the test at the first bad pixel
            // instead of reporting thousands.
            ASSERT_NEAR(got[i], want[i], 1e-13) << s.M << "x" << s.N << " at " << i;
        }
    }
}

// The orthonormal DCT-II of length B, straight from its definition.
std::vector<double> plainDct(int B)
{
    // Row u holds frequency u, at d[u * B + n]. For B = 8 the factor is sqrt(1 / 8) = 0.354 for u
    // = 0 and 0.5 for the others. The rows are orthonormal, so white noise of deviation sigma has
    // that same deviation in each coefficient, which the estimate below depends on.
    std::vector<double> d(static_cast<std::size_t>(B) * B);
    for (int u = 0; u < B; ++u) {
        for (int n = 0; n < B; ++n) {
            d[u * B + n] = std::sqrt((u == 0 ? 1.0 : 2.0) / B) * std::cos(M_PI * (2 * n + 1) * u / (2.0 * B));
        }
    }
    return d;
}

// sigma from the whole transform of every block: T the sum of squares of
// every coefficient but the DC and those of H.
double plainNoiseEstimate(const Plane& x, int M, int N)
{
    std::vector<std::pair<double, double>> blocks;  // (T, H) in block order
    // Whole 8 x 8 blocks if both sides allow it, otherwise runs of 16 along the longer side. Rows,
    // columns or samples left over at the end belong to no block.
    if (M >= 8 && N >= 8) {
        const std::vector<double> D = plainDct(8);
        for (int J = 0; J < N / 8; ++J) {
            for (int I = 0; I < M / 8; ++I) {
                double T = 0.0, H = 0.0;
                for (int u = 0; u < 8; ++u) {
                    for (int v = 0; v < 8; ++v) {
                        double c = 0.0;
                        for (int m = 0; m < 8; ++m) {
                            for (int n = 0; n < 8; ++n) {
                                c += D[u * 8 + m] * x[(8 * I + m) + (8 * J + n) * M] * D[v * 8 + n];
                            }
                        }
                        // H takes the 3 * 3 = 9 coefficients with both frequencies at 5 or above,
                        // where a smooth picture has little energy. T takes the remaining 54,
                        // leaving out the DC so that brightness does not count as texture.
                        if (u >= 5 && v >= 5) {
                            H += c * c;
                        } else if (u + v > 0) {
                            T += c * c;
                        }
                    }
                }
                blocks.push_back({T, H});
            }
        }
    } else {
        const std::vector<double> D = plainDct(16);
        const bool columns = M > N;
        const int lines = columns ? N : M, length = columns ? M : N;
        for (int l = 0; l < lines; ++l) {
            for (int b = 0; b + 16 <= length; b += 16) {
                double T = 0.0, H = 0.0;
                // Starting at 1 leaves out the DC. Frequencies 1 to 9 go to T and the six from 10
                // to 15 to H.
                for (int u = 1; u < 16; ++u) {
                    double c = 0.0;
                    for (int n = 0; n < 16; ++n) {
                        c += D[u * 16 + n] * x[columns ? (b + n) + l * M : l + (b + n) * M];
                    }
                    (u >= 10 ? H : T) += c * c;
                }
                blocks.push_back({T, H});
            }
        }
    }
    const Index nB = static_cast<Index>(blocks.size());
    // Half a percent of the blocks, rounded up, but at least the smaller of 48 and a quarter of
    // them. A 256 x 300 image has 32 * 37 = 1184 blocks: max(6, min(48, 296)) = 48. A 64 x 64
    // image has 64 blocks: max(1, min(48, 16)) = 16.
    const Index K = std::max((nB + 199) / 200, std::min<Index>(48, (nB + 3) / 4));
    std::vector<Index> order(blocks.size());
    for (Index b = 0; b < nB; ++b) {
        order[b] = b;
    }
    // Flattest blocks first, by T. The stable sort keeps equal blocks in block order, so ties at
    // the cut do not make the chosen set depend on the sorting algorithm.
    std::stable_sort(order.begin(), order.end(), [&](Index a, Index b) { return blocks[a].first < blocks[b].first; });
    double sum = 0.0;
    for (Index k = 0; k < K; ++k) {
        // Selected by T but averaged over H: picking the blocks with the smallest H would bias the
        // estimate downwards.
        sum += blocks[order[k]].second;
    }
    // The mean square of one high coefficient: 9 of them per block, or 6 per run of 16. For white
    // noise that is sigma squared, hence the root.
    return std::sqrt(sum / ((M >= 8 && N >= 8 ? 9.0 : 6.0) * K));
}

// The scratch buffer is shared, while the tile buffer has a section per thread, noiseTileCount
// values apart; that distance is passed as the last argument.
double noiseOf(const Plane& x, int M, int N, int threads)
{
    const PixelImage image{x.data(), PixelClass::double_, M, N, 1};
    WorkerTeam team(threads);
    Plane scratch(noiseScratchCount(M, N));
    Plane tiles(threads * noiseTileCount(M, N));
    return estimateNoise(image, 0, bestIsa(), team, threads, scratch.data(), tiles.data(), noiseTileCount(M, N));
}

TEST(NoiseEstimate, IsThatOfTheFlattestBlocksWhateverTheThreadCount)
{
    setElementsPerWorkerForTesting(1);
    // A picture with an edge, a ramp and a patch of strong texture, plus
    // white noise: the texture never reaches the flattest blocks.
    const struct {
        int M, N;
        double sigma;
        double tolerance;
    } cases[] = {{256, 300, 0.02, 0.12}, {301, 257, 0.1, 0.12}, {64, 64, 0.05, 0.2}, {1, 4000, 0.08, 0.12},
                 {4000, 1, 0.08, 0.1},   {5, 1000, 0.03, 0.1},  {9, 7, 0.1, 0.6}};
    // The generators are seeded anew for each shape, so one shape can be changed without altering
    // the others.
    for (const auto& c : cases) {
        const std::size_t P = static_cast<std::size_t>(c.M) * c.N;
        const Plane noise = randomPlane(P, -1, 1, 41);
        Plane x(P);
        std::mt19937_64 gen(43);
        std::normal_distribution<double> gauss(0.0, c.sigma);
        for (int j = 0; j < c.N; ++j) {
            for (int i = 0; i < c.M; ++i) {
                const std::size_t p = i + static_cast<std::size_t>(j) * c.M;
                const double texture = (i < c.M / 4 && j < c.N / 4) ? 0.3 * noise[p] : 0.0;
                // The texture covers only the corner of a quarter of each side, a sixteenth of a
                // large image, which leaves plenty of flat blocks. The bool turns into a step of
                // 0.5, and in an image of one column it is 0 throughout.
                x[p] = 0.2 + 0.5 * (j > c.N / 2) + 0.001 * i + texture + gauss(gen);
            }
        }
        const double got = noiseOf(x, c.M, c.N, 1);
        // The tolerance is relative: 0.12 at sigma 0.02 allows 0.0176 to 0.0224. Small images
        // average few coefficients and need a wider one, up to 0.6 for 9 x 7.
        EXPECT_NEAR(got / c.sigma, 1.0, c.tolerance) << c.M << "x" << c.N;
        // The plain estimate needs at least one block, or it would divide zero by zero. An image
        // thinner than 8 with 128 pixels is over 18 long, so it has a run of 16; the 9 x 7 image
        // has neither form and is left out.
        if (c.M * c.N >= 128) {
            EXPECT_NEAR(got, plainNoiseEstimate(x, c.M, c.N), 1e-12 * got) << c.M << "x" << c.N;
        }
        EXPECT_EQ(bitsOf(noiseOf(x, c.M, c.N, 4)), bitsOf(got)) << c.M << "x" << c.N;
        // Blocks that are not finite are left out, and nothing is left: 0.
        Plane holed = x;
        holed[P / 2] = NAN;
        holed[P / 3] = INFINITY;
        EXPECT_TRUE(std::isfinite(noiseOf(holed, c.M, c.N, 2))) << c.M << "x" << c.N;
        EXPECT_EQ(noiseOf(Plane(P, NAN), c.M, c.N, 2), 0.0) << c.M << "x" << c.N;
    }
    setElementsPerWorkerForTesting(0);
}

class NoiseBlocksBySet : public EveryIsa {};
EDGESMOOTH_EVERY_ISA(NoiseBlocksBySet);

// Each set's block energies: the scalar form's bits, block by block, for
// every count of blocks a column may leave over; and the energies of the
// DCT written from its definition, within rounding.
TEST_P(NoiseBlocksBySet, AreTheScalarBitsAndTheDctsEnergies)
{
    // Only the rows for frequencies 5, 6 and 7 of the 8-point transform, the ones H needs; the
    // factor 0.5 is sqrt(2 / 8).
    double dct[3][8];
    for (int u = 0; u < 3; ++u) {
        for (int n = 0; n < 8; ++n) {
            dct[u][n] = 0.5 * std::cos((2 * n + 1) * (5 + u) * M_PI / 16.0);
        }
    }
    for (Index count : {1, 2, 3, 5, 8, 9, 16, 17}) {
        // Three spare elements between columns, so two blocks have a stride of 19 and not 16. A
        // kernel that took the columns as adjacent would read wrong values.
        const Index stride = 8 * count + 3;
        const Plane x = randomPlane(static_cast<std::size_t>(8 * stride), -1, 1, 61 + count);
        Plane T(count), H(count), wantT(count), wantH(count);
        frontEndKernelsFor(isa()).noiseBlocks(NoiseBlocks{x.data(), stride, count, dct, T.data(), H.data()});
        frontEndKernelsFor(Isa::scalar).noiseBlocks(NoiseBlocks{x.data(), stride, count, dct, wantT.data(), wantH.data()});
        EXPECT_TRUE(sameBits(T, wantT) && sameBits(H, wantH)) << isaName(isa()) << ", " << count << " blocks";
        for (Index k = 0; k < count; ++k) {
            const auto at = [&](int m, int n) { return x[n * stride + 8 * k + m]; };
            double mean = 0.0, ac = 0.0, high = 0.0;
            for (int n = 0; n < 8; ++n) {
                for (int m = 0; m < 8; ++m) {
                    mean += at(m, n) / 64.0;
                }
            }
            for (int n = 0; n < 8; ++n) {
                for (int m = 0; m < 8; ++m) {
                    // The transform is orthonormal, so the energy of all coefficients but the DC
                    // equals the sum of squares about the mean. T can thus be checked as ac - high
                    // without computing its 54 coefficients.
                    ac += (at(m, n) - mean) * (at(m, n) - mean);
                }
            }
            for (int u = 0; u < 3; ++u) {
                for (int v = 0; v < 3; ++v) {
                    double c = 0.0;
                    for (int n = 0; n < 8; ++n) {
                        for (int m = 0; m < 8; ++m) {
                            c += dct[u][m] * dct[v][n] * at(m, n);
                        }
                    }
                    high += c * c;
                }
            }
            // The tolerance scales with the whole AC energy and not with H: the rounding errors
            // come from the size of the pixels, and H alone may be much smaller.
            EXPECT_NEAR(H[k], high, 1e-12 * ac) << count << " blocks, block " << k;
            EXPECT_NEAR(T[k], ac - high, 1e-12 * ac) << count << " blocks, block " << k;
        }
    }
}

// ---- the choice of the scales ----

struct Picture {
    // The true picture beside its noisy copy, so that a test can measure the real error of a
    // result.
    Plane clean;
    Plane noisy;
    int M, N, C;
};

Picture picture(int M, int N, int C, double sigma, std::uint64_t seed, bool textured)
{
    Picture p{Plane(static_cast<std::size_t>(M) * N * C), {}, M, N, C};
    for (int c = 0; c < C; ++c) {
        for (int j = 0; j < N; ++j) {
            for (int i = 0; i < M; ++i) {
                const std::size_t q = i + static_cast<std::size_t>(j) * M + static_cast<std::size_t>(c) * M * N;
                // A disc of squared radius M * N / 8, centred at row M / 2 and column N / 3: about
                // 56 pixels in radius for 150 x 170. The bool acts as 0 or 1, giving a sharp edge
                // of height 0.4.
                const double disc = (i - M / 2.0) * (i - M / 2.0) + (j - N / 3.0) * (j - N / 3.0) < M * N / 8.0;
                // A fine grating, periods of 5 and 6 pixels, where textured.
                const double grating = 0.15 * std::sin(2 * M_PI * i / 5.0) * std::sin(2 * M_PI * j / 6.0);
                // Without texture a slight slope along the columns takes the grating's place, so
                // the background is not perfectly constant. Channels differ by a fixed 0.1.
                p.clean[q] = 0.25 + 0.4 * disc + 0.1 * c + (textured ? grating : 0.002 * j);
            }
        }
    }
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> gauss(0.0, sigma);
    // The noisy values are not clipped, so the noise stays Gaussian and its deviation is the one
    // asked for.
    p.noisy = p.clean;
    for (double& v : p.noisy) {
        v += gauss(gen);
    }
    return p;
}

// The scales the call reports, whether it chose them or was given them, with the output they
// produced.
struct Chosen {
    double spatial;
    double range;
    bool mildest;
    Plane out;
};

// A null spatial or range scale asks the call to choose it; a pointer fixes it. The tests use this
// to repeat a call with the scales an earlier one chose.
Chosen autoCall(const Plane& image, int M, int N, int C, int threads, const double* spatial = nullptr,
                const double* range = nullptr, double strength = 1.0, Isa isa = bestIsa(), bool fill = false)
{
    ImageJob job{};
    job.image = PixelImage{image.data(), PixelClass::double_, M, N, C};
    job.reference = job.image;
    job.ownGuide = true;
    job.colourGuide = ColourGuide::joint;
    job.order = Order::first;
    job.taps = kTaps;
    job.sigma_s = spatial;
    job.sigma_r = range;
    job.strength = strength;
    job.threshold = 0;
    job.guide_sigma = 0.5;
    job.iterations = 3;
    job.threads = threads;
    job.fillMissing = fill;
    Chosen r{0, 0, false, Plane(image.size())};
    job.output = r.out.data();
    // Single variables are enough for the range scale and the span because the joint guide makes
    // one group; the noise has an entry per channel.
    double rangeSigma = 0, span = 0;
    std::vector<double> noise(C);
    JobReport report{};
    report.rangeSigma = &rangeSigma;
    report.noise = noise.data();
    report.span = &span;
    runImageJob(job, report, isa);
    r.spatial = report.sigma_s;
    r.range = rangeSigma;
    r.mildest = report.mildest;
    return r;
}

// The mean squared error over all values. Both planes must have the same size and not be empty.
double meanSquare(const Plane& a, const Plane& b)
{
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        s += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return s / a.size();
}

class ScaleChoiceBySet : public EveryIsa {};
EDGESMOOTH_EVERY_ISA(ScaleChoiceBySet);

// Every set on several threads against the set the entries choose on one.
TEST_P(ScaleChoiceBySet, IsTheSameForEveryThreadCountAndInstructionSetAndSmoothsWithWhatItChose)
{
    setElementsPerWorkerForTesting(1);
    const Picture p = picture(150, 170, 3, 0.05, 3, false);
    const Chosen want = autoCall(p.noisy, p.M, p.N, p.C, 1);
    // The choice has to be useful and not merely repeatable: with sigma 0.05 the noise has a mean
    // square near 0.0025, and the result has to come below about 0.000625.
    EXPECT_LT(meanSquare(want.out, p.clean), meanSquare(p.noisy, p.clean) / 4);
    for (int threads : {2, 7}) {
        const Chosen got = autoCall(p.noisy, p.M, p.N, p.C, threads, nullptr, nullptr, 1.0, isa());
        EXPECT_EQ(bitsOf(got.spatial), bitsOf(want.spatial)) << isaName(isa()) << ", " << threads;
        EXPECT_EQ(bitsOf(got.range), bitsOf(want.range)) << isaName(isa()) << ", " << threads;
        EXPECT_TRUE(sameBits(got.out, want.out)) << isaName(isa()) << ", " << threads;
    }
    // The result is the call with the chosen scales given.
    const Chosen given = autoCall(p.noisy, p.M, p.N, p.C, 3, &want.spatial, &want.range, 1.0, isa());
    EXPECT_TRUE(sameBits(given.out, want.out)) << isaName(isa());
    // With missing pixels too: the marks the choice made serve the frame's
    // filling as the marks a call with the scales given makes.
    Plane holed = p.noisy;
    // 97 does not divide the 25500 pixels of a plane, so the missing values fall on different
    // pixels in the three channels.
    for (std::size_t i = 0; i < holed.size(); i += 97) {
        holed[i] = NAN;
    }
    const Chosen filled = autoCall(holed, p.M, p.N, p.C, 3, nullptr, nullptr, 1.0, isa(), true);
    const Chosen filledGiven = autoCall(holed, p.M, p.N, p.C, 3, &filled.spatial, &filled.range, 1.0, isa(), true);
    EXPECT_TRUE(sameBits(filledGiven.out, filled.out)) << isaName(isa());
    EXPECT_TRUE(std::all_of(filled.out.begin(), filled.out.end(), [](double v) { return std::isfinite(v); }));
    setElementsPerWorkerForTesting(0);
}

TEST(ScaleChoice, AGivenScaleStaysAndStrengthScalesTheChosenRange)
{
    const Picture p = picture(90, 100, 1, 0.08, 5, false);
    const double spatial = 4.0, range = 0.3;
    // One scale given and the other chosen: the given one has to come back unchanged, hence the
    // exact comparison.
    const Chosen a = autoCall(p.noisy, p.M, p.N, 1, 2, &spatial);
    EXPECT_EQ(a.spatial, spatial);
    const Chosen b = autoCall(p.noisy, p.M, p.N, 1, 2, nullptr, &range);
    EXPECT_EQ(b.range, range);
    const Chosen plain = autoCall(p.noisy, p.M, p.N, 1, 2);
    const Chosen strong = autoCall(p.noisy, p.M, p.N, 1, 2, nullptr, nullptr, 2.0);
    EXPECT_EQ(strong.spatial, plain.spatial);
    // Exact equality is justified because doubling a double only changes its exponent. The spatial
    // scale must not react to the strength at all.
    EXPECT_EQ(strong.range, 2.0 * plain.range);
}

TEST(ScaleChoice, NeverMakesAPictureWorse)
{
    // Clean pictures, fine texture with little noise, and noise alone: the
    // result is never further from the clean picture than the noisy one.
    const struct {
        double sigma;
        bool textured;
    } cases[] = {{0.0, false}, {0.0, true}, {0.01, true}, {0.02, true}, {0.1, false}};
    for (const auto& c : cases) {
        const Picture p = picture(120, 140, 1, c.sigma, 7, c.textured);
        const Chosen got = autoCall(p.noisy, p.M, p.N, 1, 3);
        // Allows 2 percent more than the noisy picture's own error. Where sigma is 0 that error is
        // 0 as well, and the 1e-7 is the whole allowance.
        EXPECT_LE(meanSquare(got.out, p.clean), meanSquare(p.noisy, p.clean) * 1.02 + 1e-7)
            << c.sigma << (c.textured ? " textured" : "") << ", s " << got.spatial << " r " << got.range << (got.mildest ? " mildest" : "");
    }
}

TEST(ScaleChoice, ItsRiskFollowsTheTrueErrorOnAWholeImage)
{
    // At most 6400 pixels the image is one tile: the estimate is of the
    // whole result, whose true error the clean picture gives.
    const struct {
        double sigma;
        double s;
        double r;
    } cases[] = {{0.05, 2, 0.1}, {0.05, 6, 0.2}, {0.1, 6, 0.1}, {0.1, 18, 0.6}, {0.02, 6, 0.05}};
    for (const auto& c : cases) {
        const Picture p = picture(70, 80, 1, c.sigma, 11, false);
        // One tile needs an image of at most 6400 pixels; 70 * 80 is 5600. The true error is that
        // of a real call with these very scales.
        const double truth = meanSquare(autoCall(p.noisy, p.M, p.N, 1, 1, &c.s, &c.r).out, p.clean);
        // These settings have to stay equal to those in autoCall, or the estimate and the true
        // error would belong to different filters. No output and no scales are set: estimatedRisk
        // receives the scales and the noise level as arguments.
        ImageJob job{};
        job.image = PixelImage{p.noisy.data(), PixelClass::double_, p.M, p.N, 1};
        job.reference = job.image;
        job.ownGuide = true;
        job.colourGuide = ColourGuide::joint;
        job.order = Order::first;
        job.taps = kTaps;
        job.threshold = 0;
        job.guide_sigma = 0.5;
        job.iterations = 3;
        job.threads = 1;
        const double estimate = estimatedRisk(job, &c.sigma, c.s, c.r, bestIsa());
        // The estimate's own spread: about sigma^2 sqrt(2 / n) for the
        // residual, with the divergence's on top.
        const double spread = c.sigma * c.sigma * std::sqrt(2.0 / (p.M * p.N));
        // For sigma 0.1, spread is 0.01 * sqrt(2 / 5600), about 0.00019, so the bound is about
        // 0.00076 plus a tenth of the true error.
        EXPECT_NEAR(estimate, truth, 4 * spread + 0.1 * truth) << c.sigma << " " << c.s << " " << c.r;
    }
}

TEST(PixelClasses, ReadAndWriteAsThePlainFormulas)
{
    // The ends of every class, their neighbours, halves and NaN.
    const double units[] = {0.0, 1.0, 0.5, -0.0, 1e-300, 0.25, 1.0 / 255, 2.5 / 255, 0.999999, 1.5, -0.5,
                            NAN, INFINITY, -INFINITY, 0.49999999999999994};
    for (PixelClass cls : {PixelClass::int8, PixelClass::uint8, PixelClass::int16, PixelClass::uint16,
                           PixelClass::int32, PixelClass::uint32, PixelClass::int64, PixelClass::uint64,
                           PixelClass::single}) {
        // The values 1.5 and -0.5 lie beyond the ends of the unsigned classes and have to
        // saturate. For int64, -0.5 is exactly the lowest value, and 0.5 is 2^63, one past the
        // highest, and saturates.
        withClass(cls, [&](auto t) {
            using T = decltype(t);
            for (double x : units) {
                T got;
                writeUnit(&x, 1, &got, cls, 0);
                const T want = plainBack<T>(x);
                // Compared as bytes and not with ==, so that in the single class a NaN can match
                // and -0.0 differs from 0.0.
                EXPECT_TRUE(std::memcmp(&got, &want, sizeof got) == 0) << static_cast<int>(cls) << " " << x;
                double back;
                // Reads the plain value and not the one just written, so a mistake in writeUnit
                // cannot hide one in readUnit.
                readUnit(&want, cls, 0, 1, &back);
                EXPECT_EQ(bitsOf(back), bitsOf(plainUnit(want))) << static_cast<int>(cls) << " " << x;
            }
            return 0;
        });
    }
    // Every byte of the 8-bit classes, read through their tables.
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t u = static_cast<std::uint8_t>(b);
        // The same byte taken as signed: 0 to 127 stay as they are and 128 to 255 become -128 to
        // -1, so one loop covers every value of both classes.
        const std::int8_t s = static_cast<std::int8_t>(u);
        double got;
        readUnit(&u, PixelClass::uint8, 0, 1, &got);
        EXPECT_EQ(bitsOf(got), bitsOf(plainUnit(u))) << b;
        readUnit(&s, PixelClass::int8, 0, 1, &got);
        EXPECT_EQ(bitsOf(got), bitsOf(plainUnit(s))) << b;
    }
    // int64 keeps its small values apart: read centred on 0.
    const std::int64_t small[] = {0, 1, -1, 255, -1024};
    // With an offset of 2^63 these would not survive: 2^63 + 1 is not a double, so 0 and 1 would
    // read alike. Centred on 0, they are scaled by a power of two, which is exact in both
    // directions.
    for (std::int64_t v : small) {
        double x;
        readUnit(&v, PixelClass::int64, 0, 1, &x);
        std::int64_t back;
        writeUnit(&x, 1, &back, PixelClass::int64, 0);
        EXPECT_EQ(back, v);
    }
}

TEST(WorkerTeam, RunsEveryItemOnceOnThreadsStartedOnceForManyStages)
{
    setElementsPerWorkerForTesting(1);
    const long before = threadsStarted();
    {
        WorkerTeam team(6);
        for (int stage = 0; stage < 50; ++stage) {
            std::vector<int> seen(1000, 0);
            // The increments need no atomics as long as each item goes to one member only, which
            // is the property under test: a repeated or skipped item leaves a count other than 1.
            team.forEach(6, 1000, [&](int, std::ptrdiff_t item) { ++seen[item]; });
            ASSERT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; })) << stage;
        }
        // A stage may ask for fewer members than the team has; with one, all items belong to
        // member 0.
        team.forEach(1, 3, [&](int member, std::ptrdiff_t) { EXPECT_EQ(member, 0); });
    }
    // A team of six starts five threads because the calling thread is the sixth member. The count
    // stays at 5 after 51 stages, so the threads are kept and not started again for each stage.
    EXPECT_EQ(threadsStarted() - before, 5);
    setElementsPerWorkerForTesting(0);
}

}  // namespace
}  // namespace edgesmooth

// The variance-stabilised call: the transform and its inverse against the
// textbook formulas and against the expectation of the transform under
// Poisson-Gaussian noise, and the whole call on a stabilised image against
// the plain composition of the transform, today's call on the transformed
// doubles and the inverse; the noise given against the estimate it
// replaces.
#include "frontend/front_end_support.h"

#include "frontend/noise_model.h"
#include "frontend/stabilise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace edgesmooth {
namespace {

// The generalised Anscombe transform, 0 below its domain, and the closed
// form of its exact unbiased inverse, as the papers write them.
double textbookForward(double x, double a, double b)
{
    const double t = a * x + 3.0 * a * a / 8.0 + b;
    return t > 0.0 ? 2.0 / a * std::sqrt(t) : 0.0;
}

double textbookInverse(double D, double a, double b)
{
    const double r = std::sqrt(1.5);
    const double s2 = b / (a * a);
    return a * (D * D / 4.0 + r / (4.0 * D) - 11.0 / (8.0 * D * D) + 5.0 * r / (8.0 * D * D * D) - 1.0 / 8.0 - s2);
}

struct Model {
    double a, b;
};

const Model kModels[] = {{0.01, 1e-4}, {1.0 / 30, 0.0}, {0.1, 0.01}, {0.003, 4e-4}, {1e-6, 1e-4}};

TEST(Stabilise, TheTransformIsTheTextbooksMappedToTheUnitInterval)
{
    for (const Model& m : kModels) {
        const Stabiliser s = stabiliserOf(NoiseModel{m.a, m.b});
        const double f0 = textbookForward(0.0, m.a, m.b);
        const double f1 = textbookForward(1.0, m.a, m.b);
        // The textbook form loses digits to cancellation as a/b falls.
        const double tolerance = 1e-13 * (1.0 + m.b / m.a);
        EXPECT_NEAR(s.unit, 1.0 / (f1 - f0), tolerance * s.unit) << m.a;
        for (int k = -40; k <= 240; ++k) {
            const double x = k / 200.0;
            const double want = (textbookForward(x, m.a, m.b) - f0) / (f1 - f0);
            EXPECT_NEAR(stabilised(s, x), want, tolerance * (1.0 + std::fabs(want))) << m.a << " at " << x;
        }
        // An integer class's limits stay exactly where they were.
        EXPECT_EQ(stabilised(s, 0.0), 0.0);
        EXPECT_EQ(stabilised(s, 1.0), 1.0);
        EXPECT_TRUE(std::isnan(stabilised(s, NAN)));
        EXPECT_EQ(stabilised(s, INFINITY), INFINITY);
    }
    // a = 0: the channel as it is, its noise sqrt(b).
    const Stabiliser flat = stabiliserOf(NoiseModel{0.0, 0.0025});
    EXPECT_EQ(flat.unit, 0.05);
    for (double x : {-0.3, 0.0, 0.123456789, 1.0, 7.5}) {
        EXPECT_EQ(bitsOf(stabilised(flat, x)), bitsOf(x));
        EXPECT_EQ(bitsOf(unstabilised(flat, x)), bitsOf(x));
    }
}

TEST(Stabilise, TheInverseIsTheClosedFormOfTheExactUnbiasedInverse)
{
    for (const Model& m : kModels) {
        if (m.a < 1e-4) {
            continue;  // the textbook form's s^2 = b/a^2 cancels every digit there
        }
        const Stabiliser s = stabiliserOf(NoiseModel{m.a, m.b});
        const double f0 = textbookForward(0.0, m.a, m.b);
        const double f1 = textbookForward(1.0, m.a, m.b);
        for (int k = 0; k <= 240; ++k) {
            const double z = k / 200.0;
            const double want = textbookInverse(f0 + z * (f1 - f0), m.a, m.b);
            EXPECT_NEAR(unstabilised(s, z), want, 1e-12) << m.a << " at " << z;
        }
        // D below the transform of 0 is taken as no signal.
        EXPECT_EQ(unstabilised(s, -1e-9), 0.0);
        EXPECT_EQ(unstabilised(s, -3.0), 0.0);
        EXPECT_TRUE(std::isnan(unstabilised(s, NAN)));
    }
}

// E[f(a k + n)] for k ~ Poisson(lambda), n ~ N(0, b): the Poisson sum over
// every k of weight, and a Gaussian quadrature by the trapezoid rule over
// +-8 deviations.
double expectedTransform(double lambda, double a, double b)
{
    const int kmax = static_cast<int>(lambda + 15.0 * std::sqrt(lambda) + 30.0);
    const double sd = std::sqrt(b);
    double total = 0.0;
    for (int k = 0; k < kmax; ++k) {
        const double p = std::exp(-lambda + k * std::log(lambda) - std::lgamma(k + 1.0));
        double value = 0.0;
        if (sd == 0.0) {
            value = textbookForward(a * k, a, b);
        } else {
            double weights = 0.0;
            for (int i = -400; i <= 400; ++i) {
                const double e = 8.0 * sd * i / 400.0;
                const double w = std::exp(-e * e / (2.0 * b));
                value += w * textbookForward(a * k + e, a, b);
                weights += w;
            }
            value /= weights;
        }
        total += p * value;
    }
    return total;
}

TEST(Stabilise, TheInverseOfTheExpectedTransformIsTheMean)
{
    // Within 0.04 photons of the mean from half a photon up, where the
    // algebraic inverse (z back through the square) is 0.1 to 0.25 off.
    for (const Model& m : kModels) {
        if (m.a < 1e-4) {
            continue;
        }
        const Stabiliser s = stabiliserOf(NoiseModel{m.a, m.b});
        const double f0 = textbookForward(0.0, m.a, m.b);
        const double f1 = textbookForward(1.0, m.a, m.b);
        for (double lambda : {0.5, 1.0, 2.0, 5.0, 10.0, 30.0}) {
            if (m.a * lambda > 1.0) {
                continue;
            }
            const double z = (expectedTransform(lambda, m.a, m.b) - f0) / (f1 - f0);
            const double photons = unstabilised(s, z) / m.a;
            EXPECT_NEAR(photons, lambda, 0.04) << m.a << ", " << m.b << " at " << lambda;
            const double D = f0 + z * (f1 - f0);
            const double algebraic = (D * D / 4.0 - 3.0 / 8.0) - m.b / (m.a * m.a);
            EXPECT_GT(std::fabs(algebraic - lambda), 0.1) << m.a << ", " << m.b << " at " << lambda;
        }
    }
}

// The whole call on a stabilised image.
struct PipelineCase {
    const char* name;
    PixelClass cls;
    int M, N, C;
    int K;  // reference channels; 0: the image guides itself
    PixelClass refCls;
    ColourGuide guide;
    int frames;
    bool masked;
};

const PipelineCase kPipelineCases[] = {
    {"grey double", PixelClass::double_, 120, 150, 1, 0, PixelClass::double_, ColourGuide::joint, 1, false},
    {"rgb uint8 joint, the last channel a = 0", PixelClass::uint8, 90, 100, 3, 0, PixelClass::uint8,
     ColourGuide::joint, 1, false},
    {"two channels int16 each", PixelClass::int16, 40, 50, 2, 0, PixelClass::int16, ColourGuide::each, 1, false},
    {"grey single, rgb int8 reference", PixelClass::single, 40, 130, 1, 3, PixelClass::int8, ColourGuide::joint, 1,
     false},
    {"a stack of three uint16 frames", PixelClass::uint16, 30, 40, 2, 0, PixelClass::uint16, ColourGuide::joint, 3,
     false},
    {"a stack of two double frames", PixelClass::double_, 30, 40, 1, 0, PixelClass::double_, ColourGuide::joint, 2,
     false},
    {"uint8 with a mask, filled", PixelClass::uint8, 50, 60, 1, 0, PixelClass::uint8, ColourGuide::joint, 1, true},
};

struct PipelineInputs {
    Image image;
    Image reference;
    std::vector<NoiseModel> models;
    std::vector<std::uint8_t> mask;
};

PipelineInputs inputsOf(const PipelineCase& c, std::uint64_t seed)
{
    const std::size_t P = static_cast<std::size_t>(c.M) * c.N;
    PipelineInputs in;
    in.image = imageOf(c.cls, randomPlane(P * c.C * c.frames, 0, 1, seed), c.M, c.N, c.C);
    if (c.K > 0) {
        in.reference = imageOf(c.refCls, randomPlane(P * c.K, 0, 1, seed + 1), c.M, c.N, c.K);
    }
    for (int ch = 0; ch < c.C; ++ch) {
        in.models.push_back(NoiseModel{0.01 * (ch + 1), 1e-4 * ch});
    }
    if (c.C == 3) {
        in.models.back() = NoiseModel{0.0, 4e-4};
    }
    if (c.masked) {
        in.mask.assign(P, 0);
        for (std::size_t p = 0; p < P; p += 7) {
            in.mask[p] = 1;
        }
        // A walled-in corner no present pixel reaches keeps its values.
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                in.mask[i + j * static_cast<std::size_t>(c.M)] = 1;
            }
        }
    }
    return in;
}

ImageJob pipelineJob(const PipelineCase& c, const PipelineInputs& in, const Image& image, int threads)
{
    ImageJob job{};
    job.image = image.view();
    job.image.frames = c.frames;
    job.ownGuide = c.K == 0;
    job.reference = job.ownGuide ? job.image : in.reference.view();
    job.colourGuide = c.guide;
    job.order = Order::first;
    job.threshold = 0.0;
    job.guide_sigma = 0.5;
    job.iterations = 3;
    job.threads = threads;
    job.fillMissing = true;
    if (!in.mask.empty()) {
        job.mask = PixelImage{in.mask.data(), PixelClass::logical, job.image.rows, job.image.cols, 1};
    }
    return job;
}

struct CallRun {
    std::vector<unsigned char> out;
    std::vector<double> range, noise, a, b;
    double spatial = 0.0;
    bool stabilised = false;
    int refused = -1;
};

CallRun runCall(ImageJob job, std::size_t outBytes, Isa isa)
{
    CallRun r;
    r.out.assign(outBytes, 0xA5);
    job.output = r.out.data();
    const int groups = groupCount(job);
    r.range.assign(groups, 0.0);
    if (job.sigma_r != nullptr) {
        std::copy(job.sigma_r, job.sigma_r + groups, r.range.begin());
        job.sigma_r = r.range.data();
    }
    std::vector<double> span(groups);
    const int C = job.image.channels;
    r.noise.assign(C, -1.0);
    r.a.assign(C, -1.0);
    r.b.assign(C, -1.0);
    JobReport report{};
    report.rangeSigma = r.range.data();
    report.span = span.data();
    report.noise = r.noise.data();
    report.noiseA = r.a.data();
    report.noiseB = r.b.data();
    runImageJob(job, report, isa);
    r.spatial = report.sigma_s;
    r.stabilised = report.stabilised;
    r.refused = report.refusedGroup;
    return r;
}

// The plain composition: each channel stabilised as a double image, today's
// call on it with the scales given (a separate reference as it is), and the
// result mapped back and written in the class; where no present pixel
// reached, an integer image's value.
std::vector<unsigned char> plainPipeline(const PipelineCase& c, const PipelineInputs& in, double spatial,
                                         const std::vector<double>& range, Isa isa)
{
    const std::size_t P = static_cast<std::size_t>(c.M) * c.N;
    const Plane x = unitsOf(in.image);
    Plane z(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        z[i] = stabilised(stabiliserOf(in.models[(i / P) % c.C]), x[i]);
    }
    Image doubles{PixelClass::double_, bytesOf(z, PixelClass::double_), c.M, c.N, c.C};
    ImageJob job = pipelineJob(c, in, doubles, 1);
    job.sigma_s = &spatial;
    job.sigma_r = range.data();
    const CallRun smoothed = runCall(job, doubles.bytes.size(), isa);
    EXPECT_FALSE(smoothed.stabilised);
    Plane y(x.size());
    std::memcpy(y.data(), smoothed.out.data(), y.size() * sizeof(double));
    for (std::size_t i = 0; i < y.size(); ++i) {
        y[i] = unstabilised(stabiliserOf(in.models[(i / P) % c.C]), y[i]);
        if (!isFloating(c.cls) && std::isnan(y[i])) {
            y[i] = x[i];
        }
    }
    return bytesOf(y, c.cls);
}

class StabilisedCall : public WholeCall {};
EDGESMOOTH_EVERY_ISA(StabilisedCall);

// The arrays in the set's lanes against the scalar functions value by value:
// values inside the formula's domain and, among them in vectors and tails,
// those each function takes apart (not finite, -0, below the transform's
// domain, negative, too large for its square).
TEST_P(StabilisedCall, TheArraysAreTheScalarValuesInEverySet)
{
    std::vector<double> values = randomPlane(67, -0.3, 1.3, 11);
    const double odd[] = {NAN, INFINITY, -INFINITY, -0.0, 0.0, 1.0, -1e-300, 1e308, -1e308, -50.0, 4e-320};
    for (std::size_t k = 0; k < std::size(odd); ++k) {
        values[(5 * k + 2) % values.size()] = odd[k];
    }
    for (const Model& m : kModels) {
        const Stabiliser s = stabiliserOf(NoiseModel{m.a, m.b});
        for (std::size_t n : {std::size_t{3}, values.size()}) {
            std::vector<double> forth(values.begin(), values.begin() + n);
            stabiliseValues(s, forth.data(), static_cast<Index>(n), isa());
            std::vector<double> back = values;
            back.resize(n);
            unstabiliseValues(s, back.data(), static_cast<Index>(n), isa());
            for (std::size_t i = 0; i < n; ++i) {
                EXPECT_EQ(bitsOf(forth[i]), bitsOf(stabilised(s, values[i]))) << m.a << " at " << values[i];
                EXPECT_EQ(bitsOf(back[i]), bitsOf(unstabilised(s, values[i]))) << m.a << " at " << values[i];
            }
        }
    }
}

// A channel's elements read and stabilised, through the byte classes' table
// or not, against readUnit and the scalar function.
TEST_P(StabilisedCall, TheUnitsReadAreTheScalarValuesInEverySet)
{
    const Stabiliser s = stabiliserOf(NoiseModel{0.01, 1e-4});
    for (const PixelClass cls : {PixelClass::uint8, PixelClass::int8, PixelClass::uint16, PixelClass::logical}) {
        const Image image = imageOf(cls, randomPlane(3000, 0, 1, 5), 3000, 1, 1);
        for (const Index n : {Index{100}, Index{2999}}) {
            std::vector<double> got(n), want(n);
            stabiliseUnits(s, image.view().data, cls, 1, n, got.data(), isa());
            readUnit(image.view().data, cls, 1, n, want.data());
            for (Index i = 0; i < n; ++i) {
                EXPECT_EQ(bitsOf(got[i]), bitsOf(stabilised(s, want[i]))) << static_cast<int>(cls) << " at " << i;
            }
        }
    }
}

TEST_P(StabilisedCall, IsThePlainCompositionForEveryThreadCountAndInstructionSet)
{
    for (const PipelineCase& c : kPipelineCases) {
        const PipelineInputs in = inputsOf(c, 29);
        const double spatial = 4.0;
        const std::vector<double> range(c.guide == ColourGuide::each ? c.C : 1, 0.2);
        const std::vector<unsigned char> want = plainPipeline(c, in, spatial, range, isa());
        for (int threads : {1, 4}) {
            ImageJob job = pipelineJob(c, in, in.image, threads);
            job.noise = in.models.data();
            job.sigma_s = &spatial;
            job.sigma_r = range.data();
            const long before = threadsStarted();
            const CallRun got = runCall(job, in.image.bytes.size(), isa());
            if (threads > 1) {
                EXPECT_GT(threadsStarted(), before) << c.name << ": no thread was started";
            }
            EXPECT_TRUE(got.stabilised) << c.name;
            EXPECT_TRUE(got.out == want) << c.name << ", " << threads << " threads";
            for (int ch = 0; ch < c.C; ++ch) {
                EXPECT_EQ(got.a[ch], in.models[ch].a);
                EXPECT_EQ(got.b[ch], in.models[ch].b);
                EXPECT_EQ(bitsOf(got.noise[ch]), bitsOf(stabiliserOf(in.models[ch]).unit)) << c.name;
            }
        }
    }
}

TEST_P(StabilisedCall, ChoosesTheSameScalesOnEveryThreadCountAndGivesThemBack)
{
    for (const PipelineCase& c : kPipelineCases) {
        const PipelineInputs in = inputsOf(c, 31);
        ImageJob job = pipelineJob(c, in, in.image, 1);
        job.noise = in.models.data();
        const CallRun one = runCall(job, in.image.bytes.size(), isa());
        ASSERT_EQ(one.refused, -1) << c.name;
        EXPECT_TRUE(one.stabilised) << c.name;
        job.threads = 3;
        const CallRun three = runCall(job, in.image.bytes.size(), isa());
        EXPECT_EQ(bitsOf(three.spatial), bitsOf(one.spatial)) << c.name;
        EXPECT_TRUE(sameBits(three.range, one.range)) << c.name;
        EXPECT_TRUE(three.out == one.out) << c.name;
        // The scales it chose, given back with the model, give its result.
        job.sigma_s = &one.spatial;
        job.sigma_r = one.range.data();
        EXPECT_TRUE(runCall(job, in.image.bytes.size(), isa()).out == one.out) << c.name;
    }
}

TEST_P(StabilisedCall, TheNoiseGivenIsTheEstimatesPath)
{
    // With the estimate's own models given, nothing is measured and every
    // bit is as estimated; a = 0 everywhere is not stabilised.
    for (const PipelineCase& c : kPipelineCases) {
        PipelineInputs in = inputsOf(c, 37);
        ImageJob job = pipelineJob(c, in, in.image, 2);
        const CallRun estimated = runCall(job, in.image.bytes.size(), isa());
        EXPECT_FALSE(estimated.stabilised) << c.name;
        std::vector<NoiseModel> given;
        for (int ch = 0; ch < c.C; ++ch) {
            EXPECT_EQ(estimated.a[ch], 0.0);
            EXPECT_EQ(bitsOf(estimated.noise[ch]), bitsOf(std::sqrt(estimated.b[ch]))) << c.name;
            given.push_back(NoiseModel{0.0, estimated.noise[ch] * estimated.noise[ch]});
        }
        job.noise = given.data();
        const CallRun again = runCall(job, in.image.bytes.size(), isa());
        EXPECT_FALSE(again.stabilised);
        EXPECT_EQ(bitsOf(again.spatial), bitsOf(estimated.spatial)) << c.name;
        EXPECT_TRUE(sameBits(again.range, estimated.range)) << c.name;
        EXPECT_TRUE(sameBits(again.noise, estimated.noise)) << c.name;
        EXPECT_TRUE(again.out == estimated.out) << c.name;
    }
}

}  // namespace
}  // namespace edgesmooth

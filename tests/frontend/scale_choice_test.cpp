// The choice of the scales left to 'auto': the same on every thread count
// and set, given scales kept, never worse than the noisy picture (a flat
// one with a few missing pixels among them), a stack's frames sampled, its
// risk estimate against the true error, and clipped pixels left out of it.
#include "frontend/front_end_support.h"

#include "frontend/scale_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace edgesmooth {
namespace {

struct Picture {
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
                const double disc = (i - M / 2.0) * (i - M / 2.0) + (j - N / 3.0) * (j - N / 3.0) < M * N / 8.0;
                // A fine grating, periods of 5 and 6 pixels, where textured.
                const double grating = 0.15 * std::sin(2 * M_PI * i / 5.0) * std::sin(2 * M_PI * j / 6.0);
                p.clean[q] = 0.25 + 0.4 * disc + 0.1 * c + (textured ? grating : 0.002 * j);
            }
        }
    }
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> gauss(0.0, sigma);
    p.noisy = p.clean;
    for (double& v : p.noisy) {
        v += gauss(gen);
    }
    return p;
}

struct Chosen {
    double spatial;
    double range;
    bool mildest;
    Plane out;
    std::vector<double> noise;  // per channel
    int evaluations;
};

// A double image guiding itself, of `frames` frames, with the settings
// every call here shares: the first order, three iterations.
ImageJob autoJob(const Plane& image, int M, int N, int C, int threads, int frames = 1)
{
    ImageJob job{};
    job.image = PixelImage{image.data(), PixelClass::double_, M, N, C};
    job.image.frames = frames;
    job.reference = job.image;
    job.ownGuide = true;
    job.colourGuide = ColourGuide::joint;
    job.order = Order::first;
    job.taps = kTaps;
    job.threshold = 0;
    job.guide_sigma = 0.5;
    job.iterations = 3;
    job.threads = threads;
    return job;
}

Chosen autoCall(const Plane& image, int M, int N, int C, int threads, const double* spatial = nullptr,
                const double* range = nullptr, double strength = 1.0, Isa isa = bestIsa(), bool fill = false,
                int frames = 1)
{
    ImageJob job = autoJob(image, M, N, C, threads, frames);
    job.sigma_s = spatial;
    job.sigma_r = range;
    job.strength = strength;
    job.fillMissing = fill;
    Chosen r{0, 0, false, Plane(image.size()), std::vector<double>(C), 0};
    job.output = r.out.data();
    double rangeSigma = 0, span = 0;
    JobReport report{};
    report.rangeSigma = &rangeSigma;
    report.noise = r.noise.data();
    report.span = &span;
    runImageJob(job, report, isa);
    r.spatial = report.sigma_s;
    r.range = rangeSigma;
    r.mildest = report.mildest;
    r.evaluations = report.evaluations;
    return r;
}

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
    const Chosen a = autoCall(p.noisy, p.M, p.N, 1, 2, &spatial);
    EXPECT_EQ(a.spatial, spatial);
    const Chosen b = autoCall(p.noisy, p.M, p.N, 1, 2, nullptr, &range);
    EXPECT_EQ(b.range, range);
    const Chosen plain = autoCall(p.noisy, p.M, p.N, 1, 2);
    const Chosen strong = autoCall(p.noisy, p.M, p.N, 1, 2, nullptr, nullptr, 2.0);
    EXPECT_EQ(strong.spatial, plain.spatial);
    EXPECT_EQ(strong.range, 2.0 * plain.range);
}

TEST(ScaleChoice, NeverMakesAPictureWorse)
{
    // Clean pictures, fine texture with little noise, and noise alone: the
    // result is never further from the clean picture than the noisy one. On
    // the clean flat one no candidate beats the noisy image.
    const struct {
        double sigma;
        bool textured;
        bool mildest;
    } cases[] = {{0.0, false, true},   {0.0, true, false},  {0.01, true, false},
                 {0.02, true, false},  {0.1, false, false}};
    for (const auto& c : cases) {
        const Picture p = picture(120, 140, 1, c.sigma, 7, c.textured);
        const Chosen got = autoCall(p.noisy, p.M, p.N, 1, 3);
        const std::string what = std::to_string(c.sigma) + (c.textured ? " textured" : "") + ", s " +
                                 std::to_string(got.spatial) + " r " + std::to_string(got.range) +
                                 (got.mildest ? " mildest" : "");
        EXPECT_LE(meanSquare(got.out, p.clean), meanSquare(p.noisy, p.clean) * 1.02 + 1e-7) << what;
        // The chosen candidate beats the noisy image, whose risk is the
        // noise's variance; or none did, and it is the mildest: the
        // smallest spatial scale the search tries.
        const double risk = estimatedRisk(autoJob(p.noisy, p.M, p.N, 1, 1), got.noise.data(),
                                          got.spatial, got.range, bestIsa());
        EXPECT_EQ(got.mildest, !(risk < got.noise[0] * got.noise[0])) << what << ", risk " << risk;
        if (got.mildest) {
            EXPECT_EQ(got.spatial, 2.0) << what;
        }
        EXPECT_EQ(got.mildest, c.mildest) << what;
    }
}

// A stack's choice samples at most four frames, spread evenly from the
// first to the last, and its noise is the root mean square of theirs (the
// frames' deviations differ); the frames between the sampled ones,
// replaced, change nothing, and the last has tiles of its own.
TEST(ScaleChoice, AStacksSampledFramesReachItsLastAndItsNoiseIsTheirRootMeanSquare)
{
    // Frames of one tile each, and of 25 cells (above 6400 pixels).
    const int C = 2;
    const struct {
        int M, N;
        int frames;
        std::vector<int> sampled;
    } stacks[] = {{60, 70, 1, {0}},          {60, 70, 2, {0, 1}},       {60, 70, 3, {0, 1, 2}},
                  {60, 70, 4, {0, 1, 2, 3}}, {60, 70, 5, {0, 1, 2, 4}}, {60, 70, 10, {0, 3, 6, 9}},
                  {90, 100, 5, {0, 1, 2, 4}}};
    for (const auto& stack : stacks) {
        const int M = stack.M, N = stack.N, F = stack.frames;
        const std::size_t frame = static_cast<std::size_t>(M) * N * C;
        const std::string what = std::to_string(M) + "x" + std::to_string(N) + ", " + std::to_string(F) + " frames";
        Plane image, others;
        std::vector<Chosen> alone;
        for (int f = 0; f < F; ++f) {
            const Plane noisy = picture(M, N, C, 0.01 * (f + 1), 100 + f, false).noisy;
            const Plane other = picture(M, N, C, 0.2, 200 + f, true).noisy;
            image.insert(image.end(), noisy.begin(), noisy.end());
            const bool sampled = std::count(stack.sampled.begin(), stack.sampled.end(), f) > 0;
            others.insert(others.end(), sampled ? noisy.begin() : other.begin(), sampled ? noisy.end() : other.end());
            alone.push_back(autoCall(noisy, M, N, C, 1));
        }
        ASSERT_EQ(image.size(), F * frame);
        const Chosen got = autoCall(image, M, N, C, 3, nullptr, nullptr, 1.0, bestIsa(), false, F);
        const int S = static_cast<int>(stack.sampled.size());
        for (int c = 0; c < C; ++c) {
            double variance = 0.0;
            for (const int f : stack.sampled) {
                variance = variance + alone[f].noise[c] * alone[f].noise[c];
            }
            const double want = S == 1 ? alone[0].noise[c] : std::sqrt(variance / S);
            EXPECT_EQ(bitsOf(got.noise[c]), bitsOf(want)) << what << ", channel " << c;
        }
        const Chosen replaced = autoCall(others, M, N, C, 3, nullptr, nullptr, 1.0, bestIsa(), false, F);
        EXPECT_EQ(bitsOf(replaced.spatial), bitsOf(got.spatial)) << what;
        EXPECT_EQ(bitsOf(replaced.range), bitsOf(got.range)) << what;
        EXPECT_TRUE(sameBits(replaced.noise, got.noise)) << what;
        // Every sampled frame has its tiles: with every pixel of the others
        // missing, the last one's are searched.
        if (F > 1) {
            Plane last(image.size(), NAN);
            std::copy(image.end() - static_cast<long>(frame), image.end(), last.end() - static_cast<long>(frame));
            const Chosen searched = autoCall(last, M, N, C, 3, nullptr, nullptr, 1.0, bestIsa(), true, F);
            EXPECT_GT(searched.evaluations, 0) << what;
        }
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
        const double truth = meanSquare(autoCall(p.noisy, p.M, p.N, 1, 1, &c.s, &c.r).out, p.clean);
        const double estimate = estimatedRisk(autoJob(p.noisy, p.M, p.N, 1, 1), &c.sigma, c.s, c.r, bestIsa());
        // The estimate's own spread: about sigma^2 sqrt(2 / n) for the
        // residual, with the divergence's on top.
        const double spread = c.sigma * c.sigma * std::sqrt(2.0 / (p.M * p.N));
        EXPECT_NEAR(estimate, truth, 4 * spread + 0.1 * truth) << c.sigma << " " << c.s << " " << c.r;
    }
}

// A flat picture, a disc and a step, 128 x 128, seeded like the bench's
// sweep (its noise 0.01 to 0.1, log-uniform), with 0.1 to 1 % of its
// pixels missing.
Picture flatPicture(std::uint64_t seed)
{
    const int n = 128;
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double sigma = 0.01 * std::pow(10.0, uniform(gen));
    const double v1 = 0.1 + 0.8 * uniform(gen), v2 = 0.1 + 0.8 * uniform(gen), v3 = 0.1 + 0.8 * uniform(gen);
    const double ci = n * (0.3 + 0.4 * uniform(gen)), cj = n * (0.3 + 0.4 * uniform(gen));
    const double radius = n * (0.1 + 0.2 * uniform(gen));
    const double step = n * (0.2 + 0.6 * uniform(gen));
    const double missing = 0.001 * std::pow(10.0, uniform(gen));
    std::normal_distribution<double> gauss(0.0, sigma);
    Picture p{Plane(n * n), Plane(n * n), n, n, 1};
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            p.clean[i + j * n] = std::hypot(i - ci, j - cj) < radius ? v3 : j > step ? v2 : v1;
            p.noisy[i + j * n] = p.clean[i + j * n] + gauss(gen);
        }
    }
    for (double& v : p.noisy) {
        if (uniform(gen) < missing) {
            v = NAN;
        }
    }
    return p;
}

TEST(ScaleChoice, AFlatPictureWithAFewMissingPixelsComesOutBetterThanItWent)
{
    // Seed 55 took (18, 50 sigma) and came out 9.5 dB below its noisy 37.6
    // dB: its few cores left free of missing pixels held no edge, and the
    // risk fell with r without end.
    const Picture p = flatPicture(55);
    const Chosen got = autoCall(p.noisy, p.M, p.N, 1, 2, nullptr, nullptr, 1.0, bestIsa(), true);
    double noisy = 0.0;
    int present = 0;
    for (std::size_t i = 0; i < p.noisy.size(); ++i) {
        if (std::isfinite(p.noisy[i])) {
            noisy += (p.noisy[i] - p.clean[i]) * (p.noisy[i] - p.clean[i]);
            ++present;
        }
    }
    EXPECT_LT(meanSquare(got.out, p.clean), noisy / present / 4) << got.spatial << " " << got.range;
    EXPECT_LT(got.range, 20 * got.noise[0]);
}

}  // namespace
}  // namespace edgesmooth

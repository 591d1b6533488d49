// The noise model of a channel: the slope and floor of Poisson-Gaussian
// noise, today's estimate bit for bit on Gaussian noise, clipped blocks
// left out, missing pixels read from the present ones, a JPEG grid found
// with the deviation it left; the same bits on any thread count and set.
#include "frontend/front_end_support.h"

#include "frontend/noise_estimate.h"
#include "frontend/noise_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace edgesmooth {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct ModelRun {
    NoiseModel model;
    NoiseModelTrace trace;
};

ModelRun runModel(const PixelImage& image, int threads, Isa isa, const std::uint8_t* marks, std::uint8_t missing)
{
    WorkerTeam team(threads);
    Plane scratch(noiseScratchCount(image.rows, image.cols));
    const Index stride = noiseTileCount(image.rows, image.cols);
    Plane tiles(threads * stride);
    ModelRun r{};
    r.model = estimateNoiseModel(image, 0, isa, team, threads, scratch.data(), tiles.data(), stride, marks, missing,
                                 &r.trace);
    return r;
}

double todaysSigma(const PixelImage& image, const std::uint8_t* marks = nullptr, std::uint8_t missing = 0)
{
    WorkerTeam team(1);
    Plane scratch(noiseScratchCount(image.rows, image.cols));
    Plane tiles(noiseTileCount(image.rows, image.cols));
    return estimateNoise(image, 0, bestIsa(), team, 1, scratch.data(), tiles.data(),
                         noiseTileCount(image.rows, image.cols), marks, missing);
}

// The model on one thread, checked to be the same bits on four.
ModelRun modelOf(const PixelImage& image, const std::uint8_t* marks = nullptr, std::uint8_t missing = 0)
{
    setElementsPerWorkerForTesting(1);
    const ModelRun one = runModel(image, 1, bestIsa(), marks, missing);
    const ModelRun four = runModel(image, 4, bestIsa(), marks, missing);
    setElementsPerWorkerForTesting(0);
    EXPECT_EQ(bitsOf(four.model.a), bitsOf(one.model.a));
    EXPECT_EQ(bitsOf(four.model.b), bitsOf(one.model.b));
    return one;
}

// A ramp across the columns from 0.05 to 0.95 with a step and a patch of
// strong texture, and noise of variance a mu + b (a normal law of that
// variance, a Poisson count's for many photons).
Plane rampPicture(int M, int N, double a, double b, std::uint64_t seed)
{
    const Plane texture = randomPlane(static_cast<std::size_t>(M) * N, -0.15, 0.15, seed + 1);
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    Plane x(static_cast<std::size_t>(M) * N);
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < M; ++i) {
            const std::size_t p = i + static_cast<std::size_t>(j) * M;
            double mu = 0.05 + 0.9 * j / (N - 1.0) + (i > M / 2 && j < N / 2 ? 0.1 : 0.0);
            mu = mu + (i < M / 8 && j < N / 8 ? texture[p] : 0.0);
            x[p] = mu + std::sqrt(a * mu + b) * gauss(gen);
        }
    }
    return x;
}

Bytes toBytes(const Plane& x)
{
    Bytes y(x.size());
    for (std::size_t p = 0; p < x.size(); ++p) {
        y[p] = static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, std::nearbyint(255.0 * x[p]))));
    }
    return y;
}

TEST(NoiseModel, FitsTheSlopeAndFloorOfPoissonGaussianNoise)
{
    const struct {
        double a, b;
    } cases[] = {{0.01, 1e-4}, {0.003, 4e-4}, {0.02, 0.0}, {0.001, 1e-4}};
    const int M = 512, N = 512;
    for (const auto& c : cases) {
        const Plane x = rampPicture(M, N, c.a, c.b, 71);
        const ModelRun r = modelOf(PixelImage{x.data(), PixelClass::double_, M, N, 1});
        EXPECT_EQ(r.trace.kind, NoiseModelTrace::Kind::fitted) << c.a << " " << c.b;
        // The fit's error: a quarter of the blocks selected, each variance
        // of relative variance 2/9, the means spread as a uniform law over
        // 0.9; four standard errors of the line at mu.
        const double selected = (M / 8) * (N / 8) / 4.0;
        const double relative = std::sqrt(2.0 / (9.0 * selected));
        const double spread = 0.9 / std::sqrt(12.0);
        for (double mu : {0.15, 0.5, 0.85}) {
            const double want = c.a * mu + c.b;
            const double tolerance = 4.0 * relative * (1.0 + std::fabs(mu - 0.5) / spread);
            EXPECT_NEAR((r.model.a * mu + r.model.b) / want, 1.0, tolerance) << c.a << " " << c.b << " at " << mu;
        }
        const double slopeTolerance = 4.0 * relative * (c.a * 0.5 + c.b) / spread;
        EXPECT_NEAR(r.model.a, c.a, slopeTolerance) << c.a << " " << c.b;
    }
}

TEST(NoiseModel, IsTodaysEstimateBitForBitOnGaussianNoise)
{
    // The estimate's own test picture (an edge, a ramp, a textured patch)
    // and the ramp over the whole range, of every shape estimateNoise takes.
    const struct {
        int M, N;
        double sigma;
        bool ramp;
    } cases[] = {{256, 300, 0.02, false}, {301, 257, 0.1, false}, {64, 64, 0.05, false}, {512, 384, 0.05, true},
                 {384, 512, 0.2, true},   {1, 4000, 0.08, false}, {5, 1000, 0.03, false}};
    for (const auto& c : cases) {
        Plane x;
        if (c.ramp) {
            x = rampPicture(c.M, c.N, 0.0, c.sigma * c.sigma, 83);
        } else {
            x = texturedStep(c.M, c.N, c.sigma);
        }
        const PixelImage image{x.data(), PixelClass::double_, c.M, c.N, 1};
        const ModelRun r = modelOf(image);
        const double sigma = todaysSigma(image);
        EXPECT_EQ(r.model.a, 0.0) << c.M << "x" << c.N;
        EXPECT_EQ(bitsOf(r.model.b), bitsOf(sigma * sigma)) << c.M << "x" << c.N;
    }
}

TEST(NoiseModel, LeavesClippedBlocksOut)
{
    // 8 bits: a dark half at 0.02, clipped at 0, beside a grey one; a
    // silhouette at 0 on 1, where every flat area sits at a limit; a double
    // picture cut at its own least value 0.3 over half of it. Today's
    // estimate reads the clipped blocks, the flattest, and comes out low.
    const int M = 256, N = 256;
    const double sigma = 0.05;
    for (int kind = 0; kind < 3; ++kind) {
        std::mt19937_64 gen(97 + kind);
        std::normal_distribution<double> gauss(0.0, sigma);
        Plane x(static_cast<std::size_t>(M) * N);
        for (int j = 0; j < N; ++j) {
            for (int i = 0; i < M; ++i) {
                const double di = i - M / 2.0, dj = j - N / 2.0;
                const double clean = kind == 0   ? (j < N / 2 ? 0.02 : 0.5)
                                     : kind == 1 ? (di * di + dj * dj < 80.0 * 80.0 ? 0.0 : 1.0)
                                                 : (j < N / 2 ? 0.3 : 0.6);
                x[i + static_cast<std::size_t>(j) * M] = kind == 2 ? std::max(0.3, clean + gauss(gen))
                                                                   : clean + gauss(gen);
            }
        }
        const Bytes bytes = toBytes(x);
        const PixelImage image = kind == 2 ? PixelImage{x.data(), PixelClass::double_, M, N, 1}
                                           : PixelImage{bytes.data(), PixelClass::uint8, M, N, 1};
        const ModelRun r = modelOf(image);
        EXPECT_EQ(r.model.a, 0.0) << kind;
        EXPECT_NEAR(std::sqrt(r.model.b) / sigma, 1.0, 0.15) << kind;
        EXPECT_LT(todaysSigma(image) / sigma, 0.85) << kind;
        EXPECT_EQ(r.trace.kind, kind == 1 ? NoiseModelTrace::Kind::tail : NoiseModelTrace::Kind::today) << kind;
    }
}

TEST(NoiseModel, ReadsBlocksWithMissingPixelsFromThePresentOnes)
{
    // 30 % of the pixels missing, by their marks or as NaN: no block is
    // complete and today's estimate finds nothing.
    const int M = 384, N = 384;
    const double sigma = 0.05;
    const Plane x = rampPicture(M, N, 0.0, sigma * sigma, 101);
    const Plane u = randomPlane(x.size(), 0, 1, 103);
    Bytes marks(x.size());
    Plane holed = x;
    for (std::size_t p = 0; p < x.size(); ++p) {
        marks[p] = u[p] < 0.3 ? 2 : 1;  // bit 1 another meaning, never missing
        holed[p] = u[p] < 0.3 ? NAN : x[p];
    }
    const PixelImage marked{x.data(), PixelClass::double_, M, N, 1};
    const PixelImage nan{holed.data(), PixelClass::double_, M, N, 1};
    const ModelRun byMarks = modelOf(marked, marks.data(), 2);
    const ModelRun byNan = modelOf(nan);
    EXPECT_EQ(todaysSigma(marked, marks.data(), 2), 0.0);
    EXPECT_EQ(todaysSigma(nan), 0.0);
    for (const ModelRun& r : {byMarks, byNan}) {
        EXPECT_EQ(r.model.a, 0.0);
        EXPECT_NEAR(std::sqrt(r.model.b) / sigma, 1.0, 0.15);
    }
    // The same pixels left out the same way.
    EXPECT_EQ(bitsOf(byMarks.model.b), bitsOf(byNan.model.b));
    // Photon noise with 30 % missing keeps its slope.
    const Plane photon = rampPicture(M, N, 0.01, 1e-4, 107);
    const ModelRun sloped = modelOf(PixelImage{photon.data(), PixelClass::double_, M, N, 1}, marks.data(), 2);
    EXPECT_NEAR(sloped.model.a / 0.01, 1.0, 0.2);
}

// The orthonormal 8-point DCT-II from its definition.
double dct8(int u, int n)
{
    return (u == 0 ? std::sqrt(1.0 / 8.0) : 0.5) * std::cos((2 * n + 1) * u * M_PI / 16.0);
}

// Each 8 x 8 block of a 0-255 picture transformed, quantised as a JPEG
// encoder does with the standard's luminance table at quality 50 (the table
// itself), transformed back, rounded and clipped to 8 bits.
Bytes jpegRoundTrip(const Plane& x, int M, int N)
{
    static const double table[8][8] = {{16, 11, 10, 16, 24, 40, 51, 61},     {12, 12, 14, 19, 26, 58, 60, 55},
                                       {14, 13, 16, 24, 40, 57, 69, 56},     {14, 17, 22, 29, 51, 87, 80, 62},
                                       {18, 22, 37, 56, 68, 109, 103, 77},   {24, 35, 55, 64, 81, 104, 113, 92},
                                       {49, 64, 78, 87, 103, 121, 120, 101}, {72, 92, 95, 98, 112, 100, 103, 99}};
    Bytes out(x.size());
    for (int J = 0; J < N / 8; ++J) {
        for (int I = 0; I < M / 8; ++I) {
            const auto at = [&](int m, int n) { return static_cast<std::size_t>(8 * I + m) + (8 * J + n) * M; };
            double c[8][8];
            for (int u = 0; u < 8; ++u) {
                for (int v = 0; v < 8; ++v) {
                    double s = 0.0;
                    for (int m = 0; m < 8; ++m) {
                        for (int n = 0; n < 8; ++n) {
                            s += dct8(u, m) * dct8(v, n) * (255.0 * x[at(m, n)] - 128.0);
                        }
                    }
                    c[u][v] = std::nearbyint(s / table[u][v]) * table[u][v];
                }
            }
            for (int m = 0; m < 8; ++m) {
                for (int n = 0; n < 8; ++n) {
                    double s = 128.0;
                    for (int u = 0; u < 8; ++u) {
                        for (int v = 0; v < 8; ++v) {
                            s += dct8(u, m) * dct8(v, n) * c[u][v];
                        }
                    }
                    out[at(m, n)] = static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, std::nearbyint(s))));
                }
            }
        }
    }
    return out;
}

TEST(NoiseModel, FindsAJpegGridAndTheDeviationItLeft)
{
    const int M = 256, N = 256;
    const double sigma = 0.05;
    std::mt19937_64 gen(109);
    std::normal_distribution<double> gauss(0.0, sigma);
    Plane clean(static_cast<std::size_t>(M) * N), noisy(clean.size());
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < M; ++i) {
            const std::size_t p = i + static_cast<std::size_t>(j) * M;
            clean[p] = 0.3 + 0.2 * std::sin(i / 20.0) * std::cos(j / 30.0) + (j > N / 2 ? 0.3 : 0.0);
            noisy[p] = clean[p] + gauss(gen);
        }
    }
    const Bytes file = jpegRoundTrip(noisy, M, N);
    double error = 0.0;
    for (std::size_t p = 0; p < clean.size(); ++p) {
        error += (file[p] / 255.0 - clean[p]) * (file[p] / 255.0 - clean[p]);
    }
    const double left = std::sqrt(error / static_cast<double>(clean.size()));
    const ModelRun r = modelOf(PixelImage{file.data(), PixelClass::uint8, M, N, 1});
    EXPECT_EQ(r.trace.kind, NoiseModelTrace::Kind::jpeg);
    const int steps[5] = {12, 11, 10, 12, 14};  // (1, 0), (0, 1), (0, 2), (1, 1), (2, 0) of the table
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(r.trace.jpeg.steps[f], steps[f]) << f;
    }
    EXPECT_EQ(r.model.a, 0.0);
    EXPECT_NEAR(std::sqrt(r.model.b) / left, 1.0, 0.25) << left;
    // Today's estimate reads the zeroed frequencies: a fraction of it.
    EXPECT_LT(todaysSigma(PixelImage{file.data(), PixelClass::uint8, M, N, 1}), 0.5 * left);
    // The same noisy picture written without the quantisation: no grid.
    const Bytes plain = toBytes(noisy);
    const ModelRun control = modelOf(PixelImage{plain.data(), PixelClass::uint8, M, N, 1});
    EXPECT_FALSE(control.trace.jpeg.found);
    EXPECT_NEAR(std::sqrt(control.model.b) / sigma, 1.0, 0.15);
}

class NoiseModelBySet : public EveryIsa {};
EDGESMOOTH_EVERY_ISA(NoiseModelBySet);

// The kernel's block energies enter the model: each set gives the scalar
// form's bits, with and without missing pixels.
TEST_P(NoiseModelBySet, IsTheScalarBits)
{
    const int M = 200, N = 264;
    const Plane x = rampPicture(M, N, 0.01, 1e-4, 113);
    const Plane u = randomPlane(x.size(), 0, 1, 127);
    Bytes marks(x.size());
    for (std::size_t p = 0; p < x.size(); ++p) {
        marks[p] = u[p] < 0.1 ? 4 : 0;
    }
    const PixelImage image{x.data(), PixelClass::double_, M, N, 1};
    const std::uint8_t* const withAndWithout[2] = {nullptr, marks.data()};
    for (const std::uint8_t* m : withAndWithout) {
        const ModelRun got = runModel(image, 1, isa(), m, 4);
        const ModelRun want = runModel(image, 1, Isa::scalar, m, 4);
        EXPECT_EQ(bitsOf(got.model.a), bitsOf(want.model.a)) << isaName(isa());
        EXPECT_EQ(bitsOf(got.model.b), bitsOf(want.model.b)) << isaName(isa());
        EXPECT_GT(got.model.a, 0.0);
    }
}

// Every channel at once (the call's way: read in turn, fitted side by
// side on four threads) gives each channel's model alone on one thread in
// the scalar form, bit for bit, on clipped 8-bit channels (each at its own
// slope, cut at the top) and on doubles with missing pixels.
TEST_P(NoiseModelBySet, TheChannelsTogetherAreEachAlone)
{
    const int M = 136, N = 200, C = 3;
    Plane planes;
    const double slopes[C][2] = {{0.01, 1e-4}, {0.0, 4e-4}, {0.02, 0.0}};
    for (int c = 0; c < C; ++c) {
        Plane x = rampPicture(M, N, slopes[c][0], slopes[c][1], 131 + c);
        for (double& v : x) {
            v = 1.15 * v;
        }
        planes.insert(planes.end(), x.begin(), x.end());
    }
    const Bytes bytes = toBytes(planes);
    const Plane u = randomPlane(static_cast<std::size_t>(M) * N, 0, 1, 137);
    Bytes marks(u.size());
    for (std::size_t p = 0; p < u.size(); ++p) {
        marks[p] = u[p] < 0.1 ? 4 : 0;
    }
    struct Case {
        PixelImage image;
        const std::uint8_t* marks;
    };
    const Case cases[] = {{PixelImage{bytes.data(), PixelClass::uint8, M, N, C}, nullptr},
                          {PixelImage{planes.data(), PixelClass::double_, M, N, C}, marks.data()}};
    setElementsPerWorkerForTesting(1);
    for (const Case& k : cases) {
        WorkerTeam one(1), four(4);
        Plane scratch(noiseModelsScratchCount(M, N, C));
        const Index stride = noiseTileCount(M, N);
        Plane tiles(4 * stride);
        NoiseModel together[C];
        NoiseModelTrace traces[C];
        estimateNoiseModels(k.image, isa(), four, 4, scratch.data(), tiles.data(), stride, k.marks, 4, together,
                            traces);
        JpegGrid grid{};
        for (int c = 0; c < C; ++c) {
            NoiseModelTrace trace{};
            const NoiseModel alone = estimateNoiseModel(k.image, c, Isa::scalar, one, 1, scratch.data(), tiles.data(),
                                                        stride, k.marks, 4, &trace, &grid);
            EXPECT_EQ(bitsOf(together[c].a), bitsOf(alone.a)) << isaName(isa()) << ", channel " << c;
            EXPECT_EQ(bitsOf(together[c].b), bitsOf(alone.b)) << isaName(isa()) << ", channel " << c;
            EXPECT_EQ(traces[c].kind, trace.kind) << isaName(isa()) << ", channel " << c;
            EXPECT_EQ(traces[c].usableBlocks, trace.usableBlocks) << isaName(isa()) << ", channel " << c;
            EXPECT_EQ(traces[c].tailBlocks, trace.tailBlocks) << isaName(isa()) << ", channel " << c;
        }
        EXPECT_GT(together[0].a, 0.0) << isaName(isa());
    }
    setElementsPerWorkerForTesting(0);
}

}  // namespace
}  // namespace edgesmooth

// The noise estimate of a channel against the whole DCT of every block,
// on any thread count, and each set's block energies against the scalar
// form's and the DCT's.
#include "frontend/front_end_support.h"

#include "frontend/kernels/front_end_kernels.h"
#include "frontend/noise_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace edgesmooth {
namespace {

// The orthonormal DCT-II of length B, straight from its definition.
std::vector<double> plainDct(int B)
{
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
    const Index K = std::max((nB + 199) / 200, std::min<Index>(48, (nB + 3) / 4));
    std::vector<Index> order(blocks.size());
    for (Index b = 0; b < nB; ++b) {
        order[b] = b;
    }
    std::stable_sort(order.begin(), order.end(), [&](Index a, Index b) { return blocks[a].first < blocks[b].first; });
    double sum = 0.0;
    for (Index k = 0; k < K; ++k) {
        sum += blocks[order[k]].second;
    }
    return std::sqrt(sum / ((M >= 8 && N >= 8 ? 9.0 : 6.0) * K));
}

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
    for (const auto& c : cases) {
        const std::size_t P = static_cast<std::size_t>(c.M) * c.N;
        const Plane x = texturedStep(c.M, c.N, c.sigma);
        const double got = noiseOf(x, c.M, c.N, 1);
        EXPECT_NEAR(got / c.sigma, 1.0, c.tolerance) << c.M << "x" << c.N;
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

// The flattest blocks' deviation against the plain rule: every block sorted
// by (T, index), the K first's H summed in that order. The orders of T that
// the selection meets: at random, rising, falling (which keeps a heap of the
// least so far changing), few distinct values (ties at the bound), zeros of
// both signs, and blocks left out (T or H not finite).
TEST(NoiseEstimate, TheFlattestBlocksAreThoseOfThePlainOrder)
{
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Index nB : {Index{5}, Index{199}, Index{4000}, Index{70001}}) {
        for (int shape = 0; shape < 5; ++shape) {
            Plane T(nB), H(nB);
            for (Index b = 0; b < nB; ++b) {
                const double r = unit(random);
                T[b] = shape == 0 ? r : shape == 1 ? b * 1e-3 : shape == 2 ? (nB - b) * 1e-3
                       : shape == 3 ? std::floor(4.0 * r) : (b % 2 == 0 ? 0.0 : -0.0) + (r < 0.5 ? 0.0 : r);
                H[b] = unit(random);
                if (b % 97 == 3) {
                    (b % 2 == 0 ? T : H)[b] = b % 3 == 0 ? NAN : INFINITY;
                }
            }
            std::vector<Index> kept;
            for (Index b = 0; b < nB; ++b) {
                if (std::isfinite(T[b]) && std::isfinite(H[b])) {
                    kept.push_back(b);
                }
            }
            std::stable_sort(kept.begin(), kept.end(), [&](Index a, Index b) { return T[a] < T[b]; });
            const Index finite = static_cast<Index>(kept.size());
            const Index K = std::max((finite + 199) / 200, std::min<Index>(48, (finite + 3) / 4));
            double sum = 0.0;
            for (Index k = 0; k < K; ++k) {
                sum = sum + H[kept[k]];
            }
            const double want = std::sqrt(sum / (9.0 * static_cast<double>(K)));
            Plane order(nB);
            EXPECT_EQ(bitsOf(flattestDeviation(T.data(), H.data(), nB, order.data(), 9)), bitsOf(want))
                << nB << " blocks, shape " << shape;
        }
    }
}

class NoiseBlocksBySet : public EveryIsa {};
EDGESMOOTH_EVERY_ISA(NoiseBlocksBySet);

// Each set's block energies: the scalar form's bits, block by block, for
// every count of blocks a column may leave over, with the statistics or
// without (the same energies); the energies of the DCT written from its
// definition, within rounding; the statistics those of a plain loop, bit
// for bit, and so the tails off the extremes.
TEST_P(NoiseBlocksBySet, AreTheScalarBitsAndTheDctsEnergies)
{
    double dct[3][8];
    for (int u = 0; u < 3; ++u) {
        for (int n = 0; n < 8; ++n) {
            dct[u][n] = 0.5 * std::cos((2 * n + 1) * (5 + u) * M_PI / 16.0);
        }
    }
    for (Index count : {1, 2, 3, 5, 8, 9, 16, 17}) {
        const Index stride = 8 * count + 3;
        // On a few levels, so that many samples sit at a block's extremes.
        Plane x = randomPlane(static_cast<std::size_t>(8 * stride), -1, 1, 61 + count);
        for (double& v : x) {
            v = std::round(v * 6.0) / 7.0;
        }
        Plane T(count), H(count), wantT(count), wantH(count), plainT(count), plainH(count);
        Plane means(count), lows(count), highs(count), wantMean(count), wantLow(count), wantHigh(count);
        frontEndKernelsFor(isa()).noiseBlocks(NoiseBlocks{x.data(), stride, count, dct, T.data(), H.data(),
                                                          means.data(), lows.data(), highs.data()});
        frontEndKernelsFor(Isa::scalar)
            .noiseBlocks(NoiseBlocks{x.data(), stride, count, dct, wantT.data(), wantH.data(), wantMean.data(),
                                     wantLow.data(), wantHigh.data()});
        frontEndKernelsFor(isa()).noiseBlocks(
            NoiseBlocks{x.data(), stride, count, dct, plainT.data(), plainH.data(), nullptr, nullptr, nullptr});
        EXPECT_TRUE(sameBits(T, wantT) && sameBits(H, wantH) && sameBits(T, plainT) && sameBits(H, plainH))
            << isaName(isa()) << ", " << count << " blocks";
        EXPECT_TRUE(sameBits(means, wantMean) && sameBits(lows, wantLow) && sameBits(highs, wantHigh))
            << isaName(isa()) << ", " << count << " blocks";
        Plane lowTails(count), highTails(count);
        frontEndKernelsFor(isa()).noiseTails(
            NoiseTails{x.data(), stride, count, lows.data(), highs.data(), lowTails.data(), highTails.data()});
        for (Index k = 0; k < count; ++k) {
            const auto at = [&](int m, int n) { return x[n * stride + 8 * k + m]; };
            double sum = 0.0, least = INFINITY, most = -INFINITY;
            for (int n = 0; n < 8; ++n) {
                for (int m = 0; m < 8; ++m) {
                    sum = sum + at(m, n);
                    least = std::min(least, at(m, n));
                    most = std::max(most, at(m, n));
                }
            }
            // The tails off the extremes, the samples at them skipped.
            double lowTail = 0.0, highTail = 0.0;
            for (int n = 0; n < 8; ++n) {
                for (int m = 0; m < 8; ++m) {
                    if (at(m, n) != least) {
                        lowTail = lowTail + (at(m, n) - least) * (at(m, n) - least);
                    }
                    if (at(m, n) != most) {
                        highTail = highTail + (most - at(m, n)) * (most - at(m, n));
                    }
                }
            }
            EXPECT_EQ(bitsOf(lowTails[k]), bitsOf(lowTail)) << count << " blocks, block " << k;
            EXPECT_EQ(bitsOf(highTails[k]), bitsOf(highTail)) << count << " blocks, block " << k;
            EXPECT_EQ(bitsOf(means[k]), bitsOf(sum / 64.0)) << count << " blocks, block " << k;
            EXPECT_EQ(lows[k], least) << count << " blocks, block " << k;
            EXPECT_EQ(highs[k], most) << count << " blocks, block " << k;
            double mean = 0.0, ac = 0.0, high = 0.0;
            for (int n = 0; n < 8; ++n) {
                for (int m = 0; m < 8; ++m) {
                    mean += at(m, n) / 64.0;
                }
            }
            for (int n = 0; n < 8; ++n) {
                for (int m = 0; m < 8; ++m) {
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
            EXPECT_NEAR(H[k], high, 1e-12 * ac) << count << " blocks, block " << k;
            EXPECT_NEAR(T[k], ac - high, 1e-12 * ac) << count << " blocks, block " << k;
        }
    }
}

}  // namespace
}  // namespace edgesmooth

#include "core/test_support.h"
#include "single/guide_gradients.h"
#include "triple/guide_gradients_multilag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace edgesmooth {

namespace {

using Plane = std::vector<double>;

// The six maps in call order H1, V1, H2, V2, H3, V3, each prefilled with NaN
// so that an element left unwritten shows up.
struct Maps {
    Plane m[6];
};

Maps multiLag(const Plane& reference, std::int32_t M, std::int32_t N)
{
    Maps maps;
    for (Plane& p : maps.m) {
        p.assign(reference.size(), std::numeric_limits<double>::quiet_NaN());
    }
    guideGradientsMultiLag(maps.m[0].data(), maps.m[1].data(), maps.m[2].data(),
                           maps.m[3].data(), maps.m[4].data(), maps.m[5].data(),
                           reference.data(), M, N);
    return maps;
}

// Straight from the table: map k of lag `lag` compares the samples at offsets
// `later` and `earlier` along its line, and is +0 unless both lie in the line.
Maps tableOracle(const Plane& I, std::int32_t M, std::int32_t N)
{
    struct Lag {
        int later;
        int earlier;
    };
    const Lag lags[3] = {{0, -1}, {1, -1}, {1, -2}};
    Maps maps;
    for (Plane& p : maps.m) {
        p.assign(I.size(), 0.0);
    }
    for (int k = 0; k < 3; ++k) {
        for (int r = 0; r < M; ++r) {
            for (int c = 0; c < N; ++c) {
                const int ch = c + lags[k].later;
                const int cl = c + lags[k].earlier;
                if (cl >= 0 && ch <= N - 1) {
                    maps.m[2 * k][r + c * M] = std::fabs(I[r + ch * M] - I[r + cl * M]);
                }
                const int rh = r + lags[k].later;
                const int rl = r + lags[k].earlier;
                if (rl >= 0 && rh <= M - 1) {
                    maps.m[2 * k + 1][r + c * M] = std::fabs(I[rh + c * M] - I[rl + c * M]);
                }
            }
        }
    }
    return maps;
}

// Random samples with repeats, both zeros and a NaN, so that equal samples,
// -0 - +0 and NaN differences all occur.
Plane randomReference(std::int32_t M, std::int32_t N, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 5);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    Plane I(static_cast<std::size_t>(M) * static_cast<std::size_t>(N));
    for (double& v : I) {
        switch (pick(rng)) {
        case 0: v = -0.0; break;
        case 1: v = 0.0; break;
        case 2: v = 1.5; break;
        default: v = value(rng); break;
        }
    }
    if (I.size() > 2) {
        I[I.size() / 2] = std::numeric_limits<double>::quiet_NaN();
    }
    return I;
}

const char* const kNames[6] = {"H1", "V1", "H2", "V2", "H3", "V3"};

TEST(MultiLag, MatchesTableForEverySizeWhateverTheMapsHeld)
{
    // NaN prefill: the zero lines (column 0, the last column of H2 and H3,
    // row 0, the last row of V2 and V3, ...) must be written as +0, and
    // AddressSanitizer sees any access outside the arrays on the small sizes.
    const std::int32_t sizes[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 5}, {5, 2}, {3, 3},
                                     {4, 4}, {3, 5}, {5, 3}, {1, 7}, {7, 1}, {6, 9}};
    for (const auto& s : sizes) {
        const Plane I = randomReference(s[0], s[1], 17u + static_cast<std::uint32_t>(s[0] * 31 + s[1]));
        const Maps got = multiLag(I, s[0], s[1]);
        const Maps want = tableOracle(I, s[0], s[1]);
        for (int k = 0; k < 6; ++k) {
            EXPECT_TRUE(sameBits(got.m[k], want.m[k]))
                << s[0] << "x" << s[1] << " " << kNames[k];
        }
    }
}

TEST(MultiLag, VerticalStepEdge)
{
    const std::int32_t M = 4;
    const std::int32_t N = 7;
    const std::int32_t c0 = 3;
    Plane I(M * N, 0.0);
    for (std::int32_t p = c0 * M; p < M * N; ++p) {
        I[p] = 1.0;
    }
    const Maps maps = multiLag(I, M, N);
    const double h1[N] = {0, 0, 0, 1, 0, 0, 0};
    const double h2[N] = {0, 0, 1, 1, 0, 0, 0};
    const double h3[N] = {0, 0, 1, 1, 1, 0, 0};
    for (std::int32_t r = 0; r < M; ++r) {
        for (std::int32_t c = 0; c < N; ++c) {
            EXPECT_EQ(maps.m[0][r + c * M], h1[c]) << r << "," << c;
            EXPECT_EQ(maps.m[2][r + c * M], h2[c]) << r << "," << c;
            EXPECT_EQ(maps.m[4][r + c * M], h3[c]) << r << "," << c;
        }
    }
    for (int k = 1; k < 6; k += 2) {
        EXPECT_TRUE(sameBits(maps.m[k], Plane(M * N, 0.0))) << kNames[k];
    }
}

TEST(MultiLag, ConstantReferenceGivesPositiveZeros)
{
    const Plane I(5 * 6, -2.5);
    const Maps maps = multiLag(I, 5, 6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_TRUE(sameBits(maps.m[k], Plane(I.size(), 0.0))) << kNames[k];
    }
}

TEST(MultiLag, LagOneMapsAreTheFirstOrderGuideMaps)
{
    const std::int32_t sizes[][2] = {{1, 1}, {1, 4}, {4, 1}, {2, 3}, {5, 7}, {9, 6}};
    for (const auto& s : sizes) {
        const Plane I = randomReference(s[0], s[1], 5u + static_cast<std::uint32_t>(s[0] + s[1]));
        const Maps maps = multiLag(I, s[0], s[1]);
        Plane h(I.size());
        Plane v(I.size());
        guideGradients(h.data(), v.data(), I.data(), s[0], s[1]);
        EXPECT_TRUE(sameBits(maps.m[0], h)) << s[0] << "x" << s[1];
        EXPECT_TRUE(sameBits(maps.m[1], v)) << s[0] << "x" << s[1];
    }
}

TEST(MultiLag, EmptyImageWritesNothing)
{
    const std::int32_t sizes[][2] = {{0, 3}, {3, 0}, {0, 0}, {-1, 2}};
    for (const auto& s : sizes) {
        const double reference[1] = {1.0};
        double maps[6][1] = {{7}, {7}, {7}, {7}, {7}, {7}};
        guideGradientsMultiLag(maps[0], maps[1], maps[2], maps[3], maps[4], maps[5], reference,
                               s[0], s[1]);
        for (const auto& m : maps) {
            EXPECT_EQ(m[0], 7.0) << s[0] << "x" << s[1];
        }
    }
}

}  // namespace

}  // namespace edgesmooth

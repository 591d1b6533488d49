#include "core/test_support.h"

#include "common/exp/exp_log.h"
#include "common/recursive_filter.h"
#include "reference/reference_filters.h"
#include "single/smooth_first_order.h"

#include <gtest/gtest.h>

#include <limits>

namespace edgesmooth {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Params {
    const char* name;
    double sigma_s;
    double sigma_r;
    double threshold;
    std::int32_t iterations;
};

std::vector<double> runFirstOrder(const std::vector<double>& noisy, const std::vector<double>& h,
                                  const std::vector<double>& v, const Params& p, int M, int N,
                                  Isa isa = bestIsa())
{
    std::vector<double> out(noisy.size(), -1234.5);
    std::vector<double> spentH = h, spentV = v;  // the filter overwrites its maps
    const SmoothingProblem problem{out.data(), noisy.data(), Order::first, {{spentH.data()}, {spentV.data()}},
                                   nullptr,    p.sigma_s,    p.sigma_r,    p.threshold,
                                   p.iterations, M, N};
    smoothRecursive(problem, isa);
    return out;
}

TEST(FirstOrder, WorkedExampleInARowAndInAColumn)
{
    const Params p{"worked", 2.0, 0.5, 0.0, 1};
    const double P = std::exp(-std::sqrt(2.0) / 2.0);
    const double a = std::exp(std::log(P) * 1.4);
    const double first = (1 + a * a + 3 * a) / (1 + a + a * a);
    const double last = (3 + a) / (1 + a);
    EXPECT_NEAR(first, 1.49, 0.005);
    EXPECT_NEAR(last, 2.46, 0.005);

    const auto row = runFirstOrder({1, 3}, {0, 0.1}, {0, 0}, p, 1, 2);
    EXPECT_NEAR(row[0], first, 1e-14);
    EXPECT_NEAR(row[1], last, 1e-14);
    const auto column = runFirstOrder({1, 3}, {0, 0}, {0, 0.1}, p, 2, 1);
    EXPECT_EQ(firstDifference(row, column), -1);
}

TEST(FirstOrder, ScheduleHalvesTheScaleAndKeepsTheTotalVariance)
{
    const IterationSchedule schedule(1.0, 3);
    const double scales[3] = {4 * std::sqrt(3.0) / std::sqrt(63.0), 2 * std::sqrt(3.0) / std::sqrt(63.0),
                              std::sqrt(3.0) / std::sqrt(63.0)};
    double variance = 0.0;
    for (int j = 0; j < 3; ++j) {
        const double L = schedule.logBase(j);
        EXPECT_NEAR(L, std::log(std::exp(-std::sqrt(2.0) / scales[j])), 1e-15) << j;
        EXPECT_EQ(bitsOf(L), bitsOf(referenceLogBase(1.0, 3, j))) << j;
        const double sigmaH = -std::sqrt(2.0) / L;
        variance += sigmaH * sigmaH;
    }
    EXPECT_NEAR(variance, 1.0, 1e-12);
}

class FirstOrderBySet : public EveryIsa {};
EDGESMOOTH_EVERY_ISA(FirstOrderBySet);

// The optimised filter against the line-at-a-time reference, bit for bit,
// over shapes that exercise the four-wide loops and their tails, in every
// instruction set the passes are built for that this CPU runs.
TEST_P(FirstOrderBySet, MatchesTheReferenceBitForBit)
{
    const int shapes[][2] = {{1, 1}, {1, 2}, {2, 1}, {1, 5}, {5, 1}, {2, 2}, {3, 3}, {4, 4},
                             {5, 7}, {7, 5}, {9, 9}, {11, 13}, {13, 11}, {64, 37}, {37, 64}};
    const Params params[] = {
        {"typical", 3.0, 0.3, 0.0, 3},        {"threshold", 3.0, 0.3, 0.2, 2},
        {"sigma_s zero", 0.0, 0.3, 0.0, 3},   {"sigma_r zero", 3.0, 0.0, 0.1, 1},
        {"negative sigma_s", -2.0, 0.5, 0.0, 2}, {"many iterations", 3.0, 0.3, 0.0, 512},
        {"more iterations", 3.0, 0.3, 0.0, 1030}, {"one iteration", 8.0, 2.0, 0.05, 1},
    };
    static ReferenceResults references;
    std::uint64_t seed = 1;
    for (const auto& shape : shapes) {
        const int M = shape[0];
        const int N = shape[1];
        const std::size_t count = static_cast<std::size_t>(M) * N;
        const auto noisy = randomPlane(count, 0.0, 1.0, seed++);
        const auto h = randomPlane(count, 0.0, 0.5, seed++);
        const auto v = randomPlane(count, 0.0, 0.5, seed++);
        const std::string size = std::to_string(M) + "x" + std::to_string(N);
        for (const Params& p : params) {
            const auto& want = references(size + ", " + p.name, [&] {
                return referenceFirstOrder(noisy, h, v, p.sigma_s, p.sigma_r, p.threshold,
                                           p.iterations, M, N);
            });
            const auto got = runFirstOrder(noisy, h, v, p, M, N, isa());
            EXPECT_EQ(firstDifference(got, want), -1)
                << p.name << " " << M << "x" << N << " " << isaName(isa());
        }
        // A NaN pixel and an infinite guide value run through the same formulas.
        auto withNaN = noisy;
        withNaN[count / 2] = kNaN;
        auto withInf = h;
        withInf[count - 1] = kInf;
        const Params p = params[0];
        const auto& withNaNWant = references(size + ", NaN pixel", [&] {
            return referenceFirstOrder(withNaN, h, v, 3.0, 0.3, 0.0, 3, M, N);
        });
        EXPECT_EQ(firstDifference(runFirstOrder(withNaN, h, v, p, M, N, isa()), withNaNWant), -1)
            << "NaN pixel " << M << "x" << N << " " << isaName(isa());
        const auto& withInfWant = references(size + ", infinite guide", [&] {
            return referenceFirstOrder(noisy, withInf, v, 3.0, 0.3, 0.0, 3, M, N);
        });
        EXPECT_EQ(firstDifference(runFirstOrder(noisy, withInf, v, p, M, N, isa()), withInfWant),
                  -1)
            << "infinite guide " << M << "x" << N << " " << isaName(isa());
    }
}

TEST(FirstOrder, NoIterationsReturnsTheInputBitForBit)
{
    const std::vector<double> noisy = {-0.0, fromBits(0x7ff8000000abcdefULL), 1.5, -kInf, 1e-310, 7.0};
    const std::vector<double> maps(6, 0.3);
    for (std::int32_t iterations : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        const auto out = runFirstOrder(noisy, maps, maps, {"none", 3.0, 0.3, 0.0, iterations}, 2, 3);
        for (std::size_t i = 0; i < noisy.size(); ++i) {
            EXPECT_EQ(bitsOf(out[i]), bitsOf(noisy[i])) << iterations << " at " << i;
        }
    }
}

TEST(FirstOrder, OneNaNPixelTurnsTheWholeImageNaN)
{
    std::vector<double> noisy = randomPlane(20, 0, 1, 7);
    noisy[7] = kNaN;
    const auto out = runFirstOrder(noisy, std::vector<double>(20, 0.0),
                                   std::vector<double>(20, 1e6), {"nan", 3.0, 0.3, 0.0, 1}, 4, 5);
    for (double v : out) {
        EXPECT_TRUE(std::isnan(v));
    }
}

TEST(FirstOrder, ManyIterationsFollowTheOverflowingSchedule)
{
    const auto noisy = randomPlane(12, 0, 1, 11);
    const auto maps = randomPlane(12, 0, 0.2, 12);
    // 4^512 overflows: every scale is 0 and the image comes back in value.
    const auto same = runFirstOrder(noisy, maps, maps, {"512", 3.0, 0.3, 0.0, 512}, 3, 4);
    for (std::size_t i = 0; i < noisy.size(); ++i) {
        EXPECT_EQ(same[i], noisy[i]);
    }
    // 2^1024 * sqrt(3) * 3 overflows too in the first iteration: NaN scale.
    const auto nan = runFirstOrder(noisy, maps, maps, {"1025", 3.0, 0.3, 0.0, 1025}, 3, 4);
    for (double v : nan) {
        EXPECT_TRUE(std::isnan(v));
    }
}

TEST(FirstOrder, ZeroWeightLinkSplitsTheLine)
{
    const std::vector<double> noisy = {0.2, 0.9, 0.4, 0.7, 0.1, 0.6};
    std::vector<double> h = {0.0, 0.05, 0.1, kInf, 0.02, 0.3};
    const std::vector<double> v(6, 0.0);
    const Params p{"split", 4.0, 0.5, 0.0, 1};
    const auto whole = runFirstOrder(noisy, h, v, p, 1, 6);
    const auto left = runFirstOrder({0.2, 0.9, 0.4}, {0.0, 0.05, 0.1}, {0, 0, 0}, p, 1, 3);
    const auto right = runFirstOrder({0.7, 0.1, 0.6}, {0.0, 0.02, 0.3}, {0, 0, 0}, p, 1, 3);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(bitsOf(whole[t]), bitsOf(left[t])) << t;
        EXPECT_EQ(bitsOf(whole[t + 3]), bitsOf(right[t])) << t;
    }
}

TEST(FirstOrder, RowImageEqualsColumnImageAndLinkZeroIsUnused)
{
    const auto noisy = randomPlane(9, 0, 1, 21);
    auto h = randomPlane(9, 0, 0.4, 22);
    const std::vector<double> zeros(9, 0.0);
    const Params p{"row", 5.0, 0.4, 0.0, 3};
    const auto row = runFirstOrder(noisy, h, zeros, p, 1, 9);
    EXPECT_EQ(firstDifference(row, runFirstOrder(noisy, zeros, h, p, 9, 1)), -1);
    h[0] = 1e300;  // column 0 of the horizontal map belongs to no link
    EXPECT_EQ(firstDifference(row, runFirstOrder(noisy, h, {1e300, 0, 0, 0, 0, 0, 0, 0, 0}, p, 1, 9)), -1);
}

TEST(FirstOrder, EmptyImageWritesNothing)
{
    double sentinel = 42.0;
    const double in = 1.0;
    double map = 1.0;
    smoothFirstOrder(&sentinel, &in, &map, &map, 3.0, 0.3, 0.0, 3, 0, 5);
    smoothFirstOrder(&sentinel, &in, &map, &map, 3.0, 0.3, 0.0, 3, 5, 0);
    EXPECT_EQ(sentinel, 42.0);
}

}  // namespace

}  // namespace edgesmooth

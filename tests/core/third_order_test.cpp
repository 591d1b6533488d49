#include "core/test_support.h"
#include "common/exp/exp_log.h"
#include "common/recursive_filter.h"
#include "reference/reference_filters.h"
#include "single/smooth_first_order.h"
#include "triple/smooth_third_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace edgesmooth {

namespace {

using Plane = std::vector<double>;

struct Params {
    const char* name;
    double sigma_s;
    double sigma_r;
    double threshold;
    std::int32_t iterations;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Plane randomPlane(std::size_t count, double lo, double hi, std::mt19937& rng)
{
    std::uniform_real_distribution<double> value(lo, hi);
    Plane p(count);
    for (double& v : p) {
        v = value(rng);
    }
    return p;
}

Guides randomGuides(std::size_t count, std::mt19937& rng)
{
    Guides g;
    for (int k = 0; k < 3; ++k) {
        g.rows[k] = randomPlane(count, 0.0, 0.6, rng);
        g.columns[k] = randomPlane(count, 0.0, 0.6, rng);
    }
    return g;
}

// The filter of the given order (the first order reads H1 and V1) in the
// given instruction set, lines swept in chunks of at most `longestChunk`
// positions (0: the driver's own choice).
Plane runFilter(const Plane& noisy, const Guides& g, const Params& p, const double* a,
                std::int32_t M, std::int32_t N, Isa isa, Order order, Index longestChunk)
{
    const SmoothingProblem settings{nullptr,   nullptr,     order,        {}, a, p.sigma_s,
                                    p.sigma_r, p.threshold, p.iterations, M,  N};
    return filtered(settings, noisy, g, isa, longestChunk);
}

Plane runThird(const Plane& noisy, const Guides& g, const Params& p, const double* a,
               std::int32_t M, std::int32_t N, Isa isa = bestIsa())
{
    return runFilter(noisy, g, p, a, M, N, isa, Order::third, 0);
}

Plane runReference(const Plane& noisy, const Guides& g, const Params& p, const double* a,
                   std::int32_t M, std::int32_t N)
{
    return referenceThirdOrder(noisy, g.rows[0], g.columns[0], g.rows[1], g.columns[1], g.rows[2],
                               g.columns[2], p.sigma_s, p.sigma_r, p.threshold, p.iterations, a, M,
                               N);
}

Plane runFirst(const Plane& noisy, const Guides& g, const Params& p, std::int32_t M, std::int32_t N)
{
    Plane out(noisy.size(), -1.0);
    Guides spent = g;  // the filter overwrites its maps
    smoothFirstOrder(out.data(), noisy.data(), spent.rows[0].data(), spent.columns[0].data(), p.sigma_s,
                     p.sigma_r, p.threshold, p.iterations, M, N);
    return out;
}

const double kCoefficients[][3] = {
    {-1.0, 0.0, 0.0}, {-0.5, -0.3, -0.1}, {0.2, -0.7, 0.4}, {1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};

const Params kTypical = {"typical", 3.0, 0.4, 0.0, 3};

// Rows and columns of 1 to 5 for the short-line cases, then line counts of
// every remainder modulo four for the unrolled loops.
const std::int32_t kSizes[][2] = {{1, 1},   {1, 2},   {1, 3},   {1, 4},  {1, 5},  {2, 1}, {3, 1},
                                  {4, 1},   {5, 1},   {3, 3},   {4, 4},  {5, 7},  {7, 5}, {9, 10},
                                  {10, 11}, {11, 12}, {12, 13}, {13, 9}, {64, 37}};

// The 1x4 line of the worked example: tap distances 1, 2, 3 at positions with
// no guide value, ratio 4, one iteration with sigmaH = 2.
const double kLine[4] = {1, 3, 2, 5};
const double kLineH1[4] = {0, 0.1, 0, 0.2};
const double kLineH2[4] = {0, 0.05, 0.15, 0};
const double kLineH3[4] = {0, 0, 0.1, 0.25};
const Params kLineParams = {"worked", 2.0, 0.5, 0.0, 1};

// The worked line of length 4 expanded by hand. With `spread` the backward
// terms take the weights of t + 1, t + 2, t + 3 instead of all of t + 1.
Plane workedLine(const double* a, bool spread)
{
    const double L = edgesmooth::log(edgesmooth::exp(-(std::sqrt(2.0) / 2.0)));
    double w[3][4];
    const double* maps[3] = {kLineH1, kLineH2, kLineH3};
    for (int k = 0; k < 3; ++k) {
        for (int t = 0; t < 4; ++t) {
            w[k][t] = edgesmooth::exp(L * ((maps[k][t] * 4.0) + (k + 1.0)));
        }
    }
    const auto line = [&](const double* v, double* out) {
        const double x1 = v[1] - ((a[0] * w[0][1]) * v[0]);
        const double x2 = (v[2] - ((a[0] * w[0][2]) * x1)) - ((a[1] * w[1][2]) * v[0]);
        const double x3 = ((v[3] - ((a[0] * w[0][3]) * x2)) - ((a[1] * w[1][3]) * x1)) -
                          ((a[2] * w[2][3]) * v[0]);
        const int s = spread ? 1 : 0;
        const double b2 = x2 - ((a[0] * w[0][3]) * x3);
        const double b1 = (x1 - ((a[0] * w[0][2]) * b2)) - ((a[1] * w[1][2 + s]) * x3);
        const double b0 = ((v[0] - ((a[0] * w[0][1]) * b1)) - ((a[1] * w[1][1 + s]) * b2)) -
                          ((a[2] * w[2][1 + 2 * s]) * x3);
        out[0] = b0;
        out[1] = b1;
        out[2] = b2;
        out[3] = x3;
    };
    const double ones[4] = {1, 1, 1, 1};
    double x[4];
    double y[4];
    line(kLine, x);
    line(ones, y);
    return {x[0] / y[0], x[1] / y[1], x[2] / y[2], x[3] / y[3]};
}

TEST(ThirdOrder, WorkedExampleInARowAndInAColumn)
{
    struct Case {
        double a[3];
        double expected[4];
    };
    const Case cases[] = {{{-0.5, -0.3, -0.1}, {1.49, 2.68, 2.38, 4.40}},
                          {{-1.0, 0.0, 0.0}, {1.71, 2.50, 2.56, 4.10}}};
    const Plane noisy(kLine, kLine + 4);
    Guides row;
    Guides column;
    for (int k = 0; k < 3; ++k) {
        const double* map = k == 0 ? kLineH1 : k == 1 ? kLineH2 : kLineH3;
        // The maps across the line are irrelevant: their lines have length 1.
        row.rows[k].assign(map, map + 4);
        row.columns[k].assign(4, 0.7);
        column.rows[k].assign(4, 0.7);
        column.columns[k].assign(map, map + 4);
    }
    for (const Case& c : cases) {
        const Plane inRow = runThird(noisy, row, kLineParams, c.a, 1, 4);
        const Plane inColumn = runThird(noisy, column, kLineParams, c.a, 4, 1);
        for (int t = 0; t < 4; ++t) {
            EXPECT_NEAR(inRow[t], c.expected[t], 0.005) << "a1 = " << c.a[0] << ", t = " << t;
        }
        EXPECT_TRUE(sameBits(inRow, workedLine(c.a, false))) << "a1 = " << c.a[0];
        EXPECT_TRUE(sameBits(inColumn, inRow)) << "a1 = " << c.a[0];
    }
    // Taking the backward weights at t+1, t+2, t+3 would be visibly different.
    const Plane spread = workedLine(cases[0].a, true);
    EXPECT_NEAR(spread[0], 1.47, 0.005);
    EXPECT_NEAR(spread[1], 2.71, 0.005);
}

class ThirdOrderBySet : public EveryIsa {};
EDGESMOOTH_EVERY_ISA(ThirdOrderBySet);

// The optimised filter against the line-at-a-time reference, bit for bit, in
// every instruction set the passes are built for that this CPU runs.
TEST_P(ThirdOrderBySet, MatchesReferenceBitForBit)
{
    const Params params[] = {
        kTypical,
        {"threshold", 3.0, 0.4, 0.3, 2},
        {"sigma_s = 0", 0.0, 0.5, 0.0, 3},
        {"sigma_r = 0", 2.0, 0.0, 0.1, 2},
        {"negative sigma_s", -2.0, 0.5, 0.0, 2},
        {"NaN pixel", 3.0, 0.4, 0.0, 3},
        {"no iterations", 3.0, 0.4, 0.0, 0},
        {"negative iterations", 3.0, 0.4, 0.0, -1},
        {"512 iterations", 3.0, 0.5, 0.0, 512},
    };
    static ReferenceResults references;
    std::mt19937 rng(20240601u);
    for (const auto& s : kSizes) {
        const std::int32_t M = s[0];
        const std::int32_t N = s[1];
        const std::size_t count = static_cast<std::size_t>(M) * static_cast<std::size_t>(N);
        const Guides guides = randomGuides(count, rng);
        const Plane clean = randomPlane(count, -1.0, 4.0, rng);
        for (const Params& p : params) {
            Plane noisy = clean;
            if (std::strcmp(p.name, "NaN pixel") == 0) {
                noisy[count / 2] = kNaN;
            }
            if (p.iterations <= 0) {
                noisy[0] = fromBits(0xfff800000000beefULL);
                noisy[count - 1] = -0.0;
            }
            for (const auto& a : kCoefficients) {
                const std::string inputs = std::to_string(M) + "x" + std::to_string(N) + ", " +
                                           p.name + ", coefficients " +
                                           std::to_string(&a - kCoefficients);
                const Plane& want =
                    references(inputs, [&] { return runReference(noisy, guides, p, a, M, N); });
                const Plane got = runThird(noisy, guides, p, a, M, N, isa());
                EXPECT_TRUE(sameBits(got, want))
                    << M << "x" << N << ", " << p.name << ", a = (" << a[0] << ", " << a[1] << ", "
                    << a[2] << "), " << isaName(isa());
                if (p.iterations <= 0) {
                    EXPECT_TRUE(sameBits(got, noisy)) << M << "x" << N << ", " << p.name;
                }
            }
        }
    }
}

TEST(ThirdOrder, DefaultCoefficientsGiveTheFirstOrderFilter)
{
    const Params params[] = {kTypical,
                             {"threshold", 3.0, 0.4, 0.3, 2},
                             {"sigma_s = 0", 0.0, 0.5, 0.0, 3},
                             {"negative sigma_s", -2.0, 0.5, 0.0, 2},
                             {"512 iterations", 3.0, 0.5, 0.0, 512}};
    const std::int32_t sizes[][2] = {{1, 1}, {1, 4}, {4, 1}, {2, 3}, {5, 7}, {13, 9}, {64, 37}};
    const double a[3] = {-1.0, 0.0, 0.0};
    std::mt19937 rng(7u);
    for (const auto& s : sizes) {
        const std::size_t count = static_cast<std::size_t>(s[0]) * static_cast<std::size_t>(s[1]);
        const Guides guides = randomGuides(count, rng);
        const Plane noisy = randomPlane(count, -1.0, 4.0, rng);
        for (const Params& p : params) {
            EXPECT_TRUE(sameBits(runThird(noisy, guides, p, a, s[0], s[1]),
                                 runFirst(noisy, guides, p, s[0], s[1])))
                << s[0] << "x" << s[1] << ", " << p.name;
        }
    }

    // Where the two differ: the lag-2 term subtracts a zero product, which
    // turns -0 into +0 and, against an infinite neighbour, is NaN.
    const Guides line = randomGuides(4, rng);
    const Plane zeros(4, -0.0);
    EXPECT_TRUE(sameBits(runThird(zeros, line, kTypical, a, 1, 4), Plane(4, 0.0)));
    EXPECT_TRUE(sameBits(runFirst(zeros, line, kTypical, 1, 4), zeros));
    const Plane infinite = {kInf, 1.0, 2.0, 3.0};
    const Plane third = runThird(infinite, line, kTypical, a, 1, 4);
    const Plane first = runFirst(infinite, line, kTypical, 1, 4);
    EXPECT_TRUE(std::isnan(third[0]));
    EXPECT_EQ(first[0], kInf);
}

TEST(ThirdOrder, RowEqualsColumnWithTheMapsSwapped)
{
    std::mt19937 rng(11u);
    for (std::int32_t n : {2, 3, 4, 5, 9, 13}) {
        const Guides rowGuides = randomGuides(n, rng);
        Guides columnGuides;
        for (int k = 0; k < 3; ++k) {
            columnGuides.rows[k] = rowGuides.columns[k];
            columnGuides.columns[k] = rowGuides.rows[k];
        }
        const Plane noisy = randomPlane(n, -1.0, 4.0, rng);
        for (const auto& a : kCoefficients) {
            EXPECT_TRUE(sameBits(runThird(noisy, rowGuides, kTypical, a, 1, n),
                                 runThird(noisy, columnGuides, kTypical, a, n, 1)))
                << "n = " << n << ", a1 = " << a[0];
        }
    }
}

TEST(ThirdOrder, FirstPositionOfEveryLineIsNeverUsed)
{
    const std::int32_t sizes[][2] = {{1, 5}, {5, 1}, {5, 7}, {13, 9}};
    std::mt19937 rng(3u);
    for (const auto& s : sizes) {
        const std::int32_t M = s[0];
        const std::int32_t N = s[1];
        const std::size_t count = static_cast<std::size_t>(M) * static_cast<std::size_t>(N);
        const Guides guides = randomGuides(count, rng);
        const Plane noisy = randomPlane(count, -1.0, 4.0, rng);
        Guides changed = guides;
        const double wild[3] = {kNaN, kInf, 1e300};
        for (int k = 0; k < 3; ++k) {
            for (std::int32_t i = 0; i < M; ++i) {
                changed.rows[k][i] = wild[(i + k) % 3];  // column 0 of Hk
            }
            for (std::int32_t j = 0; j < N; ++j) {
                changed.columns[k][static_cast<std::size_t>(j) * M] = wild[(j + k + 1) % 3];
            }
        }
        for (const auto& a : kCoefficients) {
            EXPECT_TRUE(sameBits(runThird(noisy, changed, kTypical, a, M, N),
                                 runThird(noisy, guides, kTypical, a, M, N)))
                << M << "x" << N << ", a1 = " << a[0];
        }
    }
}

TEST(ThirdOrder, EmptyImageWritesNothing)
{
    const double pixel[1] = {2.0};
    double map[1] = {2.0};
    const double a[3] = {-1.0, 0.0, 0.0};
    for (const auto& s : {std::pair<std::int32_t, std::int32_t>{0, 4}, {4, 0}, {-3, 2}}) {
        double out[1] = {7.0};
        smoothThirdOrder(out, pixel, map, map, map, map, map, map, 3.0, 0.4, 0.0, 3, a,
                         s.first, s.second);
        EXPECT_EQ(out[0], 7.0) << s.first << "x" << s.second;
    }
}

}  // namespace

namespace {

class Filters : public EveryIsa {};
EDGESMOOTH_EVERY_ISA(Filters);

// Long lines are swept chunk by chunk, the weights recursion formed again
// from each chunk's start: the bits must be those of one sweep, whatever the
// chunk length, the instruction set and the order.
TEST_P(Filters, LinesSweptInChunksGiveTheBitsOfOneSweep)
{
    std::mt19937 rng(7);
    const std::int32_t shapes[][2] = {{1, 41}, {41, 1}, {6, 19}, {19, 6}, {3, 40}};
    for (const auto& s : shapes) {
        const std::int32_t M = s[0];
        const std::int32_t N = s[1];
        const std::size_t count = static_cast<std::size_t>(M) * static_cast<std::size_t>(N);
        const Guides g = randomGuides(count, rng);
        const Plane noisy = randomPlane(count, -1.0, 4.0, rng);
        for (Order order : {Order::first, Order::third}) {
            const double* a = kCoefficients[1];
            const Params p{"chunked", kTypical.sigma_s, kTypical.sigma_r, 0.05, 2};
            const Plane want = runFilter(noisy, g, p, a, M, N, Isa::scalar, order, 0);
            for (Index chunk : {1, 2, 3, 4, 5, 16}) {
                EXPECT_TRUE(sameBits(runFilter(noisy, g, p, a, M, N, isa(), order, chunk), want))
                    << M << "x" << N << ", " << describe(order).name << ", " << isaName(isa())
                    << ", chunks of " << chunk;
            }
        }
    }
}

}  // namespace

}  // namespace edgesmooth

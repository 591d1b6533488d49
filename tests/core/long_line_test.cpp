// Lines longer than a band's buffers hold, chunked by the driver on its own
// (no chunk length forced from outside): both filters must still give the
// bits of the line-at-a-time reference, in every instruction set.
#include "core/test_support.h"
#include "common/kernels/kernels.h"
#include "common/recursive_filter.h"
#include "reference/reference_filters.h"
#include "single/smooth_first_order.h"
#include "triple/smooth_third_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace edgesmooth {
namespace {

using Plane = std::vector<double>;

// The driver keeps a band's buffers (the weights, the values and one buffer
// per tap, position-major) within this many bytes, and never cuts a line
// shorter than kShortestChunk.
constexpr Index kBandBudgetBytes = Index{16} << 20;
constexpr Index kShortestChunk = 1024;

Index bandLines(Order order, Isa isa)
{
    return kernelsFor(isa).bandLines(order);
}

// Buffers per position of a band: the weights, the values and one per tap.
Index buffersPerPosition(Order order)
{
    return describe(order).lags + 2;
}

// Chunks per line of a pass of `lineCount` lines of `length` positions.
Index chunksPerLine(Order order, Isa isa, Index lineCount, Index length)
{
    const Index lines = std::min(bandLines(order, isa), lineCount);
    const Index perPosition = lines * buffersPerPosition(order) * Index{sizeof(double)};
    const Index longest = std::max(kBandBudgetBytes / perPosition, kShortestChunk);
    return chunkCount(length, std::min(length, longest));
}

// The buffers one band would need to sweep a whole line of `length` in one go.
Index unchunkedBandBytes(Order order, Isa isa, Index lineCount, Index length)
{
    const Index lines = std::min(bandLines(order, isa), lineCount);
    return buffersPerPosition(order) * lines * (length + 1) * Index{sizeof(double)};
}

struct Shape {
    std::int32_t M;
    std::int32_t N;
};

// Wide shapes chunk the row pass (swept in place), tall ones the column pass
// (copied through the band buffers). The lines are half as long again as the
// scalar form's longest chunk, so that its scratch is clearly below one
// unchunked band, and one position longer than three chunks of the wider
// forms (whose bands take twice its lines at once), so that their last
// chunk holds a single position.
const Shape kFirstOrderShapes[] = {{8, 3 * 87381 + 1}, {3 * 87381 + 1, 8}};
const Shape kThirdOrderShapes[] = {{4, 3 * 104857 + 1}, {3 * 104857 + 1, 4}};

constexpr double kSigmaS = 3.0;
constexpr double kSigmaR = 0.4;
constexpr double kThreshold = 0.05;
// One iteration: the scalar form already takes two bands of the lines, the
// second sweeping over the state and checkpoints the first left behind.
constexpr std::int32_t kIterations = 1;
const double kCoefficients[3] = {-0.5, -0.3, -0.1};

// Checks that the driver really cuts the long lines of this shape in every
// instruction set: by the budget's rule, and by the scratch it asks for,
// which must be smaller than one unchunked band.
void expectChunked(Order order, Shape s, Isa isa)
{
    const bool wide = s.N > s.M;
    const Index lineCount = wide ? s.M : s.N;
    const Index length = wide ? s.N : s.M;
    EXPECT_GE(chunksPerLine(order, isa, lineCount, length), 2)
        << s.M << "x" << s.N << ", " << describe(order).name << ", " << isaName(isa);
    EXPECT_LT(scratchBytes(order, s.M, s.N, isa),
              unchunkedBandBytes(order, isa, lineCount, length))
        << s.M << "x" << s.N << ", " << describe(order).name << ", " << isaName(isa);
}

// The filter in one given instruction set, for the forms other than the one
// the public entries choose.
Plane runAt(Isa isa, Order order, const Plane& noisy, const Guides& maps, Shape s)
{
    SmoothingProblem problem{};
    problem.order = order;
    problem.a = kCoefficients;
    problem.sigma_s = kSigmaS;
    problem.sigma_r = kSigmaR;
    problem.threshold = kThreshold;
    problem.iterations = kIterations;
    problem.M = s.M;
    problem.N = s.N;
    return filtered(problem, noisy, maps, isa);
}

// The image and the guide maps the filter of this order reads; the others
// stay empty.
void makeInputs(Order order, Shape s, std::uint64_t seed, Plane& noisy, Guides& maps)
{
    const std::size_t count = static_cast<std::size_t>(s.M) * static_cast<std::size_t>(s.N);
    noisy = randomPlane(count, -1.0, 4.0, seed);
    for (int k = 0; k < describe(order).lags; ++k) {
        maps.rows[k] = randomPlane(count, 0.0, 0.6, seed + 1 + 2 * k);
        maps.columns[k] = randomPlane(count, 0.0, 0.6, seed + 2 + 2 * k);
    }
}

std::string nameOf(Shape s)
{
    return std::to_string(s.M) + "x" + std::to_string(s.N);
}

// The set the public entries choose is checked through them, every other
// set through the driver called in it.
class LongLines : public EveryIsa {};
EDGESMOOTH_EVERY_ISA(LongLines);

TEST_P(LongLines, FirstOrderChunkedByTheDriverGivesTheReferenceBits)
{
    static ReferenceResults references;
    for (const Shape s : kFirstOrderShapes) {
        expectChunked(Order::first, s, isa());
        Plane noisy;
        Guides maps;
        makeInputs(Order::first, s, 11, noisy, maps);
        const Plane& want = references(nameOf(s), [&] {
            return referenceFirstOrder(noisy, maps.rows[0], maps.columns[0], kSigmaS, kSigmaR,
                                       kThreshold, kIterations, s.M, s.N);
        });
        if (isa() == bestIsa()) {
            Plane got(noisy.size(), -1.0);
            Guides spent = maps;  // the filter overwrites its maps
            smoothFirstOrder(got.data(), noisy.data(), spent.rows[0].data(),
                             spent.columns[0].data(), kSigmaS, kSigmaR, kThreshold, kIterations,
                             s.M, s.N);
            EXPECT_TRUE(sameBits(got, want)) << s.M << "x" << s.N << ", " << isaName(bestIsa());
        } else {
            EXPECT_TRUE(sameBits(runAt(isa(), Order::first, noisy, maps, s), want))
                << s.M << "x" << s.N << ", " << describe(Order::first).name << ", "
                << isaName(isa());
        }
    }
}

TEST_P(LongLines, ThirdOrderChunkedByTheDriverGivesTheReferenceBits)
{
    static ReferenceResults references;
    for (const Shape s : kThirdOrderShapes) {
        expectChunked(Order::third, s, isa());
        Plane noisy;
        Guides maps;
        makeInputs(Order::third, s, 23, noisy, maps);
        const Plane& want = references(nameOf(s), [&] {
            return referenceThirdOrder(noisy, maps.rows[0], maps.columns[0], maps.rows[1],
                                       maps.columns[1], maps.rows[2], maps.columns[2], kSigmaS,
                                       kSigmaR, kThreshold, kIterations, kCoefficients, s.M, s.N);
        });
        if (isa() == bestIsa()) {
            Plane got(noisy.size(), -1.0);
            Guides spent = maps;  // the filter overwrites its maps
            smoothThirdOrder(got.data(), noisy.data(), spent.rows[0].data(),
                             spent.columns[0].data(), spent.rows[1].data(), spent.columns[1].data(),
                             spent.rows[2].data(), spent.columns[2].data(), kSigmaS, kSigmaR,
                             kThreshold, kIterations, kCoefficients, s.M, s.N);
            EXPECT_TRUE(sameBits(got, want)) << s.M << "x" << s.N << ", " << isaName(bestIsa());
        } else {
            EXPECT_TRUE(sameBits(runAt(isa(), Order::third, noisy, maps, s), want))
                << s.M << "x" << s.N << ", " << describe(Order::third).name << ", "
                << isaName(isa());
        }
    }
}

}  // namespace
}  // namespace edgesmooth

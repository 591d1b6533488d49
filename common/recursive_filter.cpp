#include "common/fp_strict.h"

#include "common/recursive_filter.h"

#include "common/exp/exp_log.h"
#include "common/kernels/kernels.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace edgesmooth {
namespace {

// Uninitialised scratch; every element is written before it is read. Large
// planes are aligned to 2 MiB and, on Linux, asked to be backed by huge
// pages: fresh memory faulted in 4 KiB pages costs as much as an iteration.
struct PlaneDeleter {
    std::size_t alignment;
    void operator()(double* p) const noexcept { ::operator delete(p, std::align_val_t(alignment)); }
};
using PlaneBuffer = std::unique_ptr<double[], PlaneDeleter>;

PlaneBuffer newPlane(Index count)
{
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
    const std::size_t alignment = bytes >= 2 * kHugePage ? kHugePage : 64;
    void* p = ::operator new(bytes == 0 ? 1 : bytes, std::align_val_t(alignment));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (alignment == kHugePage) {
        madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);  // whole pages of our own only
    }
#endif
    return PlaneBuffer(static_cast<double*>(p), PlaneDeleter{alignment});
}

// A pass's band buffers stay within this many bytes: lines up to some tens
// of thousands of positions are swept in one chunk, longer ones in chunks.
constexpr Index kBandBudgetBytes = Index{16} << 20;
constexpr Index kShortestChunk = 1024;

struct PassChunks {
    Index chunkLength;
    Index bufferCount;      // doubles of one position-major band buffer
    Index checkpointCount;  // doubles of the band's sweep states and checkpoints
};

// A pass of `lineCount` lines of `length` positions: its bands hold at most
// `bandLines` lines, and a band's lines are cut into chunks so that its
// buffers (weights, values and the taps' coefficients) stay within the budget.
PassChunks passChunks(Order order, Index bandLines, Index lineCount, Index length,
                      Index longestChunk)
{
    const Index lines = bandLines < lineCount ? bandLines : lineCount;
    const Index buffersPerPosition = describe(order).lags + 2;
    Index longest = kBandBudgetBytes / (lines * buffersPerPosition * Index{sizeof(double)});
    if (longest < kShortestChunk) {
        longest = kShortestChunk;
    }
    if (longestChunk > 0) {
        longest = longestChunk;
    }
    PassChunks c{};
    c.chunkLength = length < longest ? length : longest;
    c.bufferCount = lines * (c.chunkLength + 1);
    const Index chunks = chunkCount(length, c.chunkLength);
    c.checkpointCount = lines * sweepStatePerLine(order) * (2 + (chunks > 1 ? chunks : 0));
    return c;
}

struct BandGeometry {
    Index bandLines;
    PassChunks rows;     // the row pass: M lines of N positions
    PassChunks columns;  // the column pass: N lines of M positions
    Index bufferCount;
    Index checkpointCount;
};

BandGeometry bandGeometry(Order order, std::int32_t M, std::int32_t N, const IsaKernels& kernels,
                          Index longestChunk)
{
    BandGeometry g{};
    g.bandLines = Index{kernels.lanes} * describe(order).sweepVectors;
    g.rows = passChunks(order, g.bandLines, M, N, longestChunk);
    g.columns = passChunks(order, g.bandLines, N, M, longestChunk);
    g.bufferCount = g.rows.bufferCount > g.columns.bufferCount ? g.rows.bufferCount
                                                               : g.columns.bufferCount;
    g.checkpointCount = g.rows.checkpointCount > g.columns.checkpointCount
                            ? g.rows.checkpointCount
                            : g.columns.checkpointCount;
    return g;
}

}  // namespace

Index planeSize(std::int32_t M, std::int32_t N)
{
    if (M <= 0 || N <= 0) {
        return 0;
    }
    return static_cast<Index>(M) * static_cast<Index>(N);
}

Index scratchBytes(Order order, std::int32_t M, std::int32_t N, Isa isa)
{
    if (planeSize(M, N) == 0) {
        return 0;
    }
    const BandGeometry g = bandGeometry(order, M, N, kernelsFor(isa), 0);
    const Index buffers = describe(order).lags + 2;  // weights, coefficients, values
    return (buffers * g.bufferCount + g.checkpointCount) * Index{sizeof(double)};
}

void smoothRecursive(const SmoothingProblem& problem, Isa isa)
{
    smoothRecursive(problem, isa, 0);
}

void smoothRecursive(const SmoothingProblem& problem, Isa isa, Index longestChunk)
{
    const std::int32_t M = problem.M;
    const std::int32_t N = problem.N;
    if (planeSize(M, N) == 0) {
        return;
    }
    const IsaKernels& kernels = kernelsFor(isa);
    const OrderDescription& order = describe(problem.order);
    const BandGeometry g = bandGeometry(problem.order, M, N, kernels, longestChunk);

    // Everything is obtained before the output is touched.
    PlaneBuffer weights = newPlane(g.bufferCount);
    PlaneBuffer coefficients[kMostLags];
    for (int k = 0; k < order.lags; ++k) {
        coefficients[k] = newPlane(g.bufferCount);
    }
    PlaneBuffer values = newPlane(g.bufferCount);
    PlaneBuffer checkpoints = newPlane(g.checkpointCount);

    const std::size_t bytes = static_cast<std::size_t>(planeSize(M, N)) * sizeof(double);
    if (problem.iterations <= 0) {
        std::memcpy(problem.output, problem.noisy, bytes);
        return;
    }

    // The planes of the passes, each laid out for its pass (kernels.h): the
    // distances of every lag of the row pass, then of the column pass, and
    // the working image, which the first row pass lays out from the noisy
    // image as it goes. Each is written over an array whose contents are
    // already laid out: the output first, then the maps in turn, so the
    // call needs no plane of its own; the row distances of lag 1 in the
    // output are spent when the last column pass writes the result there.
    const int K = order.lags;
    double* sources[2 * kMostLags];
    double* planes[2 * kMostLags + 1];
    planes[0] = problem.output;
    for (int k = 0; k < K; ++k) {
        sources[k] = problem.maps.rows[k];
        sources[K + k] = problem.maps.columns[k];
    }
    for (int i = 0; i < 2 * K; ++i) {
        planes[i + 1] = sources[i];
        LayoutSpec layout{};
        layout.direction = i < K ? PassDirection::alongRows : PassDirection::alongColumns;
        layout.from = sources[i];
        layout.to = planes[i];
        layout.rows = M;
        layout.cols = N;
        layout.bandLines = g.bandLines;
        layout.threshold = problem.threshold;
        layout.ratio = problem.sigma_s / problem.sigma_r;
        layout.base = (i % K) + 1.0;
        kernels.layOutDistances(layout);
    }
    PassSpec pass{};
    pass.order = problem.order;
    pass.rows = M;
    pass.cols = N;
    pass.image = planes[2 * K];
    for (int k = 0; k < K; ++k) {
        pass.a[k] = order.weightedTaps ? problem.a[k] : 0.0;
        pass.scratch.coefficients[k] = coefficients[k].get();
    }
    pass.scratch.bandLines = g.bandLines;
    pass.scratch.weights = weights.get();
    pass.scratch.values = values.get();
    pass.scratch.checkpoints = checkpoints.get();
    const IterationSchedule schedule(problem.sigma_s, problem.iterations);
    for (std::int32_t j = 0; j < problem.iterations; ++j) {
        pass.L = schedule.logBase(j);
        pass.direction = PassDirection::alongRows;
        pass.scratch.chunkLength = g.rows.chunkLength;
        pass.source = j == 0 ? problem.noisy : nullptr;
        pass.output = nullptr;
        for (int k = 0; k < K; ++k) {
            pass.distances[k] = planes[k];
        }
        kernels.runPass(pass);
        pass.direction = PassDirection::alongColumns;
        pass.scratch.chunkLength = g.columns.chunkLength;
        pass.source = nullptr;
        pass.output = j + 1 == problem.iterations ? problem.output : nullptr;
        for (int k = 0; k < K; ++k) {
            pass.distances[k] = planes[K + k];
        }
        kernels.runPass(pass);
    }
}

IterationSchedule::IterationSchedule(double sigma_s, std::int32_t iterations)
    : s2_(std::sqrt(2.0)),
      k_(std::sqrt(3.0) * sigma_s),
      d_(std::sqrt(std::pow(4.0, static_cast<double>(iterations)) - 1.0)),
      iterations_(iterations)
{
}

double IterationSchedule::logBase(std::int32_t j) const
{
    const std::int32_t e = iterations_ - j - 1;
    const double sigmaH = (std::pow(2.0, static_cast<double>(e)) * k_) / d_;
    const double P = edgesmooth::exp(-(s2_ / sigmaH));
    return edgesmooth::log(P);
}

}  // namespace edgesmooth

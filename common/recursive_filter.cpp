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

// Column stride of the working image. A row band is swept in place, one run
// of the band's lines per column, so a stride that is a multiple of a large
// power of two would put every run of a band on the same few cache sets:
// the stride is padded to an odd multiple of 64 bytes. Short columns are not
// padded (a 1 x N image must not grow eightfold).
Index workStride(std::int32_t rows)
{
    if (rows < 64) {
        return rows;
    }
    Index stride = (static_cast<Index>(rows) + 7) / 8 * 8;
    if ((stride / 8) % 2 == 0) {
        stride += 8;
    }
    return stride;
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
    const Index stride = workStride(M);
    const Index work = stride == M ? 0 : stride * N;
    const Index buffers = describe(order).lags + 2;  // weights, coefficients, values
    return (work + buffers * g.bufferCount + g.checkpointCount) * Index{sizeof(double)};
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
    const Index stride = workStride(M);
    PlaneBuffer work = stride == M ? PlaneBuffer(nullptr, PlaneDeleter{64}) : newPlane(stride * N);
    PlaneBuffer weights = newPlane(g.bufferCount);
    PlaneBuffer coefficients[kMostLags];
    for (int k = 0; k < order.lags; ++k) {
        coefficients[k] = newPlane(g.bufferCount);
    }
    PlaneBuffer values = newPlane(g.bufferCount);
    PlaneBuffer checkpoints = newPlane(g.checkpointCount);

    const WorkImage W{work ? work.get() : problem.output, stride, M, N};
    for (std::int32_t j = 0; j < N; ++j) {
        std::memcpy(W.data + j * W.stride, problem.noisy + static_cast<Index>(j) * M,
                    static_cast<std::size_t>(M) * sizeof(double));
    }

    if (problem.iterations > 0) {
        PassSpec pass{};
        pass.image = W;
        pass.order = problem.order;
        pass.threshold = problem.threshold;
        pass.ratio = problem.sigma_s / problem.sigma_r;
        for (int k = 0; k < order.lags; ++k) {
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
            std::memcpy(pass.maps, problem.maps.rows, sizeof pass.maps);
            kernels.runPass(pass);
            pass.direction = PassDirection::alongColumns;
            pass.scratch.chunkLength = g.columns.chunkLength;
            std::memcpy(pass.maps, problem.maps.columns, sizeof pass.maps);
            kernels.runPass(pass);
        }
    }

    if (work) {
        for (std::int32_t j = 0; j < N; ++j) {
            std::memcpy(problem.output + static_cast<Index>(j) * M, W.data + j * W.stride,
                        static_cast<std::size_t>(M) * sizeof(double));
        }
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

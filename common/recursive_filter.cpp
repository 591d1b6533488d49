#include "common/fp_strict.h"

#include "common/recursive_filter.h"

#include "common/exp/exp_log.h"
#include "common/kernels/kernels.h"
#include "common/parallel.h"

#include <algorithm>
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

// Values buffers of a band: one for each channel a sweep of the set carries.
Index valueBuffers(const IsaKernels& kernels, Order order, Index channels)
{
    const Index perSweep = kernels.channelsPerSweep(order);
    return channels < perSweep ? channels : perSweep;
}

struct PassChunks {
    Index chunkLength;
    Index bufferCount;      // doubles of one position-major band buffer
    Index checkpointCount;  // doubles of the band's sweep states and checkpoints
};

// A pass of `lineCount` lines of `length` positions: its bands hold at most
// `bandLines` lines, and a band's lines are cut into chunks so that its
// buffers (weights, the taps' coefficients and the values of each channel
// swept at once) stay within the budget.
PassChunks passChunks(Order order, Index bandLines, Index lineCount, Index length,
                      Index longestChunk, Index channels, Index buffersPerPosition)
{
    const Index lines = bandLines < lineCount ? bandLines : lineCount;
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
    c.checkpointCount =
        lines * sweepStatePerLine(order) * (2 * channels + (chunks > 1 ? chunks : 0));
    return c;
}

Index larger(Index a, Index b)
{
    return a > b ? a : b;
}

// Bands of a pass of `lineCount` lines.
Index bandCount(Index lineCount, Index bandLines)
{
    return (lineCount + bandLines - 1) / bandLines;
}

struct BandGeometry {
    Index bandLines;
    PassChunks rows;     // the row pass: M lines of N positions
    PassChunks columns;  // the column pass: N lines of M positions
    Index valueBuffers;  // a band's values buffers: one a channel its sweeps carry at once
    Index bufferCount;
    Index checkpointCount;
    int workers;         // threads of the pass with the most bands
    Index scratchCount;  // doubles of one worker's band scratch
};

BandGeometry bandGeometry(Order order, std::int32_t M, std::int32_t N, const IsaKernels& kernels,
                          Index longestChunk, std::int32_t channels, int threads)
{
    BandGeometry g{};
    g.bandLines = Index{kernels.lanes} * describe(order).sweepVectors;
    g.valueBuffers = valueBuffers(kernels, order, channels);
    const Index buffersPerPosition = describe(order).lags + 1 + g.valueBuffers;
    g.rows = passChunks(order, g.bandLines, M, N, longestChunk, channels, buffersPerPosition);
    g.columns = passChunks(order, g.bandLines, N, M, longestChunk, channels, buffersPerPosition);
    g.bufferCount = larger(g.rows.bufferCount, g.columns.bufferCount);
    g.checkpointCount = larger(g.rows.checkpointCount, g.columns.checkpointCount);
    const Index byBands = larger(bandCount(M, g.bandLines), bandCount(N, g.bandLines));
    g.workers = workersFor(threads, planeSize(M, N) * channels, byBands);
    g.scratchCount = buffersPerPosition * g.bufferCount + g.checkpointCount;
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

Index scratchBytes(Order order, std::int32_t M, std::int32_t N, Isa isa, std::int32_t channels,
                   int threads)
{
    if (planeSize(M, N) == 0 || channels <= 0) {
        return 0;
    }
    const BandGeometry g = bandGeometry(order, M, N, kernelsFor(isa), 0, channels, threads);
    const Index images = (channels - 1) * planeSize(M, N);  // channel 0's is a map array
    return (g.workers * g.scratchCount + images) * Index{sizeof(double)};
}

void smoothRecursive(const SmoothingProblem& problem, Isa isa)
{
    smoothRecursive(problem, isa, 0);
}

void smoothRecursive(const SmoothingProblem& problem, Isa isa, Index longestChunk)
{
    const std::int32_t M = problem.M;
    const std::int32_t N = problem.N;
    const std::int32_t channels = problem.channels;
    if (planeSize(M, N) == 0 || channels <= 0) {
        return;
    }
    const Index plane = planeSize(M, N);
    const IsaKernels& kernels = kernelsFor(isa);
    const OrderDescription& order = describe(problem.order);
    const BandGeometry g =
        bandGeometry(problem.order, M, N, kernels, longestChunk, channels, problem.threads);
    const int K = order.lags;

    // Everything is obtained before the output is touched: each worker's
    // band scratch, the working images of the channels after the first, and
    // the lists of each channel's planes.
    PlaneBuffer scratch = newPlane(g.workers * g.scratchCount);
    PlaneBuffer images = newPlane((channels - 1) * plane);
    std::unique_ptr<BandScratch[]> scratches(new BandScratch[g.workers]);
    std::unique_ptr<double*[]> imageList(new double*[channels]);
    std::unique_ptr<const double*[]> sourceList(new const double*[channels]);
    std::unique_ptr<double*[]> outputList(new double*[channels]);

    if (problem.iterations <= 0) {
        std::memcpy(problem.output, problem.noisy,
                    static_cast<std::size_t>(plane * channels) * sizeof(double));
        return;
    }

    // The planes of the passes, each laid out for its pass (kernels.h): the
    // distances of every lag of the row pass, then of the column pass, and
    // the first channel's working image, which the first row pass lays out
    // from the noisy image as it goes. Each is written over an array whose
    // contents are already laid out: the output first, then the maps in
    // turn, so a grey image needs no plane of its own; the row distances of
    // lag 1 in the output are spent when the last column pass writes the
    // result there. The other channels' working images are planes of their
    // own: their outputs are written by the last pass while the first
    // channel's is still being read.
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
        // A band's width of columns a claim: along columns that is a band
        // of the layout, along rows as many columns one by one.
        const Index blocks = bandCount(N, g.bandLines);
        runClaimed(static_cast<int>(std::min(Index{g.workers}, blocks)), blocks, [&](int, Index block) {
            LayoutSpec part = layout;
            part.firstColumn = block * g.bandLines;
            part.endColumn = std::min(part.firstColumn + g.bandLines, Index{N});
            kernels.layOutDistances(part);
        });
    }

    for (std::int32_t ch = 0; ch < channels; ++ch) {
        imageList[ch] = ch == 0 ? planes[2 * K] : images.get() + (ch - 1) * plane;
        sourceList[ch] = problem.noisy + ch * plane;
        outputList[ch] = problem.output + ch * plane;
    }
    for (int w = 0; w < g.workers; ++w) {
        double* base = scratch.get() + w * g.scratchCount;
        BandScratch& s = scratches[w];
        s.bandLines = g.bandLines;
        s.weights = base;
        for (int k = 0; k < K; ++k) {
            s.coefficients[k] = base + (1 + k) * g.bufferCount;
        }
        s.values = base + (1 + K) * g.bufferCount;
        s.valueStride = g.bufferCount;
        s.checkpoints = base + (1 + K + g.valueBuffers) * g.bufferCount;
    }

    PassSpec pass{};
    pass.order = problem.order;
    pass.rows = M;
    pass.cols = N;
    pass.channels = channels;
    pass.images = imageList.get();
    for (int k = 0; k < K; ++k) {
        pass.a[k] = order.weightedTaps ? problem.a[k] : 0.0;
    }
    const IterationSchedule schedule(problem.sigma_s, problem.iterations);
    const auto runPass = [&](PassDirection direction, const PassChunks& chunks, Index lineCount,
                             int distanceFrom) {
        pass.direction = direction;
        for (int k = 0; k < K; ++k) {
            pass.distances[k] = planes[distanceFrom + k];
        }
        for (int w = 0; w < g.workers; ++w) {
            scratches[w].chunkLength = chunks.chunkLength;
        }
        const Index bands = bandCount(lineCount, g.bandLines);
        runClaimed(static_cast<int>(std::min(Index{g.workers}, bands)), bands, [&](int worker, Index band) {
            PassSpec part = pass;
            part.firstLine = band * g.bandLines;
            part.endLine = std::min(part.firstLine + g.bandLines, lineCount);
            kernels.runPass(part, scratches[worker]);
        });
    };
    for (std::int32_t j = 0; j < problem.iterations; ++j) {
        pass.L = schedule.logBase(j);
        pass.sources = j == 0 ? sourceList.get() : nullptr;
        pass.outputs = nullptr;
        runPass(PassDirection::alongRows, g.rows, M, 0);
        pass.sources = nullptr;
        pass.outputs = j + 1 == problem.iterations ? outputList.get() : nullptr;
        runPass(PassDirection::alongColumns, g.columns, N, K);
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

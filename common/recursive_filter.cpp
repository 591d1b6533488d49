#include "common/fp_strict.h"

#include "common/recursive_filter.h"

#include "common/exp/exp_log.h"
#include "common/kernels/kernels.h"
#include "common/parallel.h"
#include "common/plane_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace edgesmooth {
namespace {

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

// Member w's band scratch within its share of the call's scratch.
BandScratch bandScratchAt(const FilterGeometry& g, Order order, double* base)
{
    const int K = describe(order).lags;
    BandScratch s{};
    s.bandLines = g.bandLines;
    s.weights = base;
    for (int k = 0; k < K; ++k) {
        s.coefficients[k] = base + (1 + k) * g.bufferCount;
    }
    s.values = base + (1 + K) * g.bufferCount;
    s.valueStride = g.bufferCount;
    s.checkpoints = base + (1 + K + g.valueBuffers) * g.bufferCount;
    s.staging = s.checkpoints + g.checkpointCount;
    return s;
}

// The noisy image's channels through the unit doubles into the output's,
// for a call that runs no iteration.
void copyThrough(const SmoothingProblem& problem, Index plane, double* staging, Index stage)
{
    const Index total = plane * problem.channels;
    if (problem.noisyClass == PixelClass::double_ && problem.outputClass == PixelClass::double_) {
        std::memcpy(problem.output, problem.noisy, static_cast<std::size_t>(total) * sizeof(double));
        return;
    }
    for (Index i = 0; i < total; i += stage) {
        const Index n = std::min(stage, total - i);
        readUnit(problem.noisy, problem.noisyClass, i, n, staging);
        writeUnit(staging, n, problem.output, problem.outputClass, i);
    }
}

// What a call takes before it touches the output, in this order: each
// worker's band scratch, the working images of the channels after the first
// (and a plane for the first distances where the output cannot hold them),
// the lists of each channel's planes, and a team of its own where the caller
// gave none. Any of them failing throws before the output or the maps are
// written.
struct CallResources {
    PlaneBuffer scratch;
    PlaneBuffer images;
    std::unique_ptr<double*[]> imageList;
    std::unique_ptr<const void*[]> sourceList;
    std::unique_ptr<void*[]> outputList;
    std::unique_ptr<WorkerTeam> ownTeam;
    WorkerTeam& team;

    CallResources(const SmoothingProblem& problem, const FilterGeometry& g, Index plane)
        : scratch(newPlane(g.workers * g.scratchCount)),
          images(newPlane((problem.channels - (problem.outputClass == PixelClass::double_ ? 1 : 0)) * plane)),
          imageList(new double*[problem.channels]),
          sourceList(new const void*[problem.channels]),
          outputList(new void*[problem.channels]),
          ownTeam(problem.team == nullptr ? new WorkerTeam(problem.threads) : nullptr),
          team(problem.team != nullptr ? *problem.team : *ownTeam)
    {
    }
};

// The planes of the passes, each laid out for its pass (kernels.h): the
// distances of every lag of the row pass, then of the column pass, and the
// first channel's working image, which the first row pass lays out from the
// noisy image as it goes. Each is written over an array whose contents are
// already laid out: the first plane (the output, when it is of doubles), then
// the maps in turn, so a grey image needs no plane of its own; the row
// distances of lag 1 in the output are spent when the last column pass writes
// the result there. The other channels' working images are planes of their
// own: their outputs are written by the last pass while the first channel's
// is still being read.
struct PassPlanes {
    double* maps[2 * kMostLags];        // the row pass's maps by lag, then the column pass's
    double* planes[2 * kMostLags + 1];  // planes[i] receives map i's distances
};

PassPlanes passPlanes(const SmoothingProblem& problem, double* images, Index plane)
{
    const int K = describe(problem.order).lags;
    PassPlanes p{};
    p.planes[0] = problem.outputClass == PixelClass::double_ ? static_cast<double*>(problem.output)
                                                             : images + (problem.channels - 1) * plane;
    for (int k = 0; k < K; ++k) {
        p.maps[k] = problem.maps.rows[k];
        p.maps[K + k] = problem.maps.columns[k];
    }
    for (int i = 0; i < 2 * K; ++i) {
        p.planes[i + 1] = p.maps[i];
    }
    return p;
}

// Every map's distances in its plane (PassPlanes), map after map, each on
// the team.
void layOutDistancePlanes(const SmoothingProblem& problem, const FilterGeometry& g, const PassPlanes& planes,
                          const IsaKernels& kernels, WorkerTeam& team)
{
    const std::int32_t M = problem.M;
    const std::int32_t N = problem.N;
    const int K = describe(problem.order).lags;
    for (int i = 0; i < 2 * K; ++i) {
        LayoutSpec layout{};
        layout.direction = i < K ? PassDirection::alongRows : PassDirection::alongColumns;
        layout.from = planes.maps[i];
        layout.fromStride = M;
        layout.to = planes.planes[i];
        layout.rows = M;
        layout.cols = N;
        layout.firstRow = 0;
        layout.endRow = M;
        layout.bandLines = g.bandLines;
        layout.threshold = problem.threshold;
        layout.ratio = problem.sigma_s / problem.sigma_r;
        layout.base = (i % K) + 1.0;
        // A band's width of columns a claim: along columns that is a band
        // of the layout, along rows as many columns one by one.
        const Index blocks = bandCount(N, g.bandLines);
        team.forEach(static_cast<int>(std::min(Index{g.workers}, blocks)), blocks, [&](int, Index block) {
            LayoutSpec part = layout;
            part.firstColumn = block * g.bandLines;
            part.endColumn = std::min(part.firstColumn + g.bandLines, Index{N});
            part.from = planes.maps[i] + part.firstColumn * M;
            kernels.layOutDistances(part);
        });
    }
}

// The plan of the passes over the planes, with each channel's working
// image, noisy plane and output plane in the call's lists.
PassPlan passPlanOf(const SmoothingProblem& problem, const PassPlanes& planes, Index plane,
                    CallResources& resources)
{
    const int K = describe(problem.order).lags;
    const Index outputBytes = static_cast<Index>(elementBytes(problem.outputClass));
    const Index noisyBytes = static_cast<Index>(elementBytes(problem.noisyClass));
    for (std::int32_t ch = 0; ch < problem.channels; ++ch) {
        resources.imageList[ch] = ch == 0 ? planes.planes[2 * K] : resources.images.get() + (ch - 1) * plane;
        resources.sourceList[ch] = static_cast<const char*>(problem.noisy) + ch * plane * noisyBytes;
        resources.outputList[ch] = static_cast<char*>(problem.output) + ch * plane * outputBytes;
    }
    PassPlan plan{};
    plan.order = problem.order;
    plan.M = problem.M;
    plan.N = problem.N;
    plan.channels = problem.channels;
    for (int i = 0; i < 2 * K; ++i) {
        plan.distances[i] = planes.planes[i];
    }
    plan.images = resources.imageList.get();
    plan.sources = resources.sourceList.get();
    plan.sourceClass = problem.noisyClass;
    plan.outputs = resources.outputList.get();
    plan.outputClass = problem.outputClass;
    plan.a = problem.a;
    plan.sigma_s = problem.sigma_s;
    plan.iterations = problem.iterations;
    return plan;
}

}  // namespace

FilterGeometry filterGeometry(Order order, std::int32_t M, std::int32_t N, Isa isa, std::int32_t channels,
                              int threads, Index longestChunk)
{
    const IsaKernels& kernels = kernelsFor(isa);
    FilterGeometry g{};
    g.bandLines = kernels.bandLines(order);
    g.valueBuffers = valueBuffers(kernels, order, channels);
    const Index buffersPerPosition = describe(order).lags + 1 + g.valueBuffers;
    const PassChunks rows = passChunks(order, g.bandLines, M, N, longestChunk, channels, buffersPerPosition);
    const PassChunks columns = passChunks(order, g.bandLines, N, M, longestChunk, channels, buffersPerPosition);
    g.rowChunk = rows.chunkLength;
    g.columnChunk = columns.chunkLength;
    g.bufferCount = larger(rows.bufferCount, columns.bufferCount);
    g.checkpointCount = larger(rows.checkpointCount, columns.checkpointCount);
    const Index byBands = larger(bandCount(M, g.bandLines), bandCount(N, g.bandLines));
    g.workers = workersFor(threads, planeSize(M, N) * channels, byBands);
    g.scratchCount = buffersPerPosition * g.bufferCount + g.checkpointCount + g.bandLines * kStagePositions;
    return g;
}

Index scratchBytes(Order order, std::int32_t M, std::int32_t N, Isa isa, std::int32_t channels, int threads,
                   PixelClass outputClass)
{
    if (planeSize(M, N) == 0 || channels <= 0) {
        return 0;
    }
    const FilterGeometry g = filterGeometry(order, M, N, isa, channels, threads);
    // Channel 0's working image is a map array; a double output holds a plane.
    const Index images = (channels - (outputClass == PixelClass::double_ ? 1 : 0)) * planeSize(M, N);
    return (g.workers * g.scratchCount + images) * Index{sizeof(double)};
}

void runPasses(const PassPlan& plan, const FilterGeometry& g, double* scratch, WorkerTeam& team, Isa isa)
{
    const IsaKernels& kernels = kernelsFor(isa);
    const OrderDescription& order = describe(plan.order);
    const int K = order.lags;
    BandScratch scratches[kMostWorkers];
    for (int w = 0; w < g.workers; ++w) {
        scratches[w] = bandScratchAt(g, plan.order, scratch + w * g.scratchCount);
    }
    PassSpec pass{};
    pass.order = plan.order;
    pass.rows = plan.M;
    pass.cols = plan.N;
    pass.channels = plan.channels;
    pass.images = plan.images;
    pass.sourceClass = plan.sourceClass;
    pass.outputClass = plan.outputClass;
    for (int k = 0; k < K; ++k) {
        pass.a[k] = order.weightedTaps ? plan.a[k] : 0.0;
    }
    const IterationSchedule schedule(plan.sigma_s, plan.iterations);
    const auto runPass = [&](PassDirection direction, Index chunkLength, Index lineCount, int distanceFrom) {
        pass.direction = direction;
        for (int k = 0; k < K; ++k) {
            pass.distances[k] = plan.distances[distanceFrom + k];
        }
        for (int w = 0; w < g.workers; ++w) {
            scratches[w].chunkLength = chunkLength;
        }
        const Index bands = bandCount(lineCount, g.bandLines);
        team.forEach(static_cast<int>(std::min(Index{g.workers}, bands)), bands, [&](int worker, Index band) {
            PassSpec part = pass;
            part.firstLine = band * g.bandLines;
            part.endLine = std::min(part.firstLine + g.bandLines, lineCount);
            kernels.runPass(part, scratches[worker]);
        });
    };
    for (std::int32_t j = 0; j < plan.iterations; ++j) {
        pass.L = plan.logBases != nullptr ? plan.logBases[j] : schedule.logBase(j);
        pass.sources = j == 0 ? plan.sources : nullptr;
        pass.outputs = nullptr;
        runPass(PassDirection::alongRows, g.rowChunk, plan.M, 0);
        pass.sources = nullptr;
        pass.outputs = j + 1 == plan.iterations ? plan.outputs : nullptr;
        runPass(PassDirection::alongColumns, g.columnChunk, plan.N, K);
    }
}

void smoothRecursive(const SmoothingProblem& problem, Isa isa)
{
    smoothRecursive(problem, isa, 0);
}

void smoothRecursive(const SmoothingProblem& problem, Isa isa, Index longestChunk)
{
    const Index plane = planeSize(problem.M, problem.N);
    if (plane == 0 || problem.channels <= 0) {
        return;
    }
    const FilterGeometry g =
        filterGeometry(problem.order, problem.M, problem.N, isa, problem.channels, problem.threads, longestChunk);
    CallResources resources(problem, g, plane);
    if (problem.iterations <= 0) {
        copyThrough(problem, plane, resources.scratch.get(), g.scratchCount);
        return;
    }
    const PassPlanes planes = passPlanes(problem, resources.images.get(), plane);
    layOutDistancePlanes(problem, g, planes, kernelsFor(isa), resources.team);
    runPasses(passPlanOf(problem, planes, plane, resources), g, resources.scratch.get(), resources.team, isa);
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

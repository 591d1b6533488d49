#include "common/fp_strict.h"

#include "frontend/smooth_image.h"

#include "common/kernel_radius.h"
#include "common/kernels/kernels.h"
#include "common/parallel.h"
#include "common/plane_memory.h"
#include "common/recursive_filter.h"
#include "frontend/kernels/front_end_kernels.h"
#include "frontend/missing_marks.h"
#include "frontend/stage_times.h"
#include "frontend/tiles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace edgesmooth {
namespace {

// The maps go tile by tile: a tile and the borders its maps and their
// smoothing read stay in a member's cache. Tile scratch of all members together; a very wide guide kernel, whose
// borders make each member's large, runs on fewer members.
constexpr Index kTileScratchBudget = Index{256} << 20;

// A member's buffers for the maps of one tile: the guide's values over the
// tile grown by the kernel's radius and the lags' reach, a column of them
// for combinations, each map over the tile grown by the radius, the maps
// smoothed along columns, and one map smoothed.
struct TileBuffers {
    Index valueSide;
    Index mapSide;
    double* values;
    double* column;
    double* maps[2 * kMostLags];
    double* columnPass;
    double* tile;
};

Index tileBufferCount(int maps, Index radius, std::int32_t M, std::int32_t N)
{
    const Index valueRows = std::min<Index>(M, kTileSide + 2 * radius + kLagBehind + kLagAhead);
    const Index valueCols = std::min<Index>(N, kTileSide + 2 * radius + kLagBehind + kLagAhead);
    const Index mapRows = std::min<Index>(M, kTileSide + 2 * radius);
    const Index mapCols = std::min<Index>(N, kTileSide + 2 * radius);
    const Index tileRows = std::min<Index>(M, kTileSide);
    const Index tileCols = std::min<Index>(N, kTileSide);
    return valueRows * valueCols + valueRows + maps * mapRows * mapCols + tileRows * mapCols + tileRows * tileCols;
}

TileBuffers tileBuffersAt(double* base, int maps, Index radius, std::int32_t M, std::int32_t N)
{
    const Index valueRows = std::min<Index>(M, kTileSide + 2 * radius + kLagBehind + kLagAhead);
    const Index valueCols = std::min<Index>(N, kTileSide + 2 * radius + kLagBehind + kLagAhead);
    const Index mapRows = std::min<Index>(M, kTileSide + 2 * radius);
    const Index mapCols = std::min<Index>(N, kTileSide + 2 * radius);
    const Index tileRows = std::min<Index>(M, kTileSide);
    TileBuffers b{};
    b.values = base;
    b.column = b.values + valueRows * valueCols;
    double* next = b.column + valueRows;
    for (int m = 0; m < maps; ++m) {
        b.maps[m] = next;
        next += mapRows * mapCols;
    }
    b.columnPass = next;
    b.tile = next + tileRows * mapCols;
    return b;
}

// The pass planes of map m (H1, V1, H2, ...) among an order's distances:
// the row pass's lags first, then the column pass's.
int distanceIndexOf(int m, int lags)
{
    const GuideMap which = kGuideMapOrder[m];
    return (which.alongRows ? 0 : lags) + which.lag - 1;
}

// The group's maps, tile by tile: made from the guide, smoothed, turned into
// distances and laid out for their passes in `distances`.
void makeDistances(const ImageJob& job, const ChannelGroup& group, double rangeSigma, double* const* distances,
                   const FilterGeometry& geometry, const GuideKernel& kernel, WorkerTeam& team,
                   const JobMemory& memory, int workers, Isa isa)
{
    const std::int32_t M = job.image.rows;
    const std::int32_t N = job.image.cols;
    const int lags = describe(job.order).lags;
    const int maps = 2 * lags;
    const Index radius = kernel.radius;
    const IsaKernels& kernels = kernelsFor(isa);
    const FrontEndKernels& frontEnd = frontEndKernelsFor(isa);
    const Tiles tiles = tilesOf(M, N);
    team.forEach(workers, tiles.count(), [&](int w, Index t) {
        const TileBuffers b = tileBuffersAt(memory.member(w), maps, radius, M, N);
        const Region tile = tileRegion(tiles, t, M, N);
        const Region reach = grown(tile, radius, radius, M, N);
        const Region samples = grown(reach, kLagBehind, kLagAhead, M, N);
        for (int q = 0; q < group.guides; ++q) {
            guideValues(guideChannelOf(job, group, q), samples, b.values, samples.rows(), b.column);
            for (int m = 0; m < maps; ++m) {
                lagMap(b.maps[m], reach.rows(), kGuideMapOrder[m], b.values, samples.rows(), samples, reach, M, N,
                       q > 0);
            }
        }
        for (int m = 0; m < maps && job.guideMarks != nullptr; ++m) {
            clearMissingLinks(b.maps[m], reach.rows(), kGuideMapOrder[m], job.guideMarks, kGuideMissing, reach, M, N);
        }
        for (int m = 0; m < maps; ++m) {
            frontEnd.smoothRegion(RegionSmoothing{b.tile, tile.rows(), tile, b.maps[m], reach.rows(), reach, &kernel, M,
                                                 N, b.columnPass});
            LayoutSpec layout{};
            layout.direction = kGuideMapOrder[m].alongRows ? PassDirection::alongRows : PassDirection::alongColumns;
            layout.from = b.tile;
            layout.fromStride = tile.rows();
            layout.to = distances[distanceIndexOf(m, lags)];
            layout.rows = M;
            layout.cols = N;
            layout.firstRow = tile.row0;
            layout.endRow = tile.row1;
            layout.firstColumn = tile.col0;
            layout.endColumn = tile.col1;
            layout.bandLines = geometry.bandLines;
            layout.threshold = job.threshold;
            layout.ratio = *job.sigma_s / rangeSigma;
            layout.base = kGuideMapOrder[m].lag;
            kernels.layOutDistances(layout);
        }
    });
}

int mostGroupChannels(const ImageJob& job)
{
    return splitsChannels(job) ? 1 : job.image.channels;
}

// A group's channels go through the passes in runs of at most this many,
// each a call of the passes on the group's distances: the lists of a run's
// planes live on the stack, and a group of more channels needs only a run's
// working images.
constexpr int kMostChannelsPerRun = 64;

// For a double image of one run a group's first distances are written over
// its first channel's output, which the last pass fills with the result.
bool distancesInOutput(const ImageJob& job, int channels)
{
    return job.image.cls == PixelClass::double_ && channels <= kMostChannelsPerRun;
}

}  // namespace

JobPlan planJob(const ImageJob& job, Isa isa)
{
    GuideKernel kernel;
    guideKernel(kernel, static_cast<int>(guideKernelRadius(job.guide_sigma)), job.guide_sigma);
    return planJob(job, isa, kernel);
}

JobPlan planJob(const ImageJob& job, Isa isa, const GuideKernel& guideKernel)
{
    const std::int32_t M = job.image.rows;
    const std::int32_t N = job.image.cols;
    const int lags = describe(job.order).lags;
    const int channels = std::min(mostGroupChannels(job), kMostChannelsPerRun);
    JobPlan plan{};
    plan.geometry = filterGeometry(job.order, M, N, isa, channels, job.threads);
    const Index radius = guideKernel.radius;
    const Index tileCount = tileBufferCount(2 * lags, radius, M, N);
    plan.tileWorkers = std::max(
        1, std::min(tileWorkers(job.threads, M, N),
                    static_cast<int>(std::min<Index>(kMostWorkers, kTileScratchBudget / (tileCount * 8)))));
    plan.planeCount = 2 * lags + channels - (distancesInOutput(job, mostGroupChannels(job)) ? 1 : 0);
    plan.memberCount = std::max(plan.geometry.workers, plan.tileWorkers);
    plan.memberStride = std::max(plan.geometry.scratchCount, tileCount);
    plan.guideKernel = guideKernel;
    return plan;
}

void smoothWithScales(const ImageJob& job, const double* rangeSigma, const JobMemory& memory, WorkerTeam& team,
                      const JobPlan& plan, Isa isa, double* seconds, const double* logBases)
{
    const std::int32_t M = job.image.rows;
    const std::int32_t N = job.image.cols;
    const int lags = describe(job.order).lags;
    const void* sources[kMostChannelsPerRun];
    void* outputs[kMostChannelsPerRun];
    double* images[kMostChannelsPerRun];
    for (int g = 0; g < groupCount(job); ++g) {
        const ChannelGroup group = groupOf(job, g);
        // Own planes in order: the distances (but the first, where the
        // output holds it), then the working images.
        const bool inOutput = distancesInOutput(job, group.channels);
        double* distances[2 * kMostLags];
        Index next = 0;
        for (int i = 0; i < 2 * lags; ++i) {
            distances[i] = i == 0 && inOutput ? static_cast<double*>(outputPlane(job, group.firstChannel))
                                              : memory.plane(next++);
        }
        const StageClock::time_point mapping = StageClock::now();
        makeDistances(job, group, rangeSigma[g], distances, plan.geometry, plan.guideKernel, team, memory,
                      plan.tileWorkers, isa);
        seconds[static_cast<int>(Stage::maps)] += secondsSince(mapping);

        const StageClock::time_point passing = StageClock::now();
        // The channels in runs the lists hold, each run a pass of its own.
        for (int c0 = 0; c0 < group.channels; c0 += kMostChannelsPerRun) {
            const int count = std::min(group.channels - c0, kMostChannelsPerRun);
            for (int c = 0; c < count; ++c) {
                images[c] = memory.plane(next + c);
                sources[c] = sourcePlane(job, group.firstChannel + c0 + c);
                outputs[c] = outputPlane(job, group.firstChannel + c0 + c);
            }
            PassPlan pass{};
            pass.order = job.order;
            pass.M = M;
            pass.N = N;
            pass.channels = count;
            for (int i = 0; i < 2 * lags; ++i) {
                pass.distances[i] = distances[i];
            }
            pass.images = images;
            pass.sources = sources;
            pass.sourceClass = job.image.cls;
            pass.outputs = outputs;
            pass.outputClass = job.image.cls;
            pass.a = job.taps;
            pass.sigma_s = *job.sigma_s;
            pass.iterations = job.iterations;
            pass.logBases = logBases;
            const FilterGeometry geometry = filterGeometry(job.order, M, N, isa, count, job.threads);
            runPasses(pass, geometry, memory.members, team, isa);
        }
        seconds[static_cast<int>(Stage::passes)] += secondsSince(passing);
    }
}

}  // namespace edgesmooth

/*
 * Carries an image job from its stored pixels to its smoothed output. The measures fill a report
 * with ranges and noise, the scales are then taken from the job or chosen from that noise, and a
 * check of those scales against the measured spans decides whether the smoothing may run. One
 * entry point does all this with one team and one set of buffers, sized for the most demanding
 * stage and reused by the stages in turn. The others split the work into steps for a host that
 * smooths the guide maps itself: measure first, then make a group's maps, then filter that group
 * with the report and the smoothed maps.
 */
#include "common/fp_strict.h"

#include "common/whole_call.h"

#include "common/noise_estimate.h"
#include "common/parallel.h"
#include "common/plane_memory.h"
#include "common/scale_choice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace edgesmooth {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A running range that starts inverted, at +infinity and -infinity, so that the first finite value
// sets both ends. NaN and infinities are skipped, and an extent that took nothing keeps low >
// high, which found() reports as false.
struct Extent {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void take(double v)
    {
        if (std::isfinite(v)) {
            low = v < low ? v : low;
            high = v > high ? v : high;
        }
    }
    bool found() const { return low <= high; }
};

// The finite range of one guide channel over the image. A channel of the
// reference is read as it is stored; a combination through tiles.
Extent measureChannel(const GuideChannel& guide, std::int32_t M, std::int32_t N, WorkerTeam& team,
                      const JobMemory& memory)
{
    // One extent per member, so that the blocks run without a lock; the members' extents are
    // merged after the join.
    Extent extents[kMostWorkers];
    int workers = 1;
    if (guide.kind == GuideChannel::Kind::plane) {
        const Index count = planeSize(M, N);
        const Index block = Index{1} << 16;
        // The block count is rounded up, so a short last block still counts: 100000 values make
        // (100000 + 65535) / 65536 = 2 blocks. The member count limits the workers here and in the
        // tiled case, which indexes the members' scratch by worker.
        workers = std::min(memory.memberCount, workersFor(team.capacity(), count, (count + block - 1) / block));
        const Index at = planeOffset(guide.reference, guide.channel);
        team.forEachBlock(workers, count, block, [&](int w, Index begin, Index end) {
            finiteExtent(guide.reference.data, guide.reference.cls, at + begin, end - begin, extents[w].low,
                         extents[w].high);
        });
    } else {
        const Tiles tiles = tilesOf(M, N);
        workers = std::min(memory.memberCount, workersFor(team.capacity(), planeSize(M, N), tiles.count()));
        team.forEach(workers, tiles.count(), [&](int w, Index t) {
            const Region tile = tileRegion(tiles, t, M, N);
            // The tile's values come first in the member's scratch and the working column right
            // behind them, at values + tile.size(); measureCount leaves room for both.
            double* values = memory.member(w);
            guideValues(guide, tile, values, tile.rows(), values + tile.size());
            finiteExtentOfUnits(values, tile.size(), extents[w].low, extents[w].high);
        });
    }
    // Merging through take() makes idle members harmless: one that met no finite value still holds
    // its starting infinities, and these are dropped.
    Extent all;
    for (int w = 0; w < workers; ++w) {
        all.take(extents[w].low);
        all.take(extents[w].high);
    }
    return all;
}

bool anyAuto(const ImageJob& job)
{
    return job.sigma_s == nullptr || job.sigma_r == nullptr;
}

// Doubles of a member's scratch for the measures: a tile of the guide's
// values and a column of them, or the noise estimate's tile.
Index measureCount(std::int32_t M, std::int32_t N)
{
    return std::max(std::min<Index>(planeSize(M, N), kTileSide * kTileSide) + kTileSide, noiseTileCount(M, N));
}

// The measures: the image's finite range (a floating one's), each group's
// span, and each channel's noise where a scale is 'auto'. `noiseScratch`
// holds noiseScratchCount doubles.
void measure(const ImageJob& job, JobReport& report, WorkerTeam& team, const JobMemory& memory, double* noiseScratch)
{
    const std::int32_t M = job.image.rows;
    const std::int32_t N = job.image.cols;
    report.imageLow = std::numeric_limits<double>::quiet_NaN();
    report.imageHigh = report.imageLow;
    // A floating image's channels are measured once: for the warning, and as
    // the guide's where the image guides itself.
    const bool measured = isFloating(job.image.cls);
    const auto ofImage = [&](std::int32_t c) {
        return measureChannel(GuideChannel{job.image, GuideChannel::Kind::plane, c}, M, N, team, memory);
    };
    // Extents are kept for the first 64 channels only. A guide channel from 64 on is measured
    // again when its group's span is formed, with the same result at the cost of another read.
    Extent kept[64];
    if (measured) {
        Extent image;
        for (std::int32_t c = 0; c < job.image.channels; ++c) {
            const Extent e = ofImage(c);
            if (c < 64) {
                kept[c] = e;
            }
            image.take(e.low);
            image.take(e.high);
        }
        if (image.found()) {
            report.imageLow = image.low;
            report.imageHigh = image.high;
        }
    }
    for (int g = 0; g < groupCount(job); ++g) {
        const Group group = groupOf(job, g);
        double span = 0.0;
        for (int q = 0; q < group.guides; ++q) {
            const GuideChannel guide = guideChannelOf(job, group, q);
            // A kept extent can stand in only for a plain channel of the image itself. A
            // combination such as luminance has a range of its own, and a separate reference has
            // other values.
            const bool known = measured && job.ownGuide && guide.kind == GuideChannel::Kind::plane && guide.channel < 64;
            const Extent e = known ? kept[guide.channel] : measureChannel(guide, M, N, team, memory);
            // A channel without a finite value adds nothing; its inverted extent would otherwise
            // make the span -infinity. Two channels with ranges 0 to 1 and 0.25 to 0.75 give a
            // span of 1.5.
            if (e.found()) {
                span = span + (e.high - e.low);
            }
        }
        report.span[g] = span;
    }
    if (anyAuto(job)) {
        // The estimate works in the members' scratch, so it may not run on more workers than there
        // are members.
        const int workers = std::min(memory.memberCount, workersFor(team.capacity(), planeSize(M, N), tilesOf(M, N).count()));
        for (std::int32_t c = 0; c < job.image.channels; ++c) {
            report.noise[c] =
                estimateNoise(job.image, c, team, workers, noiseScratch, memory.members, memory.memberStride);
        }
    }
}

// The choice of the scales left to 'auto'. A call that runs no iteration
// has no scale of its own to choose: it gets those of the default three.
ScaleChoice chooseScalesOf(const ImageJob& job, const JobReport& report, double* shared, const JobMemory& memory,
                           WorkerTeam& team, Isa isa)
{
    // Only the copy gets the default iterations. The job keeps its own count, so a call of no
    // iteration still ends in a plain copy of the image.
    ImageJob choosing = job;
    choosing.iterations = job.iterations > 0 ? job.iterations : 3;
    const ScaleSearch search{&choosing, report.noise, job.sigma_s, job.sigma_r};
    return chooseScales(search, shared, memory.members, memory.memberStride, team, memory.memberCount, isa);
}

// The scales: as given, or chosen; then whether each group leaves an image.
void settleScales(const ImageJob& job, JobReport& report, const ScaleChoice* choice)
{
    // `choice` may be null only when both scales are given; it is read here and in the loop just
    // where the job's own pointer is null.
    report.sigma_s = job.sigma_s != nullptr ? *job.sigma_s : choice->spatial;
    report.mildest = choice != nullptr && choice->mildest;
    report.evaluations = choice != nullptr ? choice->evaluations : 0;
    report.refusedGroup = -1;
    for (int g = 0; g < groupCount(job); ++g) {
        report.rangeSigma[g] = job.sigma_r != nullptr ? job.sigma_r[g] : choice->range;
        // The first refused group is kept, but the loop runs on so that rangeSigma is filled for
        // all groups. A chosen range scale is the same for each of them, while a given one is read
        // per group.
        if (report.refusedGroup < 0 &&
            !settingsLeaveAnImage(report.sigma_s, report.rangeSigma[g], report.span[g], job.iterations)) {
            report.refusedGroup = g;
        }
    }
}

// Writes the image as the output when there is no iteration to run, by way of unit doubles in runs
// of at most `stage` values. With 10 values and a stage of 4 the runs are 4, 4 and 2. `stage` must
// be positive, or the loop would not advance.
void copyThrough(const ImageJob& job, double* staging, Index stage)
{
    const Index total = planeSize(job.image.rows, job.image.cols) * job.image.channels;
    for (Index i = 0; i < total; i += stage) {
        const Index n = std::min(stage, total - i);
        readUnit(job.image.data, job.image.cls, i, n, staging);
        writeUnit(staging, n, job.output, job.image.cls, i);
    }
}

}  // namespace

bool settingsLeaveAnImage(double sigma_s, double rangeSigma, double span, std::int32_t iterations)
{
    // A zero range scale is refused here, as the ratio becomes infinite, or NaN for 0 / 0. The
    // product with the span can overflow even where the ratio does not. For 3 iterations and a
    // sigma_s of 10 the last test looks at 4 * 17.32, about 69.3; from 1025 iterations on the
    // power of two itself is infinite.
    const double ratio = sigma_s / rangeSigma;
    return std::isfinite(ratio) && std::isfinite(ratio * span) &&
           std::isfinite(std::ldexp(1.0, iterations - 1) * (std::sqrt(3.0) * sigma_s));
}

void runImageJob(const ImageJob& job, JobReport& report, Isa isa, bool smooth)
{
    const Clock::time_point start = Clock::now();
    const std::int32_t M = job.image.rows;
    const std::int32_t N = job.image.cols;
    const Index plane = planeSize(M, N);
    for (double& s : report.seconds) {
        s = 0.0;
    }
    const JobPlan plan = planJob(job, isa);
    // With both scales given these sizes are zero, so they drop out of the maxima below and the
    // shared buffer is asked for with no doubles.
    const ScaleMemory scales = anyAuto(job) ? scaleChoiceMemory(job, isa) : ScaleMemory{0, 0, 0};
    const int measureWorkers = workersFor(job.threads, plane, tilesOf(M, N).count());

    // Everything is obtained at once, before the output is touched: the own
    // planes of the maps and passes (the noise estimate takes a part of
    // them before), each member's scratch, shared by the stages in turn,
    // and what the choice of the scales shares.
    JobMemory memory{};
    memory.planeSize = plane;
    // At least one plane is counted even if the plan needs none of its own, which keeps the buffer
    // from being empty for a non-empty image.
    const Index planeCount = std::max<Index>(plan.planeCount, 1);
    PlaneBuffer planes = newPlane(std::max(planeCount * plane, noiseScratchCount(M, N)));
    memory.planes = planes.get();
    // Members and stride are each the largest any stage needs, taken separately: the stage with
    // the most members need not be the one with the widest scratch. The team has exactly this many
    // members, so a worker's index always has scratch behind it.
    memory.memberCount = std::max({plan.memberCount, measureWorkers, scales.members, 1});
    memory.memberStride = std::max({plan.memberStride, measureCount(M, N), scales.perMember});
    PlaneBuffer members = newPlane(memory.memberCount * memory.memberStride);
    memory.members = members.get();
    PlaneBuffer shared = newPlane(scales.shared);
    WorkerTeam team(memory.memberCount);
    adviseHugePages(job.output, static_cast<std::size_t>(plane * job.image.channels) * elementBytes(job.image.cls));

    const Clock::time_point measuring = Clock::now();
    // The planes serve as the noise scratch here. That is sound only because the measures are over
    // before the maps are made in the same memory.
    measure(job, report, team, memory, memory.planes);
    report.seconds[static_cast<int>(Stage::measure)] = secondsSince(measuring);
    ScaleChoice choice{};
    if (anyAuto(job)) {
        const Clock::time_point choosing = Clock::now();
        choice = chooseScalesOf(job, report, shared.get(), memory, team, isa);
        report.seconds[static_cast<int>(Stage::scales)] = secondsSince(choosing);
    }
    // The scales must be settled before smoothing, since this call also sets refusedGroup, which
    // decides whether the output is written.
    settleScales(job, report, anyAuto(job) ? &choice : nullptr);
    report.workers = memory.memberCount;
    if (report.refusedGroup < 0 && smooth) {
        if (job.iterations <= 0) {
            copyThrough(job, memory.member(0), memory.memberStride);
        } else {
            // The job's sigma_s may be null for 'auto', so the passes get a copy that points at
            // the settled value in the report. The range scales travel as an argument of their
            // own.
            ImageJob settled = job;
            settled.sigma_s = &report.sigma_s;
            smoothWithScales(settled, report.rangeSigma, memory, team, plan, isa, report.seconds);
        }
    }
    report.seconds[static_cast<int>(Stage::whole)] = secondsSince(start);
}

// Takes the same path as runImageJob up to the settled scales, but needs no planes for maps, so
// the noise estimate gets its own buffer, and only when a scale is 'auto'. The time reported for
// the measures also counts obtaining the memory and starting the team.
void measureImageJob(const ImageJob& job, JobReport& report, Isa isa)
{
    const Clock::time_point start = Clock::now();
    const std::int32_t M = job.image.rows;
    const std::int32_t N = job.image.cols;
    const Index plane = planeSize(M, N);
    for (double& s : report.seconds) {
        s = 0.0;
    }
    const ScaleMemory scales = anyAuto(job) ? scaleChoiceMemory(job, isa) : ScaleMemory{0, 0, 0};
    JobMemory memory{};
    memory.planeSize = plane;
    memory.memberCount = std::max({workersFor(job.threads, plane, tilesOf(M, N).count()), scales.members, 1});
    memory.memberStride = std::max(measureCount(M, N), scales.perMember);
    PlaneBuffer members = newPlane(memory.memberCount * memory.memberStride);
    memory.members = members.get();
    PlaneBuffer noiseScratch = newPlane(anyAuto(job) ? noiseScratchCount(M, N) : 0);
    PlaneBuffer shared = newPlane(scales.shared);
    WorkerTeam team(memory.memberCount);
    measure(job, report, team, memory, noiseScratch.get());
    report.seconds[static_cast<int>(Stage::measure)] = secondsSince(start);
    ScaleChoice choice{};
    if (anyAuto(job)) {
        const Clock::time_point choosing = Clock::now();
        choice = chooseScalesOf(job, report, shared.get(), memory, team, isa);
        report.seconds[static_cast<int>(Stage::scales)] = secondsSince(choosing);
    }
    settleScales(job, report, anyAuto(job) ? &choice : nullptr);
    report.workers = memory.memberCount;
}

// Makes one guide map of a group, tile by tile. The tiles write separate parts of `plane`, so the
// members share it without a lock. `map` is an index into kGuideMapOrder, which sets the lag and
// direction computed.
void makeGroupMap(const ImageJob& job, int group, int map, double* plane)
{
    const std::int32_t M = job.image.rows;
    const std::int32_t N = job.image.cols;
    const Group g = groupOf(job, group);
    const Tiles tiles = tilesOf(M, N);
    const int workers = workersFor(job.threads, planeSize(M, N), tiles.count());
    // A tile's samples reach beyond it by the lags behind and ahead, so the scratch is a square of
    // that larger side plus one working column.
    const Index valueSide = kTileSide + kLagBehind + kLagAhead;
    const Index memberStride = valueSide * valueSide + valueSide;
    PlaneBuffer members = newPlane(workers * memberStride);
    WorkerTeam team(workers);
    team.forEach(workers, tiles.count(), [&](int w, Index t) {
        double* values = members.get() + w * memberStride;
        const Region tile = tileRegion(tiles, t, M, N);
        const Region samples = grown(tile, kLagBehind, kLagAhead, M, N);
        for (int q = 0; q < g.guides; ++q) {
            guideValues(guideChannelOf(job, g, q), samples, values, samples.rows(), values + samples.size());
            // The plane is column-major, hence the tile's start at col0 * M + row0. The last
            // argument is false for the first guide channel and true for later ones, so that the
            // differences of a joint guide add up in the plane.
            lagMap(plane + tile.col0 * M + tile.row0, M, kGuideMapOrder[map], values, samples.rows(), samples, tile, M,
                   N, q > 0);
        }
    });
}

// Needs a report that measureImageJob has filled, as both scales come from it. refusedGroup is not
// consulted here, so testing it is left to the host.
void smoothGroupWithMaps(const ImageJob& job, const JobReport& report, int group, double* const* maps, Isa isa)
{
    const Group g = groupOf(job, group);
    const int lags = describe(job.order).lags;
    SmoothingProblem problem{};
    problem.output = outputPlane(job, g.firstChannel);
    problem.noisy = sourcePlane(job, g.firstChannel);
    problem.noisyClass = job.image.cls;
    problem.outputClass = job.image.cls;
    problem.order = job.order;
    // The host's maps alternate between the directions: for two lags, maps[0] and maps[2] become
    // H1 and H2 for the rows, maps[1] and maps[3] become V1 and V2 for the columns.
    for (int k = 0; k < lags; ++k) {
        problem.maps.rows[k] = maps[2 * k];
        problem.maps.columns[k] = maps[2 * k + 1];
    }
    problem.a = job.taps;
    problem.sigma_s = report.sigma_s;
    problem.sigma_r = report.rangeSigma[group];
    problem.threshold = job.threshold;
    problem.iterations = job.iterations;
    problem.M = job.image.rows;
    problem.N = job.image.cols;
    problem.channels = g.channels;
    problem.threads = job.threads;
    smoothRecursive(problem, isa);
}

}  // namespace edgesmooth

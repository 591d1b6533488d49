#include "common/fp_strict.h"

#include "frontend/whole_call.h"

#include "common/kernels/kernels.h"
#include "common/parallel.h"
#include "common/plane_memory.h"
#include "frontend/missing_pixels.h"
#include "frontend/noise_estimate.h"
#include "frontend/noise_model.h"
#include "frontend/scale_choice.h"
#include "frontend/smooth_image.h"
#include "frontend/stabilise.h"
#include "frontend/tiles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace edgesmooth {
namespace {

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
    Extent extents[kMostWorkers];
    int workers = 1;
    if (guide.kind == GuideChannel::Kind::plane) {
        const Index count = planeSize(M, N);
        const Index block = Index{1} << 16;
        workers = std::min(memory.memberCount, workersFor(team.capacity(), count, (count + block - 1) / block));
        const Index at = planeOffset(guide.reference, guide.channel);
        team.forEachBlock(workers, count, block, [&](int w, Index begin, Index end) {
            finiteExtent(guide.reference.data, guide.reference.cls, at + begin, end - begin, extents[w].low,
                         extents[w].high);
        });
    } else {
        const Tiles tiles = tilesOf(M, N);
        workers = std::min(memory.memberCount, tileWorkers(team.capacity(), M, N));
        team.forEach(workers, tiles.count(), [&](int w, Index t) {
            const Region tile = tileRegion(tiles, t, M, N);
            double* values = memory.member(w);
            guideValues(guide, tile, values, tile.rows(), values + tile.size());
            finiteExtentOfUnits(values, tile.size(), extents[w].low, extents[w].high);
        });
    }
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

// Whether the noise of each channel is known: given, or estimated for a
// scale left to 'auto'.
bool noiseKnown(const ImageJob& job)
{
    return job.noise != nullptr || anyAuto(job);
}

// The noise of each channel, as the measures found it or the call gave it,
// and the deviation the choice of the scales is told of.
struct ChannelNoise {
    std::unique_ptr<NoiseModel[]> models;
    std::unique_ptr<double[]> deviations;
    explicit ChannelNoise(std::int32_t channels)
        : models(new NoiseModel[static_cast<std::size_t>(channels)]()),
          deviations(new double[static_cast<std::size_t>(channels)]())
    {
    }
};

// The measures: the image's finite range (a floating one's), each group's
// span, and each channel's noise where a scale is 'auto' and it is not
// given, over every frame of a stack but the noise, estimated on the frames
// the choice of the scales samples. `noiseScratch` holds
// noiseModelsScratchCount doubles.
void measure(const ImageJob& job, JobReport& report, WorkerTeam& team, const JobMemory& memory, double* noiseScratch,
             Isa isa, NoiseModel* models)
{
    const std::int32_t M = job.image.rows;
    const std::int32_t N = job.image.cols;
    const std::int32_t F = job.image.frames;
    report.imageLow = std::numeric_limits<double>::quiet_NaN();
    report.imageHigh = report.imageLow;
    // A floating image's channels are measured once: for the warning, and as
    // the guide's where the image guides itself.
    const bool measured = isFloating(job.image.cls);
    const auto extentOf = [&](const GuideChannel& guide, std::int32_t frames) {
        Extent e;
        for (std::int32_t f = 0; f < frames; ++f) {
            GuideChannel frame = guide;
            frame.reference = frameOf(guide.reference, f);
            const Extent ef = measureChannel(frame, M, N, team, memory);
            e.take(ef.low);
            e.take(ef.high);
        }
        return e;
    };
    Extent kept[64];
    if (measured) {
        Extent image;
        for (std::int32_t c = 0; c < job.image.channels; ++c) {
            const Extent e = extentOf(GuideChannel{job.image, GuideChannel::Kind::plane, c}, F);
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
        const ChannelGroup group = groupOf(job, g);
        double span = 0.0;
        for (int q = 0; q < group.guides; ++q) {
            const GuideChannel guide = guideChannelOf(job, group, q);
            const bool known = measured && job.ownGuide && guide.kind == GuideChannel::Kind::plane && guide.channel < 64;
            const Extent e = known ? kept[guide.channel] : extentOf(guide, job.ownGuide ? F : job.reference.frames);
            if (e.found()) {
                span = span + (e.high - e.low);
            }
        }
        report.span[g] = span;
    }
    if (job.noise != nullptr) {
        std::copy(job.noise, job.noise + job.image.channels, models);
    } else if (anyAuto(job)) {
        const int workers = std::min(memory.memberCount, tileWorkers(team.capacity(), M, N));
        const std::int32_t C = job.image.channels;
        std::int32_t sampled[kMostSampledFrames];
        const int S = sampleFrames(F, sampled);
        // A stack's frames share one model: the mean of theirs (with a = 0,
        // the root of their mean variance).
        std::unique_ptr<NoiseModel[]> frame(new NoiseModel[static_cast<std::size_t>(C)]);
        std::fill(models, models + C, NoiseModel{0.0, 0.0});
        for (int k = 0; k < S; ++k) {
            const std::uint8_t* marks = job.sampleMarks == nullptr ? nullptr : job.sampleMarks + k * planeSize(M, N);
            estimateNoiseModels(frameOf(job.image, sampled[k]), isa, team, workers, noiseScratch, memory.members,
                                memory.memberStride, marks, kImageMissing, frame.get());
            for (std::int32_t c = 0; c < C; ++c) {
                models[c] = NoiseModel{models[c].a + frame[c].a, models[c].b + frame[c].b};
            }
        }
        for (std::int32_t c = 0; c < C; ++c) {
            models[c] = NoiseModel{models[c].a / S, models[c].b / S};
        }
    }
}

// Whether the call is smoothed in the stabilised domain: some channel's
// noise grows with its intensity, and the range scale is 'auto' (a given
// one is in the image's units) or the noise given (which the scales it was
// returned with belong to). Not under 'inpaint', whose known pixels come
// back as they came, which no mapping back gives.
bool stabilises(const ImageJob& job, const NoiseModel* models)
{
    if (job.keepKnown || !noiseKnown(job) || (job.sigma_r != nullptr && job.noise == nullptr)) {
        return false;
    }
    return std::any_of(models, models + job.image.channels, [](const NoiseModel& m) { return m.a > 0.0; });
}


// What the choice of the scales is told of each channel's noise: in the
// stabilised image its unit, else the model's deviation (where a > 0 the
// one at mid-range). Where the noise is known the report gets the models,
// the deviations in any case.
void tellNoise(const ImageJob& job, bool stabilising, ChannelNoise& noise, JobReport& report)
{
    const std::int32_t C = job.image.channels;
    for (std::int32_t c = 0; c < C && noiseKnown(job); ++c) {
        const NoiseModel& m = noise.models[c];
        const Stabiliser s = stabiliserOf(m);
        noise.deviations[c] = stabilising ? s.unit : m.a > 0.0 ? std::sqrt(0.5 * m.a + m.b) : std::sqrt(m.b);
        if (report.noiseA != nullptr) {
            report.noiseA[c] = m.a;
        }
        if (report.noiseB != nullptr) {
            report.noiseB[c] = m.b;
        }
        if (report.noise != nullptr) {
            report.noise[c] = noise.deviations[c];
        }
    }
    report.stabilised = stabilising;
}

// The stabilised image of a job: its planes in `planes` (double, as the
// job's image is laid out), guiding itself where the image did, and its
// result written over them. A double image's result goes to the output,
// mapped back in place; any other class's is written one plane before its
// source, which the passes read whole before the last pass writes it, and
// then mapped back into the output in the image's class. `planes` holds
// stabilisedPlanes doubles; null, a job for the plans alone.
bool resultInOutput(const ImageJob& job)
{
    return job.image.cls == PixelClass::double_;
}

Index stabilisedPlanes(const ImageJob& job)
{
    const Index plane = planeSize(job.image.rows, job.image.cols);
    return (static_cast<Index>(job.image.channels) * job.image.frames + (resultInOutput(job) ? 0 : 1)) * plane;
}

double* stabilisedSource(const ImageJob& job, double* planes)
{
    return planes == nullptr || resultInOutput(job) ? planes : planes + planeSize(job.image.rows, job.image.cols);
}

ImageJob stabilisedJob(const ImageJob& job, double* planes)
{
    ImageJob s = job;
    s.image.data = stabilisedSource(job, planes);
    s.image.cls = PixelClass::double_;
    if (job.ownGuide) {
        s.reference = s.image;
    }
    s.output = resultInOutput(job) ? job.output : planes;
    // Only the image's own missing pixels: a stabilised integer image has none.
    s.fillMissing = mayMissPixels(job);
    s.noise = nullptr;
    return s;
}

constexpr Index kValueBlock = Index{1} << 14;

int valueWorkers(WorkerTeam& team, const JobMemory& memory, Index count)
{
    return std::max(1, std::min(memory.memberCount,
                                workersFor(team.capacity(), count, (count + kValueBlock - 1) / kValueBlock)));
}

// Every plane of the image read in units and stabilised with its channel's model.
void stabiliseImage(const ImageJob& job, const NoiseModel* models, double* to, WorkerTeam& team,
                    const JobMemory& memory, Isa isa)
{
    const Index plane = planeSize(job.image.rows, job.image.cols);
    const int workers = valueWorkers(team, memory, plane);
    for (std::int32_t f = 0; f < job.image.frames; ++f) {
        for (std::int32_t c = 0; c < job.image.channels; ++c) {
            const Stabiliser s = stabiliserOf(models[c]);
            const Index at = (static_cast<Index>(f) * job.image.channels + c) * plane;
            team.forEachBlock(workers, plane, kValueBlock, [&](int, Index begin, Index end) {
                stabiliseUnits(s, job.image.data, job.image.cls, at + begin, end - begin, to + at + begin, isa);
            });
        }
    }
}

// The stabilised job's result mapped back and written in the image's class;
// a pixel no present pixel reached (NaN) keeps an integer image's value, as
// it does unstabilised.
void unstabiliseResult(const ImageJob& job, const NoiseModel* models, double* result, WorkerTeam& team,
                       const JobMemory& memory, Isa isa)
{
    const Index plane = planeSize(job.image.rows, job.image.cols);
    const int workers = valueWorkers(team, memory, plane);
    const bool floating = isFloating(job.image.cls);
    for (std::int32_t f = 0; f < job.image.frames; ++f) {
        for (std::int32_t c = 0; c < job.image.channels; ++c) {
            const Stabiliser s = stabiliserOf(models[c]);
            const Index at = (static_cast<Index>(f) * job.image.channels + c) * plane;
            team.forEachBlock(workers, plane, kValueBlock, [&](int, Index begin, Index end) {
                double* values = result + at + begin;
                unstabiliseValues(s, values, end - begin, isa);
                for (Index p = 0; !floating && p < end - begin; ++p) {
                    values[p] = std::isnan(values[p]) ? unitValue(job.image.data, job.image.cls, at + begin + p)
                                                      : values[p];
                }
                if (!resultInOutput(job)) {
                    kernelsFor(isa).writeUnits(values, end - begin, job.output, job.image.cls, at + begin);
                }
            });
        }
    }
}

// The choice of the scales left to 'auto'. A call that runs no iteration
// has no scale of its own to choose: it gets those of the default three.
ScaleChoice chooseScalesOf(const ImageJob& job, const ChannelNoise& noise, double* shared, const JobMemory& memory,
                           WorkerTeam& team, Isa isa)
{
    ImageJob choosing = job;
    choosing.iterations = job.iterations > 0 ? job.iterations : 3;
    const ScaleSearch search{&choosing, noise.deviations.get(), job.sigma_s, job.sigma_r};
    return chooseScales(search, shared, memory.members, memory.memberStride, team, memory.memberCount, isa);
}

// 'auto' sums squares of the image's values and their differences: from
// 2^500 on they can overflow, and no scale measured there would mean
// anything. Such an image with a scale left to 'auto' is refused (every
// group, the scales NaN) before anything is chosen or smoothed.
constexpr double kMostMeasurable = 0x1p500;

bool measurable(const ImageJob& job, JobReport& report)
{
    if (!anyAuto(job) || !(std::fabs(report.imageLow) >= kMostMeasurable || std::fabs(report.imageHigh) >= kMostMeasurable)) {
        return true;
    }
    report.sigma_s = std::numeric_limits<double>::quiet_NaN();
    for (int g = 0; g < groupCount(job); ++g) {
        report.rangeSigma[g] = report.sigma_s;
    }
    report.refusedGroup = 0;
    report.unmeasurable = true;
    report.workers = 1;
    return false;
}

// The scales: as given, or chosen; then whether each group leaves an image.
void settleScales(const ImageJob& job, JobReport& report, const ScaleChoice* choice)
{
    report.sigma_s = job.sigma_s != nullptr ? *job.sigma_s : choice->spatial;
    report.mildest = choice != nullptr && choice->mildest;
    report.evaluations = choice != nullptr ? choice->evaluations : 0;
    report.refusedGroup = -1;
    for (int g = 0; g < groupCount(job); ++g) {
        report.rangeSigma[g] = job.sigma_r != nullptr ? job.sigma_r[g] : choice->range;
        if (report.refusedGroup < 0 &&
            !settingsLeaveAnImage(report.sigma_s, report.rangeSigma[g], report.span[g], job.iterations)) {
            report.refusedGroup = g;
        }
    }
}

void copyThrough(const ImageJob& job, double* staging, Index stage)
{
    const Index total = planeSize(job.image.rows, job.image.cols) * job.image.channels * job.image.frames;
    for (Index i = 0; i < total; i += stage) {
        const Index n = std::min(stage, total - i);
        readUnit(job.image.data, job.image.cls, i, n, staging);
        writeUnit(staging, n, job.output, job.image.cls, i);
    }
}

// What one frame's maps and passes take, its missing pixels filled or not,
// on `threads` threads.
struct FramePlan {
    JobPlan passes;
    FillingPlan filling;  // all 0 where no pixel can be missing
    Index planeCount() const { return std::max<Index>({passes.planeCount, filling.planeCount, 1}); }
    Index memberStride() const { return std::max(passes.memberStride, filling.memberStride); }
    int memberCount() const { return std::max(passes.memberCount, filling.memberCount); }
};

FramePlan planFrame(const ImageJob& job, int threads, Isa isa)
{
    ImageJob threaded = job;
    threaded.threads = threads;
    return FramePlan{planJob(threaded, isa),
                     mayMissPixels(threaded) ? planFilling(threaded, isa) : FillingPlan{0, 0, 0}};
}

// Frames of a stack smoothed at once, each on one member: as many as the
// threads where one frame would not give each of them a share, within a
// budget for their own planes (one frame's planes always fit).
constexpr Index kFramePlaneBudget = Index{512} << 20;

int framesAtOnce(const ImageJob& job, const FramePlan& teamFrame, const FramePlan& memberFrame)
{
    if (job.image.frames == 1 || teamFrame.memberCount() >= job.threads) {
        return 1;
    }
    const Index frameBytes = memberFrame.planeCount() * planeSize(job.image.rows, job.image.cols) * 8;
    const Index fit = std::max<Index>(1, kFramePlaneBudget / frameBytes);
    return static_cast<int>(std::min<Index>({job.threads, job.image.frames, fit, kMostWorkers}));
}

// One frame's maps and passes: its missing pixels marked (in `marks`, of
// the frame's size, or null where none can be missing; `marked` gives their
// count where `marks` holds them already) and filled where there are any.
Index smoothFrame(const ImageJob& frame, const double* rangeSigma, const JobMemory& memory, WorkerTeam& team,
                  const FramePlan& plan, Isa isa, double* seconds, std::uint8_t* marks,
                  const MissingCount* marked = nullptr)
{
    if (marks != nullptr) {
        const MissingCount missing = marked != nullptr ? *marked : markMissing(frame, marks, team, memory.memberCount);
        if (missing.image > 0 || missing.guide > 0 || frame.keepKnown) {
            return smoothFilling(frame, marks, rangeSigma, memory, team, isa, seconds);
        }
    }
    smoothWithScales(frame, rangeSigma, memory, team, plan.passes, isa, seconds);
    return 0;
}

// Every frame's maps and passes with the settled scales: one frame after
// another on the whole team, or several at once, each on one member with
// planes and marks of its own. Returns the pixels left unfilled. `marked`,
// given for a single frame, counts the marks `marks` holds already.
Index smoothFrames(const ImageJob& job, const JobReport& report, const JobMemory& memory, WorkerTeam& team,
                   const FramePlan& teamFrame, const FramePlan& memberFrame, int atOnce, Isa isa, double* seconds,
                   std::uint8_t* marks, const MissingCount* marked)
{
    const Index pixels = memory.planeSize;
    if (atOnce == 1) {
        Index unfilled = 0;
        for (std::int32_t f = 0; f < job.image.frames; ++f) {
            unfilled += smoothFrame(frameJob(job, f), report.rangeSigma, memory, team, teamFrame, isa, seconds, marks,
                                    marked);
        }
        return unfilled;
    }
    const StageClock::time_point begin = StageClock::now();
    double spent[kMostWorkers][kStageCount] = {};
    Index unfilled[kMostWorkers] = {};
    const Index planes = memberFrame.planeCount() * pixels;
    ImageJob memberJob = job;
    memberJob.threads = 1;
    team.forEach(atOnce, job.image.frames, [&](int w, Index f) {
        const JobMemory own{memory.planes + w * planes, pixels, memory.member(w), memory.memberStride, 1};
        WorkerTeam memberTeam(1);
        unfilled[w] += smoothFrame(frameJob(memberJob, static_cast<std::int32_t>(f)), report.rangeSigma, own,
                                   memberTeam, memberFrame, isa, spent[w],
                                   marks == nullptr ? nullptr : marks + w * pixels);
    });
    // The frames overlap: the wall time, shared out as the members spent it.
    double maps = 0.0;
    double passes = 0.0;
    for (int w = 0; w < atOnce; ++w) {
        maps = maps + spent[w][static_cast<int>(Stage::maps)];
        passes = passes + spent[w][static_cast<int>(Stage::passes)];
    }
    const double wall = secondsSince(begin);
    const double share = maps + passes > 0.0 ? maps / (maps + passes) : 0.5;
    seconds[static_cast<int>(Stage::maps)] += wall * share;
    seconds[static_cast<int>(Stage::passes)] += wall * (1.0 - share);
    Index total = 0;
    for (int w = 0; w < atOnce; ++w) {
        total += unfilled[w];
    }
    return total;
}

// The marks of the frames the choice of the scales samples, where pixels
// can be missing and a scale is 'auto': its tiles and the noise's blocks
// leave the missing ones out. Null where none is missing. `first` gets the
// count of the first sampled frame's.
std::uint8_t* markSampledFrames(const ImageJob& job, std::uint8_t* marks, WorkerTeam& team, MissingCount& first)
{
    if (marks == nullptr) {
        return nullptr;
    }
    std::int32_t sampled[kMostSampledFrames];
    const int S = sampleFrames(job.image.frames, sampled);
    const Index pixels = planeSize(job.image.rows, job.image.cols);
    Index found = 0;
    for (int k = 0; k < S; ++k) {
        const MissingCount missing = markMissing(frameJob(job, sampled[k]), marks + k * pixels, team, team.capacity());
        if (k == 0) {
            first = missing;
        }
        found += missing.image + missing.guide;
    }
    return found > 0 ? marks : nullptr;
}

// The report's times and its count of unfilled pixels, before a call adds to them.
void startReport(JobReport& report)
{
    for (double& s : report.seconds) {
        s = 0.0;
    }
    report.unfilled = 0;
}

// The members the measures and the choice of the scales run on, the
// doubles of each one's scratch, and what the choice takes.
struct MeasurePlan {
    int members;
    Index memberStride;
    ScaleMemory scales;
};

MeasurePlan planMeasures(const ImageJob& job, Isa isa)
{
    const std::int32_t M = job.image.rows;
    const std::int32_t N = job.image.cols;
    const ScaleMemory scales = anyAuto(job) ? scaleChoiceMemory(job, isa) : ScaleMemory{0, 0, 0};
    return MeasurePlan{std::max(tileWorkers(job.threads, M, N), scales.members),
                       std::max(measureCount(M, N), scales.perMember), scales};
}

// The stabilised image of a call, where it has one: its planes and its job.
struct Stabilised {
    PlaneBuffer planes{nullptr, PlaneDeleter{64}};
    ImageJob job{};
};

// The measures, then the scales as given or chosen, each stage timed;
// `noiseScratch` holds noiseModelsScratchCount doubles and `shared` what the
// choice shares. Where `stabilised` is given and the call stabilises, its
// planes are obtained and filled and the scales chosen on them. False where
// the image cannot be measured: every group is refused.
bool measureAndSettle(const ImageJob& job, JobReport& report, WorkerTeam& team, const JobMemory& memory,
                      double* noiseScratch, double* shared, Isa isa, ChannelNoise& noise, Stabilised* stabilised)
{
    const StageClock::time_point measuring = StageClock::now();
    measure(job, report, team, memory, noiseScratch, isa, noise.models.get());
    const bool stabilising = stabilised != nullptr && stabilises(job, noise.models.get());
    tellNoise(job, stabilising, noise, report);
    if (!measurable(job, report)) {
        report.seconds[static_cast<int>(Stage::measure)] = secondsSince(measuring);
        return false;
    }
    if (stabilising) {
        stabilised->planes = newPlane(stabilisedPlanes(job));
        stabilised->job = stabilisedJob(job, stabilised->planes.get());
        stabiliseImage(job, noise.models.get(), stabilisedSource(job, stabilised->planes.get()), team, memory, isa);
    }
    report.seconds[static_cast<int>(Stage::measure)] = secondsSince(measuring);
    const ImageJob& smoothed = stabilising ? stabilised->job : job;
    ScaleChoice choice{};
    if (anyAuto(job)) {
        const StageClock::time_point choosing = StageClock::now();
        choice = chooseScalesOf(smoothed, noise, shared, memory, team, isa);
        report.seconds[static_cast<int>(Stage::scales)] = secondsSince(choosing);
    }
    settleScales(job, report, anyAuto(job) ? &choice : nullptr);
    report.workers = memory.memberCount;
    return true;
}

// The plans of a call's frames: on the whole team and on one member, and
// the frames smoothed at once. A stabilised image whose result lies one
// plane before its source smooths its frames one after another.
struct FramesPlan {
    FramePlan team;
    FramePlan member;
    int atOnce;
    Index planeCount() const { return atOnce == 1 ? team.planeCount() : atOnce * member.planeCount(); }
};

FramesPlan planFrames(const ImageJob& job, Isa isa, bool oneAtATime)
{
    const FramePlan teamFrame = planFrame(job, job.threads, isa);
    const FramePlan memberFrame = planFrame(job, 1, isa);
    return FramesPlan{teamFrame, memberFrame, oneAtATime ? 1 : framesAtOnce(job, teamFrame, memberFrame)};
}

// Whether a call may be stabilised, before its noise is known.
bool mayStabilise(const ImageJob& job)
{
    return !job.keepKnown && noiseKnown(job) && (job.sigma_r == nullptr || job.noise != nullptr);
}

}  // namespace

ScaleLimit brokenScaleLimit(double sigma_s, double rangeSigma, double span, std::int32_t iterations)
{
    const double ratio = sigma_s / rangeSigma;
    return !std::isfinite(ratio)          ? ScaleLimit::ratio
           : !std::isfinite(ratio * span) ? ScaleLimit::ratioTimesSpan
           : !std::isfinite(std::ldexp(1.0, iterations - 1) * (std::sqrt(3.0) * sigma_s)) ? ScaleLimit::firstScale
                                                                                           : ScaleLimit::kept;
}

bool settingsLeaveAnImage(double sigma_s, double rangeSigma, double span, std::int32_t iterations)
{
    return brokenScaleLimit(sigma_s, rangeSigma, span, iterations) == ScaleLimit::kept;
}

void runImageJob(const ImageJob& call, JobReport& report, Isa isa, bool smooth)
{
    const StageClock::time_point start = StageClock::now();
    const std::int32_t M = call.image.rows;
    const std::int32_t N = call.image.cols;
    const Index plane = planeSize(M, N);
    startReport(report);
    WorkerTeam team(std::max(1, std::min(call.threads, kMostWorkers)));
    const bool marking = mayMissPixels(call);
    std::int32_t sampled[kMostSampledFrames];
    const Index markedFrames = marking && anyAuto(call) ? sampleFrames(call.image.frames, sampled) : 0;
    std::unique_ptr<std::uint8_t[]> sampleMarks(new std::uint8_t[static_cast<std::size_t>(markedFrames * plane)]);
    ImageJob job = call;
    MissingCount firstMarked{0, 0};
    job.sampleMarks = markSampledFrames(job, markedFrames > 0 ? sampleMarks.get() : nullptr, team, firstMarked);
    // The one frame of an image is its own sample: its marks are made.
    const bool frameMarked = markedFrames == 1 && call.image.frames == 1;

    // The frames' plans as the call is, and as it would be stabilised.
    const FramesPlan frames = planFrames(job, isa, false);
    const ImageJob stabilisedShape = stabilisedJob(job, nullptr);
    const FramesPlan stabilisedFrames =
        mayStabilise(job) ? planFrames(stabilisedShape, isa, !resultInOutput(job)) : frames;
    const MeasurePlan measures = planMeasures(job, isa);
    const MeasurePlan stabilisedMeasures = mayStabilise(job) ? planMeasures(stabilisedShape, isa) : measures;

    // Everything is obtained at once, before the output is touched: the own
    // planes of the maps and passes (the noise estimate takes a part of
    // them before), each member's scratch, shared by the stages in turn,
    // what the choice of the scales shares, and the marks of the frames
    // being smoothed; a stabilised image's planes once the measures say
    // there is one.
    JobMemory memory{};
    memory.planeSize = plane;
    const Index planeCount = std::max(frames.planeCount(), stabilisedFrames.planeCount());
    PlaneBuffer planes = newPlane(std::max(planeCount * plane, noiseModelsScratchCount(M, N, job.image.channels)));
    memory.planes = planes.get();
    memory.memberCount = std::max({frames.team.memberCount(), frames.atOnce, stabilisedFrames.team.memberCount(),
                                   stabilisedFrames.atOnce, measures.members, stabilisedMeasures.members, 1});
    memory.memberStride = std::max({frames.team.memberStride(), frames.member.memberStride(),
                                    stabilisedFrames.team.memberStride(), stabilisedFrames.member.memberStride(),
                                    measures.memberStride, stabilisedMeasures.memberStride});
    PlaneBuffer members = newPlane(memory.memberCount * memory.memberStride);
    memory.members = members.get();
    PlaneBuffer shared = newPlane(std::max(measures.scales.shared, stabilisedMeasures.scales.shared));
    const int mostAtOnce = std::max(frames.atOnce, stabilisedFrames.atOnce);
    std::unique_ptr<std::uint8_t[]> frameMarks(
        new std::uint8_t[static_cast<std::size_t>((marking && !frameMarked ? mostAtOnce : 0) * plane)]);
    ChannelNoise noise(job.image.channels);
    Stabilised stabilised;
    adviseHugePages(job.output,
                    static_cast<std::size_t>(plane * job.image.channels * job.image.frames) * elementBytes(job.image.cls));

    if (measureAndSettle(job, report, team, memory, memory.planes, shared.get(), isa, noise, &stabilised) &&
        report.refusedGroup < 0 && smooth) {
        if (job.iterations <= 0 || (job.keepKnown && !marking)) {
            copyThrough(job, memory.member(0), memory.memberStride);
        } else {
            const ImageJob& smoothed = report.stabilised ? stabilised.job : job;
            const FramesPlan& plan = report.stabilised ? stabilisedFrames : frames;
            ImageJob withScales = smoothed;
            withScales.sigma_s = &report.sigma_s;
            std::uint8_t* marks = !mayMissPixels(smoothed) ? nullptr : frameMarked ? sampleMarks.get() : frameMarks.get();
            report.unfilled = smoothFrames(withScales, report, memory, team, plan.team, plan.member, plan.atOnce, isa,
                                           report.seconds, marks, frameMarked ? &firstMarked : nullptr);
            if (report.stabilised) {
                const StageClock::time_point mapping = StageClock::now();
                unstabiliseResult(job, noise.models.get(), static_cast<double*>(smoothed.output), team, memory, isa);
                report.seconds[static_cast<int>(Stage::passes)] += secondsSince(mapping);
            }
        }
    }
    report.seconds[static_cast<int>(Stage::whole)] = secondsSince(start);
}

void measureImageJob(const ImageJob& job, JobReport& report, Isa isa)
{
    startReport(report);
    const MeasurePlan measures = planMeasures(job, isa);
    JobMemory memory{};
    memory.planeSize = planeSize(job.image.rows, job.image.cols);
    memory.memberCount = std::max(measures.members, 1);
    memory.memberStride = measures.memberStride;
    PlaneBuffer members = newPlane(memory.memberCount * memory.memberStride);
    memory.members = members.get();
    PlaneBuffer noiseScratch =
        newPlane(anyAuto(job) ? noiseModelsScratchCount(job.image.rows, job.image.cols, job.image.channels) : 0);
    PlaneBuffer shared = newPlane(measures.scales.shared);
    ChannelNoise noise(job.image.channels);
    WorkerTeam team(memory.memberCount);
    measureAndSettle(job, report, team, memory, noiseScratch.get(), shared.get(), isa, noise, nullptr);
}

void makeGroupMap(const ImageJob& job, int group, int map, double* plane)
{
    const std::int32_t M = job.image.rows;
    const std::int32_t N = job.image.cols;
    const ChannelGroup g = groupOf(job, group);
    const Tiles tiles = tilesOf(M, N);
    const int workers = tileWorkers(job.threads, M, N);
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
            lagMap(plane + tile.col0 * M + tile.row0, M, kGuideMapOrder[map], values, samples.rows(), samples, tile, M,
                   N, q > 0);
        }
    });
}

void smoothGroupWithMaps(const ImageJob& job, const JobReport& report, int group, double* const* maps, Isa isa)
{
    const ChannelGroup g = groupOf(job, group);
    const int lags = describe(job.order).lags;
    SmoothingProblem problem{};
    problem.output = outputPlane(job, g.firstChannel);
    problem.noisy = sourcePlane(job, g.firstChannel);
    problem.noisyClass = job.image.cls;
    problem.outputClass = job.image.cls;
    problem.order = job.order;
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

#include "common/fp_strict.h"

#include "frontend/scale_choice.h"

#include "common/parallel.h"
#include "common/plane_memory.h"
#include "frontend/stage_times.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace edgesmooth {
namespace {

constexpr int kGrid = 5;             // cells of the tile sample along each side
constexpr Index kCorePixels = 256;   // pixels of a core, 16 x 16 where the image allows
constexpr Index kMostMargin = 6;     // the widest margin of a core's window
constexpr int kMostEvaluations = 13;
constexpr std::int32_t kMostScheduled = 512;  // iterations whose L a candidate forms once for all its tiles
constexpr std::uint32_t kSeed = 20240601u;
constexpr double kStep = 0.01;       // the perturbation's step, in units of each channel's noise
constexpr int kMostChannels = 64;    // the channels whose sums a tile keeps (more share the last)
// An element of a pass (its maps, an exp per tap, both sweeps) costs some
// eight times what an element of the plain stages the worker threshold is
// set by does.
constexpr Index kPassElementWeight = 8;

std::uint32_t nextState(std::uint32_t x)
{
    return 1664525u * x + 1013904223u;  // modulo 2^32
}

struct Tile {
    Region core;
    Region window;  // the core grown by kMostMargin within the image
    std::int32_t frame;
};

// The 5 x 5 cells of the image, or along the longer side of a thin one,
// one core of about kCorePixels at a seeded place in each; an image of at
// most 25 cores' pixels is one tile, itself. A stack's cells go round its
// sampled frames (a small image is one tile in each). Where pixels are
// missing (`marks`, one plane for each sampled frame, or null) a window
// holds none of them: a cell draws its place up to kMostDraws times, and
// is left out where none is free of them.
constexpr int kMostDraws = 8;

bool marked(const std::uint8_t* marks, std::int32_t M, const Region& window)
{
    for (Index j = window.col0; j < window.col1; ++j) {
        for (Index i = window.row0; i < window.row1; ++i) {
            if (marks[j * M + i] != 0) {
                return true;
            }
        }
    }
    return false;
}

int makeTiles(std::int32_t M, std::int32_t N, std::int32_t frames, const std::uint8_t* marks, Tile* tiles)
{
    std::int32_t sampled[kMostSampledFrames];
    const int S = sampleFrames(frames, sampled);
    const Index pixels = planeSize(M, N);
    const auto marksOf = [&](int k) { return marks + k * pixels; };
    if (pixels <= kGrid * kGrid * kCorePixels) {
        int count = 0;
        for (int k = 0; k < S; ++k) {
            const Region whole{0, M, 0, N};
            if (marks == nullptr || !marked(marksOf(k), M, whole)) {
                tiles[count++] = Tile{whole, whole, sampled[k]};
            }
        }
        return count;
    }
    Index h = std::min<Index>(M, 16);
    const Index w = std::min<Index>(N, (kCorePixels + h - 1) / h);
    h = std::min<Index>(M, (kCorePixels + w - 1) / w);
    Index gr = std::max<Index>(1, std::min<Index>(kGrid, M / h));
    Index gc = std::max<Index>(1, std::min<Index>(kGrid, N / w));
    if (gr < kGrid) {
        gc = std::max<Index>(1, std::min<Index>(N / w, kGrid * kGrid / gr));
    }
    if (gc < kGrid) {
        gr = std::max<Index>(1, std::min<Index>(M / h, kGrid * kGrid / gc));
    }
    std::uint32_t x = kSeed;
    int count = 0;
    int cell = 0;
    for (Index i = 0; i < gr; ++i) {
        const Index r0 = i * M / gr;
        const Index r1 = (i + 1) * M / gr;
        for (Index j = 0; j < gc; ++j, ++cell) {
            const Index c0 = j * N / gc;
            const Index c1 = (j + 1) * N / gc;
            const int k = cell % S;
            for (int draw = 0; draw < (marks == nullptr ? 1 : kMostDraws); ++draw) {
                x = nextState(x);
                const Index row =
                    r0 + static_cast<Index>((std::uint64_t{x} * static_cast<std::uint64_t>(r1 - r0 - h + 1)) >> 32);
                x = nextState(x);
                const Index col =
                    c0 + static_cast<Index>((std::uint64_t{x} * static_cast<std::uint64_t>(c1 - c0 - w + 1)) >> 32);
                const Region core{row, row + h, col, col + w};
                const Tile tile{core, grown(core, kMostMargin, kMostMargin, M, N), sampled[k]};
                if (marks == nullptr || !marked(marksOf(k), M, tile.window)) {
                    tiles[count++] = tile;
                    break;
                }
            }
        }
    }
    return count;
}

constexpr int kMostTiles = kGrid * kGrid * 2;

Index windowPixels(const Tile* tiles, int count)
{
    Index most = 0;
    for (int t = 0; t < count; ++t) {
        most = std::max(most, tiles[t].window.size());
    }
    return most;
}

// A sub-window `inner` of a tile's window, channel after channel, copied out
// of the window's planes.
void copySubWindow(const double* from, const Region& window, const Region& inner, int channels, double* to)
{
    for (int c = 0; c < channels; ++c) {
        const double* plane = from + c * window.size();
        double* out = to + c * inner.size();
        for (Index j = inner.col0; j < inner.col1; ++j) {
            const double* column = plane + (j - window.col0) * window.rows() + (inner.row0 - window.row0);
            std::copy(column, column + inner.rows(), out + (j - inner.col0) * inner.rows());
        }
    }
}

// The small job that filters one window: the call's settings on it.
ImageJob windowJob(const ImageJob& call, double* image, const double* reference, const Region& window, double* output,
                   const double* sigma_s, const double* rangeSigma)
{
    ImageJob j = call;
    j.image = PixelImage{image, PixelClass::double_, static_cast<std::int32_t>(window.rows()),
                         static_cast<std::int32_t>(window.cols()), call.image.channels};
    j.ownGuide = reference == nullptr;
    j.reference = reference == nullptr
                      ? j.image
                      : PixelImage{reference, PixelClass::double_, j.image.rows, j.image.cols, call.reference.channels};
    j.output = output;
    j.sigma_s = sigma_s;
    j.sigma_r = rangeSigma;
    j.threads = 1;
    return j;
}

struct Layout {
    Tile tiles[kMostTiles];
    int count;
    Index windowSize;
    int channels;
    int references;  // channels of a separate reference, 0 when the image guides itself
    JobPlan plan;    // of the largest window
};

Layout layoutOf(const ImageJob& job, Isa isa)
{
    Layout l{};
    l.count = makeTiles(job.image.rows, job.image.cols, job.image.frames, job.sampleMarks, l.tiles);
    l.windowSize = windowPixels(l.tiles, l.count);
    l.channels = job.image.channels;
    l.references = job.ownGuide ? 0 : job.reference.channels;
    if (l.count == 0) {
        return l;  // no window free of missing pixels: nothing to filter
    }
    // The largest window plans the memory of every smaller one.
    Region widest{0, 0, 0, 0};
    for (int t = 0; t < l.count; ++t) {
        const Region& w = l.tiles[t].window;
        widest.row1 = std::max(widest.row1, w.rows());
        widest.col1 = std::max(widest.col1, w.cols());
    }
    double dummy = 1.0;
    const ImageJob window = windowJob(job, nullptr, job.ownGuide ? nullptr : &dummy, widest, nullptr, &dummy, &dummy);
    l.plan = planJob(window, isa);
    return l;
}

// Doubles of a member: image, perturbed image and two results (C planes
// each), a reference (K), then the small job's planes and scratch.
Index memberDoubles(const Layout& l)
{
    const Index planes = 4 * l.channels + l.references + l.plan.planeCount;
    return planes * (l.windowSize + 8) + l.plan.memberStride;
}

// Per tile: the window of the image, of the perturbation (0 outside the
// core) and of a separate reference, all of margin kMostMargin; then each
// tile's sums of each channel.
Index sharedDoubles(const Layout& l)
{
    Index windows = 0;
    for (int t = 0; t < l.count; ++t) {
        windows += (2 * l.channels + l.references) * l.tiles[t].window.size();
    }
    return windows + l.count * 2 * std::min(l.channels, kMostChannels);
}

// Members worth the tiles of one candidate: each filters its windows twice,
// three iterations' worth of passes over every channel.
int candidateWorkers(const Layout& l, int threads)
{
    return workersFor(threads, kPassElementWeight * (l.count * l.windowSize * 2 * 3 * l.channels), l.count);
}

struct Candidate {
    double s;
    double r;
    double risk;
};

class Search {
public:
    Search(const ScaleSearch& search, double* shared, double* members, Index memberStride, WorkerTeam& team,
           int workers, Isa isa)
        : job_(*search.job), noise_(search.noise), team_(team), workers_(workers), isa_(isa), members_(members),
          memberStride_(memberStride)
    {
        layout_ = layoutOf(job_, isa);
        const int C = layout_.channels;
        double meanSquare = 0.0;
        for (int c = 0; c < C; ++c) {
            meanSquare = meanSquare + noise_[c] * noise_[c];
        }
        meanSquare = meanSquare / C;
        identityRisk_ = meanSquare;
        const int K = job_.colourGuide == ColourGuide::joint ? job_.reference.channels : 1;
        // The floor keeps a clean image's candidates away from 0.
        unit_ = std::max(std::sqrt(meanSquare) * ((K + 1) / 2.0), 0.005);
        guideChannels_ = K;
        // The windows, converted once.
        Index at = 0;
        for (int t = 0; t < layout_.count; ++t) {
            const Tile& tile = layout_.tiles[t];
            windows_[t] = shared + at;
            at += (2 * C + layout_.references) * tile.window.size();
            fillWindows(t);
        }
        sums_ = shared + at;
    }

    double unit() const { return unit_; }
    int tiles() const { return layout_.count; }
    int guideChannels() const { return guideChannels_; }
    double identityRisk() const { return identityRisk_; }
    int evaluations() const { return count_; }
    const Candidate* candidates() const { return memo_; }

    // The risk of (s, r): evaluated once, remembered; +Inf past the budget
    // (and for an evaluation that is not a number).
    double risk(double s, double r)
    {
        for (int k = 0; k < count_; ++k) {
            if (memo_[k].s == s && memo_[k].r == r) {
                return memo_[k].risk;
            }
        }
        if (count_ >= kMostEvaluations) {
            return std::numeric_limits<double>::infinity();
        }
        double v = evaluate(s, r);
        if (!(v == v)) {
            v = std::numeric_limits<double>::infinity();
        }
        memo_[count_++] = Candidate{s, r, v};
        return v;
    }

    // The best r evaluated at s (the first of the least risk), and its risk.
    Candidate bestAt(double s) const
    {
        Candidate best{s, 0.0, std::numeric_limits<double>::infinity()};
        bool found = false;
        for (int k = 0; k < count_; ++k) {
            if (memo_[k].s == s && (!found || memo_[k].risk < best.risk)) {
                best = memo_[k];
                found = true;
            }
        }
        return best;
    }

private:
    void fillWindows(int t)
    {
        const Tile& tile = layout_.tiles[t];
        const Region& w = tile.window;
        const int C = layout_.channels;
        double* image = windows_[t];
        double* perturbation = image + C * w.size();
        double* reference = perturbation + C * w.size();
        const ImageJob frame = frameJob(job_, tile.frame);
        for (int c = 0; c < C; ++c) {
            for (Index j = w.col0; j < w.col1; ++j) {
                readUnit(frame.image.data, frame.image.cls, planeOffset(frame.image, c) + j * frame.image.rows + w.row0,
                         w.rows(), image + c * w.size() + (j - w.col0) * w.rows());
            }
        }
        for (int c = 0; c < layout_.references; ++c) {
            for (Index j = w.col0; j < w.col1; ++j) {
                readUnit(frame.reference.data, frame.reference.cls,
                         planeOffset(frame.reference, c) + j * frame.reference.rows + w.row0, w.rows(),
                         reference + c * w.size() + (j - w.col0) * w.rows());
            }
        }
        // The signs: one stream a tile, the core column-major, channel after
        // channel; +1 where the state reaches 2^31.
        std::uint32_t x = kSeed + 7919u * static_cast<std::uint32_t>(t + 1);
        std::fill(perturbation, perturbation + C * w.size(), 0.0);
        for (int c = 0; c < C; ++c) {
            const double step = stepOf(c);
            for (Index j = tile.core.col0; j < tile.core.col1; ++j) {
                for (Index i = tile.core.row0; i < tile.core.row1; ++i) {
                    x = nextState(x);
                    const double sign = x >= 2147483648u ? 1.0 : -1.0;
                    perturbation[c * w.size() + (j - w.col0) * w.rows() + (i - w.row0)] = step * sign;
                }
            }
        }
    }

    double stepOf(int c) const { return kStep * std::max(noise_[c], 1e-6); }

    // Filters every tile's window twice for (s, r) and sums each channel's
    // residual and divergence over the cores, tile after tile.
    double evaluate(double s, double r)
    {
        const Index margin = std::min<Index>(static_cast<Index>(std::ceil(s)), kMostMargin);
        // One schedule for every tile's two filterings.
        double logBases[kMostScheduled];
        const IterationSchedule schedule(s, job_.iterations);
        for (std::int32_t j = 0; j < job_.iterations && j < kMostScheduled; ++j) {
            logBases[j] = schedule.logBase(j);
        }
        const double* bases = job_.iterations <= kMostScheduled ? logBases : nullptr;
        team_.forEach(std::min(workers_, candidateWorkers(layout_, team_.capacity())), layout_.count,
                      [&](int member, Index t) { filterTile(t, buffersOf(member), s, r, margin, bases); });
        return riskOfSums();
    }

    // A member's planes for one tile's filterings: the image's window, the
    // perturbed one, their two results and a separate reference's (each
    // with room for the largest window), then the small job's own planes
    // and its scratch.
    struct WindowBuffers {
        double* image;
        double* perturbed;
        double* plain;
        double* moved;
        double* reference;
        double* planes;
        double* scratch;
    };

    WindowBuffers buffersOf(int member) const
    {
        const int C = layout_.channels;
        const Index plane = layout_.windowSize + 8;
        WindowBuffers b{};
        b.image = members_ + member * memberStride_;
        b.perturbed = b.image + C * plane;
        b.plain = b.perturbed + C * plane;
        b.moved = b.plain + C * plane;
        b.reference = b.moved + C * plane;
        b.planes = b.reference + layout_.references * plane;
        b.scratch = b.planes + layout_.plan.planeCount * plane;
        return b;
    }

    // Tile t's window grown from its core by `margin`, filtered plain and
    // perturbed, and its sums.
    void filterTile(Index t, const WindowBuffers& b, double s, double r, Index margin, const double* logBases)
    {
        const Region inner = grown(layout_.tiles[t].core, margin, margin, job_.image.rows, job_.image.cols);
        copyInner(t, inner, b);
        const int groups = groupCount(job_);
        double ranges[kMostChannels];
        for (int g = 0; g < std::min(groups, kMostChannels); ++g) {
            ranges[g] = r;
        }
        const double* sharedRange = groups <= kMostChannels ? ranges : nullptr;
        std::unique_ptr<double[]> many;
        if (sharedRange == nullptr) {
            many.reset(new double[groups]);
            std::fill(many.get(), many.get() + groups, r);
            sharedRange = many.get();
        }
        const double* reference = layout_.references > 0 ? b.reference : nullptr;
        const ImageJob first = windowJob(job_, b.image, reference, inner, b.plain, &s, sharedRange);
        const ImageJob second = windowJob(job_, b.perturbed, reference, inner, b.moved, &s, sharedRange);
        const JobPlan plan = planJob(first, isa_, layout_.plan.guideKernel);
        JobMemory memory{b.planes, inner.size(), b.scratch, plan.memberStride, 1};
        WorkerTeam callingThread(1);
        double seconds[kStageCount] = {};
        smoothWithScales(first, sharedRange, memory, callingThread, plan, isa_, seconds, logBases);
        smoothWithScales(second, sharedRange, memory, callingThread, plan, isa_, seconds, logBases);
        sumCore(t, inner, b);
    }

    // The sub-window `inner` of tile t's image, of the image plus the
    // perturbation, and of a separate reference.
    void copyInner(Index t, const Region& inner, const WindowBuffers& b) const
    {
        const Region& window = layout_.tiles[t].window;
        const int C = layout_.channels;
        const double* windows = windows_[t];
        copySubWindow(windows, window, inner, C, b.image);
        copySubWindow(windows + C * window.size(), window, inner, C, b.perturbed);
        for (Index i = 0; i < C * inner.size(); ++i) {
            b.perturbed[i] = b.image[i] + b.perturbed[i];
        }
        if (layout_.references > 0) {
            copySubWindow(windows + 2 * C * window.size(), window, inner, layout_.references, b.reference);
        }
    }

    // Tile t's sums over its core, column by column: of each channel the
    // squared residual y - F(y), and the perturbation times the change it
    // made, over its step squared.
    void sumCore(Index t, const Region& inner, const WindowBuffers& b)
    {
        const Tile& tile = layout_.tiles[t];
        const int C = layout_.channels;
        const int kept = std::min(C, kMostChannels);
        const Index size = inner.size();
        const double* window = windows_[t];
        double* sums = sums_ + t * 2 * kept;
        for (int c = 0; c < kept; ++c) {
            sums[2 * c] = 0.0;
            sums[2 * c + 1] = 0.0;
        }
        for (int c = 0; c < C; ++c) {
            const int k = std::min(c, kept - 1);
            const double* y = b.image + c * size;
            const double* f0 = b.plain + c * size;
            const double* f1 = b.moved + c * size;
            const double* perturbation = window + C * tile.window.size() + c * tile.window.size();
            double residual = 0.0;
            double product = 0.0;
            for (Index j = tile.core.col0; j < tile.core.col1; ++j) {
                for (Index i = tile.core.row0; i < tile.core.row1; ++i) {
                    const Index p = (j - inner.col0) * inner.rows() + (i - inner.row0);
                    const double d = y[p] - f0[p];
                    residual = residual + d * d;
                    const double bp =
                        perturbation[(j - tile.window.col0) * tile.window.rows() + (i - tile.window.row0)];
                    product = product + bp * (f1[p] - f0[p]);
                }
            }
            const double step = stepOf(c);
            sums[2 * k] = sums[2 * k] + residual;
            sums[2 * k + 1] = sums[2 * k + 1] + product / (step * step);
        }
    }

    // The risk from every tile's sums, the tiles in their order, whichever
    // member filtered them.
    double riskOfSums() const
    {
        const int C = layout_.channels;
        const int kept = std::min(C, kMostChannels);
        double n = 0.0;
        for (int t = 0; t < layout_.count; ++t) {
            n = n + static_cast<double>(layout_.tiles[t].core.size());
        }
        double total = 0.0;
        for (int c = 0; c < kept; ++c) {
            double residual = 0.0;
            double divergence = 0.0;
            for (int t = 0; t < layout_.count; ++t) {
                residual = residual + sums_[t * 2 * kept + 2 * c];
                divergence = divergence + sums_[t * 2 * kept + 2 * c + 1];
            }
            const double variance = noise_[c] * noise_[c];
            total = total + ((residual - n * variance) + 2.0 * variance * divergence);
        }
        return total / (n * C);
    }

    const ImageJob& job_;
    const double* noise_;
    WorkerTeam& team_;
    int workers_;
    Isa isa_;
    double* members_;
    Index memberStride_;
    Layout layout_;
    double* windows_[kMostTiles] = {};
    double* sums_ = nullptr;
    double unit_ = 0.0;
    double identityRisk_ = 0.0;
    int guideChannels_ = 1;
    Candidate memo_[kMostEvaluations] = {};
    int count_ = 0;
};

const double kSqrt2 = std::sqrt(2.0);

// From r0: r0 / f and r0 * f, then steps by f in the falling direction
// while the risk falls, at most `most` evaluations more than before.
double descend(Search& search, double s, double r0, double f, int most)
{
    const int before = search.evaluations();
    const double v0 = search.risk(s, r0);
    const double vd = search.risk(s, r0 / f);
    const double vu = search.risk(s, r0 * f);
    double rb = r0;
    double vb = v0;
    double direction = 0.0;
    if (vd < vb) {
        rb = r0 / f;
        vb = vd;
        direction = 1.0 / f;
    } else if (vu < vb) {
        rb = r0 * f;
        vb = vu;
        direction = f;
    }
    while (direction != 0.0 && search.evaluations() - before < most) {
        const double vn = search.risk(s, rb * direction);
        if (!(vn < vb)) {
            break;
        }
        rb = rb * direction;
        vb = vn;
    }
    return rb;
}

// r over the multiples `ks` of the unit, then the half-octave neighbours of
// the best; the best r evaluated at s.
double scan(Search& search, double s, const double* ks, int count)
{
    double best = std::numeric_limits<double>::infinity();
    double k0 = ks[0];
    for (int i = 0; i < count; ++i) {
        const double v = search.risk(s, ks[i] * search.unit());
        if (v < best) {
            best = v;
            k0 = ks[i];
        }
    }
    search.risk(s, (k0 / kSqrt2) * search.unit());
    search.risk(s, (k0 * kSqrt2) * search.unit());
    return search.bestAt(s).r;
}

// The multiples of the search's unit its range scales are scanned at. A
// separate reference's contrast, not the noise, sets its best range
// scales: absolute ones, for its channels.
struct RangeMultiples {
    double k[7];
    int count;
};

RangeMultiples rangeMultiples(const ImageJob& job, const Search& search)
{
    RangeMultiples m{};
    if (job.ownGuide) {
        const double own[5] = {1.5, 3, 6, 12, 24};
        std::copy(own, own + 5, m.k);
        m.count = 5;
    } else {
        const double referenceScales[7] = {0.03, 0.06, 0.12, 0.24, 0.48, 0.96, 1.92};
        for (int i = 0; i < 7; ++i) {
            m.k[i] = referenceScales[i] * ((search.guideChannels() + 1) / 2.0) / search.unit();
        }
        m.count = 7;
    }
    return m;
}

// The range given: s over 2, 6 and 18, then the geometric middle of the
// two best; the s of the least risk evaluated.
double spatialAtRange(Search& search, double r)
{
    const double spatials[3] = {2.0, 6.0, 18.0};
    double v[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = search.risk(spatials[i], r);
    }
    int order[3] = {0, 1, 2};
    std::stable_sort(order, order + 3, [&](int a, int b) { return v[a] < v[b]; });
    search.risk(std::sqrt(spatials[order[0]] * spatials[order[1]]), r);
    Candidate best{0, 0, std::numeric_limits<double>::infinity()};
    for (int k = 0; k < search.evaluations(); ++k) {
        const Candidate& c = search.candidates()[k];
        if (c.risk < best.risk || k == 0) {
            best = c;
        }
    }
    return best.s;
}

// Both scales 'auto': r at s = 6, then s = 2 and 18 at the r that suit
// them, then r refined at a better s.
Candidate searchBoth(Search& search, bool ownGuide, const RangeMultiples& ks)
{
    Candidate candidates[5];
    double r6 = 0.0;
    if (ownGuide) {
        r6 = descend(search, 6.0, 3.0 * search.unit(), 2.0, 6);
        r6 = descend(search, 6.0, r6, kSqrt2, 1);
        // A small spatial scale wants a larger range scale, a large one a smaller.
        const Candidate own[5] = {{6, r6, 0}, {2, kSqrt2 * r6, 0}, {2, 2 * r6, 0}, {18, r6 / 2, 0}, {18, r6 / kSqrt2, 0}};
        std::copy(own, own + 5, candidates);
    } else {
        r6 = scan(search, 6.0, ks.k, ks.count);
        const Candidate other[5] = {{6, r6, 0}, {2, kSqrt2 * r6, 0}, {2, 2 * r6, 0}, {18, r6 / kSqrt2, 0}, {18, r6, 0}};
        std::copy(other, other + 5, candidates);
    }
    int best = 0;
    double bestRisk = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 5; ++i) {
        const double v = search.risk(candidates[i].s, candidates[i].r);
        if (v < bestRisk) {
            bestRisk = v;
            best = i;
        }
    }
    const double s = candidates[best].s;
    if (s != 6.0) {
        if (ownGuide) {
            descend(search, s, candidates[best].r, kSqrt2, 3);
        } else {
            const double k = candidates[best].r / search.unit();
            scan(search, s, &k, 1);
        }
    }
    return Candidate{s, search.bestAt(s).r, 0};
}

// Never worse than the noisy image, whose risk is the noise's variance:
// where no candidate beat it, the mildest one (the smallest s, then the
// smallest r).
void fallBackToMildest(const Search& search, ScaleChoice& choice)
{
    double least = std::numeric_limits<double>::infinity();
    for (int k = 0; k < search.evaluations(); ++k) {
        least = std::min(least, search.candidates()[k].risk);
    }
    if (search.evaluations() > 0 && !(least < search.identityRisk())) {
        Candidate mildest = search.candidates()[0];
        for (int k = 1; k < search.evaluations(); ++k) {
            const Candidate& c = search.candidates()[k];
            if (c.s < mildest.s || (c.s == mildest.s && c.r < mildest.r)) {
                mildest = c;
            }
        }
        choice.spatial = mildest.s;
        choice.range = mildest.r;
        choice.mildest = true;
    }
}

}  // namespace

int sampleFrames(std::int32_t frames, std::int32_t* chosen)
{
    const int count = static_cast<int>(std::min<std::int32_t>(std::max<std::int32_t>(frames, 1), kMostSampledFrames));
    for (int k = 0; k < count; ++k) {
        chosen[k] =
            count == 1 ? 0 : static_cast<std::int32_t>(static_cast<std::int64_t>(k) * (frames - 1) / (count - 1));
    }
    return count;
}

ScaleMemory scaleChoiceMemory(const ImageJob& job, Isa isa)
{
    const Layout l = layoutOf(job, isa);
    return ScaleMemory{sharedDoubles(l), memberDoubles(l), candidateWorkers(l, job.threads)};
}

double estimatedRisk(const ImageJob& job, const double* noise, double s, double r, Isa isa)
{
    const ScaleMemory memory = scaleChoiceMemory(job, isa);
    PlaneBuffer shared = newPlane(memory.shared);
    PlaneBuffer members = newPlane(memory.perMember);
    WorkerTeam callingThread(1);
    const ScaleSearch request{&job, noise, nullptr, nullptr};
    Search search(request, shared.get(), members.get(), memory.perMember, callingThread, 1, isa);
    return search.risk(s, r);
}

ScaleChoice chooseScales(const ScaleSearch& request, double* shared, double* members, Index memberStride,
                         WorkerTeam& team, int workers, Isa isa)
{
    Search search(request, shared, members, memberStride, team, workers, isa);
    const ImageJob& job = *request.job;
    const RangeMultiples ks = rangeMultiples(job, search);
    double s = 6.0;
    double r = 0.0;
    if (search.tiles() == 0) {
        // Missing pixels everywhere the tiles could lie: the search's start.
        r = request.givenRange != nullptr ? request.givenRange[0] : ks.k[job.ownGuide ? 1 : 2] * search.unit();
        s = request.givenSpatial != nullptr ? *request.givenSpatial : s;
    } else if (request.givenRange != nullptr) {
        r = request.givenRange[0];
        s = spatialAtRange(search, r);
    } else if (request.givenSpatial != nullptr) {
        s = *request.givenSpatial;
        r = scan(search, s, ks.k, ks.count);
    } else {
        const Candidate best = searchBoth(search, job.ownGuide, ks);
        s = best.s;
        r = best.r;
    }
    ScaleChoice choice{s, r, false, search.evaluations()};
    fallBackToMildest(search, choice);
    if (request.givenRange == nullptr) {
        choice.range = choice.range * job.strength;
    }
    if (request.givenSpatial != nullptr) {
        choice.spatial = *request.givenSpatial;
    }
    return choice;
}

}  // namespace edgesmooth

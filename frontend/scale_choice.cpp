#include "common/fp_strict.h"

#include "frontend/scale_choice.h"

#include "common/parallel.h"
#include "common/plane_memory.h"
#include "frontend/missing_marks.h"
#include "frontend/stage_times.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace edgesmooth {
namespace {

constexpr Index kCoreSide = 16;      // a core's side, where the image allows
constexpr Index kSearchedMargin = 18;  // the reach of the largest spatial scale searched
constexpr Index kMostMargin = 64;      // the widest margin, for a large spatial scale given
constexpr int kEdgeTiles = 4;        // cores on the image's strongest edges, for the guard
constexpr int kMostEvaluations = 14;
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
    Region window;  // the core grown by the layout's margin within the image
    std::int32_t frame;
};

// The cells of the image, a grid of about kCells of them of the image's
// proportions, one core of about kCoreSide^2 pixels at a seeded place in
// each; an image of at most kWholePixels is one tile, itself. A stack's
// cells go round its sampled frames (a small image is one tile in each).
// Where pixels are missing (`marks`, one plane for each sampled frame, or
// null) a core holds at least half its pixels present: a cell draws its
// place up to kMostDraws times, and is left out where none does.
constexpr int kMostDraws = 8;
constexpr Index kWholePixels = 6400;

// The cells, whatever the image's size: with 16 (up to 1M pixels) the
// choice on 8-bit clipped pictures was within 0.5 dB of the bench grid's
// best in 40 of 52 cases and on photon noise in 133 of 156, with 25 in 44
// and 136: more places sampled, a steadier risk.
constexpr int kCells = 25;

bool mostlyPresent(const std::uint8_t* marks, std::int32_t M, const Region& core)
{
    Index missing = 0;
    for (Index j = core.col0; j < core.col1; ++j) {
        for (Index i = core.row0; i < core.row1; ++i) {
            missing += (marks[j * M + i] & kImageMissing) != 0;
        }
    }
    return 2 * missing <= core.size();
}

int makeTiles(std::int32_t M, std::int32_t N, std::int32_t frames, const std::uint8_t* marks, Index margin, Tile* tiles)
{
    std::int32_t sampled[kMostSampledFrames];
    const int S = sampleFrames(frames, sampled);
    const Index pixels = planeSize(M, N);
    const auto marksOf = [&](int k) { return marks + k * pixels; };
    if (pixels <= kWholePixels) {
        int count = 0;
        for (int k = 0; k < S; ++k) {
            const Region whole{0, M, 0, N};
            if (marks == nullptr || mostlyPresent(marksOf(k), M, whole)) {
                tiles[count++] = Tile{whole, whole, sampled[k]};
            }
        }
        return count;
    }
    const Index area = kCoreSide * kCoreSide;
    Index h = std::min<Index>(M, kCoreSide);
    const Index w = std::min<Index>(N, (area + h - 1) / h);
    h = std::min<Index>(M, (area + w - 1) / w);
    const Index cells = kCells;
    const double rows = std::floor(std::sqrt(static_cast<double>(cells) * M / N) + 0.5);
    const Index gr = std::max<Index>(1, std::min<Index>(std::min<Index>(M / h, cells), static_cast<Index>(rows)));
    const Index gc = std::max<Index>(1, std::min<Index>(N / w, (cells + gr - 1) / gr));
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
                if (marks == nullptr || mostlyPresent(marksOf(k), M, core)) {
                    tiles[count++] = Tile{core, grown(core, margin, margin, M, N), sampled[k]};
                    break;
                }
            }
        }
    }
    return count;
}

// The cores on the strongest edges of the first sampled frame, for the
// guard: the means of the 16 x 16 blocks of the image, each of the 16
// values on its every fourth row and column (a sixteenth of the image is
// read); of the boundaries between neighbouring blocks whose means differ,
// summed over the channels, by more than 3 times their summed noise (the
// difference's own deviation is about 0.35 of it), the strongest, one by
// one, whose cores, astride the boundary, overlap none taken before (the
// first of equals). A block with fewer than half its values present has no
// mean.
int makeEdgeTiles(const ImageJob& job, const double* noise, const std::uint8_t* marks, Index margin, Tile* tiles)
{
    const std::int32_t M = job.image.rows;
    const std::int32_t N = job.image.cols;
    const Index B = 16;
    const Index br = M / B;
    const Index bc = N / B;
    if (br * bc < 2) {
        return 0;
    }
    std::int32_t sampled[kMostSampledFrames];
    sampleFrames(job.image.frames, sampled);
    const ImageJob frame = frameJob(job, sampled[0]);
    const int C = frame.image.channels;
    std::unique_ptr<double[]> means(new double[static_cast<std::size_t>(br * bc * C)]);
    std::unique_ptr<bool[]> valid(new bool[static_cast<std::size_t>(br * bc)]);
    for (Index b = 0; b < br * bc; ++b) {
        const Index bi = b % br;
        const Index bj = b / br;
        valid[b] = true;
        for (int c = 0; c < C; ++c) {
            double sum = 0.0;
            int present = 0;
            for (Index j = bj * B + 1; j < (bj + 1) * B; j += 4) {
                for (Index i = bi * B + 1; i < (bi + 1) * B; i += 4) {
                    const double v = unitValue(frame.image.data, frame.image.cls, planeOffset(frame.image, c) + j * M + i);
                    if (std::isfinite(v) && (marks == nullptr || (marks[j * M + i] & kImageMissing) == 0)) {
                        sum = sum + v;
                        ++present;
                    }
                }
            }
            means[b * C + c] = present > 0 ? sum / present : 0.0;
            valid[b] = valid[b] && 2 * present >= 16;
        }
    }
    double threshold = 0.0;
    for (int c = 0; c < C; ++c) {
        threshold = threshold + noise[c];
    }
    threshold = 3.0 * std::max(threshold, 1e-6);
    // The boundary between block a and its neighbour below (a + 1) or to
    // the right (a + br), its contrast, and the core astride it.
    const auto contrastOf = [&](Index a, Index b) {
        double contrast = 0.0;
        for (int c = 0; c < C && valid[a] && valid[b]; ++c) {
            contrast = contrast + std::fabs(means[a * C + c] - means[b * C + c]);
        }
        return valid[a] && valid[b] ? contrast : 0.0;
    };
    const auto coreOf = [&](Index a, bool right) {
        const Index bi = a % br;
        const Index bj = a / br;
        return right ? Region{bi * B, (bi + 1) * B, (bj + 1) * B - B / 2, (bj + 1) * B + B / 2}
                     : Region{(bi + 1) * B - B / 2, (bi + 1) * B + B / 2, bj * B, (bj + 1) * B};
    };
    const auto overlaps = [](const Region& p, const Region& q) {
        return p.row0 < q.row1 && q.row0 < p.row1 && p.col0 < q.col1 && q.col0 < p.col1;
    };
    int count = 0;
    for (; count < kEdgeTiles; ++count) {
        double strongest = threshold;
        Region core{0, 0, 0, 0};
        for (Index a = 0; a < br * bc; ++a) {
            for (const bool right : {false, true}) {
                if ((right && a / br + 1 >= bc) || (!right && a % br + 1 >= br)) {
                    continue;
                }
                const double contrast = contrastOf(a, right ? a + br : a + 1);
                const Region place = coreOf(a, right);
                bool free = contrast > strongest;
                for (int k = 0; k < count && free; ++k) {
                    free = !overlaps(place, tiles[k].core);
                }
                if (free) {
                    strongest = contrast;
                    core = place;
                }
            }
        }
        if (core.size() == 0) {
            break;
        }
        tiles[count] = Tile{core, grown(core, margin, margin, M, N), sampled[0]};
    }
    return count;
}

constexpr int kMostTiles = 2 * kCells + kEdgeTiles;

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

// A window plane's values that are not finite, each column's from the
// nearest present one above it (below, for those above its first), and a
// column with none from its nearest filled neighbour.
void fillGaps(double* plane, Index rows, Index cols)
{
    Index lastFilled = -1;
    for (Index j = 0; j < cols; ++j) {
        double* column = plane + j * rows;
        Index first = 0;
        while (first < rows && !std::isfinite(column[first])) {
            ++first;
        }
        if (first == rows) {
            if (lastFilled >= 0) {
                std::copy(plane + lastFilled * rows, plane + (lastFilled + 1) * rows, column);
                lastFilled = j;
            }
            continue;
        }
        for (Index i = 0; i < first; ++i) {
            column[i] = column[first];
        }
        for (Index i = first + 1; i < rows; ++i) {
            if (!std::isfinite(column[i])) {
                column[i] = column[i - 1];
            }
        }
        if (lastFilled < j - 1) {
            for (Index k = lastFilled + 1; k < j; ++k) {
                std::copy(column, column + rows, plane + k * rows);
            }
        }
        lastFilled = j;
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
    j.fillMissing = false;
    j.mask = PixelImage{};
    j.guideMarks = nullptr;
    j.sampleMarks = nullptr;
    return j;
}

// The margin the windows hold: the reach of the largest spatial scale the
// choice judges (a given one's, within kMostMargin).
Index layoutMargin(const ImageJob& job)
{
    if (job.sigma_s == nullptr) {
        return kSearchedMargin;
    }
    const double s = *job.sigma_s;
    return s < static_cast<double>(kMostMargin) ? std::max<Index>(1, static_cast<Index>(std::ceil(s))) : kMostMargin;
}

struct Layout {
    Tile tiles[kMostTiles];
    int count;       // every tile
    int sampled;     // the seeded ones, first; the edges' after them
    Index windowSize;
    int channels;
    int references;  // channels of a separate reference, 0 when the image guides itself
    JobPlan plan;    // of the largest window
};

// The largest window plans the memory of every smaller one.
void planWindows(const ImageJob& job, Isa isa, Layout& l)
{
    l.windowSize = windowPixels(l.tiles, l.count);
    if (l.count == 0) {
        return;  // no core with pixels enough present: nothing to filter
    }
    Region widest{0, 0, 0, 0};
    for (int t = 0; t < l.count; ++t) {
        const Region& w = l.tiles[t].window;
        widest.row1 = std::max(widest.row1, w.rows());
        widest.col1 = std::max(widest.col1, w.cols());
    }
    double dummy = 1.0;
    const ImageJob window = windowJob(job, nullptr, job.ownGuide ? nullptr : &dummy, widest, nullptr, &dummy, &dummy);
    l.plan = planJob(window, isa);
}

Layout layoutOf(const ImageJob& job, const double* noise, Isa isa)
{
    Layout l{};
    const Index margin = layoutMargin(job);
    l.sampled = makeTiles(job.image.rows, job.image.cols, job.image.frames, job.sampleMarks, margin, l.tiles);
    l.count = l.sampled;
    if (l.sampled > 1 && noise != nullptr) {
        l.count += makeEdgeTiles(job, noise, job.sampleMarks, margin, l.tiles + l.sampled);
    }
    l.channels = job.image.channels;
    l.references = job.ownGuide ? 0 : job.reference.channels;
    planWindows(job, isa, l);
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
// core and where a pixel is left out) and of a separate reference; then
// each tile's three sums of each channel.
Index sharedDoubles(const Layout& l)
{
    Index windows = 0;
    for (int t = 0; t < l.count; ++t) {
        windows += (2 * l.channels + l.references) * l.tiles[t].window.size();
    }
    return windows + l.count * 3 * std::min(l.channels, kMostChannels);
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
    double risk;  // on the seeded tiles; +Inf where the guard failed
};

// The risk's sums over a run of tiles: sum_c [residual - n_c sigma_c^2 +
// 2 sigma_c^2 div_c], the noisy image's own sum_c n_c sigma_c^2, and the
// pixels judged, n = sum_c n_c.
struct RiskParts {
    double risk;
    double identity;
    double pixels;
};

class Search {
public:
    Search(const ScaleSearch& search, double* shared, double* members, Index memberStride, WorkerTeam& team,
           int workers, Isa isa)
        : job_(*search.job), noise_(search.noise), team_(team), workers_(workers), isa_(isa), members_(members),
          memberStride_(memberStride)
    {
        layout_ = layoutOf(job_, noise_, isa);
        const int C = layout_.channels;
        double meanSquare = 0.0;
        for (int c = 0; c < C; ++c) {
            meanSquare = meanSquare + noise_[c] * noise_[c];
        }
        meanSquare = meanSquare / C;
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
        }
        sums_ = shared + at;
        for (int t = 0; t < layout_.count; ++t) {
            fillWindows(t);
        }
        // The noisy image's risk: the mean variance of the pixels judged.
        double judged = 0.0;
        double variance = 0.0;
        for (int c = 0; c < std::min(C, kMostChannels); ++c) {
            double n = 0.0;
            for (int t = 0; t < layout_.sampled; ++t) {
                n = n + sumsOf(t)[3 * c + 2];
            }
            judged = judged + n;
            variance = variance + n * (noise_[c] * noise_[c]);
        }
        if (!(judged > 0.0)) {
            layout_.count = 0;  // every pixel of the cores left out: nothing to judge by
        }
        identityRisk_ = judged > 0.0 ? variance / judged : 0.0;
    }

    double unit() const { return unit_; }
    int tiles() const { return layout_.count; }
    int guideChannels() const { return guideChannels_; }
    double identityRisk() const { return identityRisk_; }
    int evaluations() const { return count_; }
    const Candidate* candidates() const { return memo_; }

    // The risk of (s, r): evaluated once, remembered; +Inf past the budget,
    // for an evaluation that is not a number, and where the candidate is
    // worse than the noisy image on the cores of the strongest edges.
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

    // The best evaluated candidate (the first of the least risk), at s or
    // at any s (s < 0).
    Candidate best(double s = -1.0) const
    {
        Candidate best{s, 0.0, std::numeric_limits<double>::infinity()};
        bool found = false;
        for (int k = 0; k < count_; ++k) {
            if ((s < 0.0 || memo_[k].s == s) && (!found || memo_[k].risk < best.risk)) {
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
        // A pixel missing in any channel, or marked, is missing in all.
        const std::uint8_t* marks = markedFrame(tile.frame);
        for (Index j = w.col0; j < w.col1; ++j) {
            for (Index i = w.row0; i < w.row1; ++i) {
                const Index p = (j - w.col0) * w.rows() + (i - w.row0);
                bool missing = marks != nullptr && (marks[j * job_.image.rows + i] & kImageMissing) != 0;
                for (int c = 0; c < C && !missing; ++c) {
                    missing = !std::isfinite(image[c * w.size() + p]);
                }
                for (int c = 0; c < C && missing; ++c) {
                    image[c * w.size() + p] = std::numeric_limits<double>::quiet_NaN();
                }
            }
        }
        // The signs: one stream a tile, the core column-major, channel after
        // channel; +1 where the state reaches 2^31. A missing pixel has
        // none, and is left out of the sums.
        std::uint32_t x = kSeed + 7919u * static_cast<std::uint32_t>(t + 1);
        std::fill(perturbation, perturbation + C * w.size(), 0.0);
        for (int c = 0; c < C; ++c) {
            const double step = stepOf(c);
            for (Index j = tile.core.col0; j < tile.core.col1; ++j) {
                for (Index i = tile.core.row0; i < tile.core.row1; ++i) {
                    x = nextState(x);
                    const double sign = x >= 2147483648u ? 1.0 : -1.0;
                    const Index p = c * w.size() + (j - w.col0) * w.rows() + (i - w.row0);
                    if (std::isfinite(image[p])) {
                        perturbation[p] = step * sign;
                    }
                }
            }
        }
        // What the window lacks, from its neighbours, for the filter to run.
        for (int c = 0; c < C; ++c) {
            fillGaps(image + c * w.size(), w.rows(), w.cols());
        }
        for (int c = 0; c < layout_.references; ++c) {
            fillGaps(reference + c * w.size(), w.rows(), w.cols());
        }
        countCore(t);
    }

    const std::uint8_t* markedFrame(std::int32_t frame) const
    {
        if (job_.sampleMarks == nullptr) {
            return nullptr;
        }
        std::int32_t sampled[kMostSampledFrames];
        const int S = sampleFrames(job_.image.frames, sampled);
        for (int k = 0; k < S; ++k) {
            if (sampled[k] == frame) {
                return job_.sampleMarks + k * planeSize(job_.image.rows, job_.image.cols);
            }
        }
        return nullptr;
    }

    double stepOf(int c) const { return kStep * std::max(noise_[c], 1e-6); }

    // The filter's reach, within the layout's margin: s pixels where the
    // guide is clean; where the image guides itself, its noise shortens
    // every link (each costs 1 + s |dy| / r, |dy| some noise units), so that
    // in a flat area the reach is about r / unit pixels whatever s: the
    // margin 3 r / unit (grown with the guide's smoothing) left the tiles'
    // true error within 0.2 % of the whole image's on three grey bench
    // pictures at noise 0.02 and 0.1 and s up to 18, and 2 r / unit within
    // 0.1 % on two RGB ones.
    Index marginFor(double s, double r) const
    {
        double reach = std::min(s, 1e6);
        if (job_.ownGuide) {
            const double smoothing = std::max(1.0, job_.guide_sigma / 0.5);
            // A joint guide's links add K channels' differences, the unit
            // (K + 1) / 2 of them.
            const double channels = (guideChannels_ + 1) / (2.0 * guideChannels_);
            reach = std::min(reach, 3.0 * (r / unit_) * channels * (smoothing * smoothing));
        }
        return std::max<Index>(1, std::min<Index>(static_cast<Index>(std::ceil(reach)), layoutMargin(job_)));
    }

    // Filters every tile's window twice for (s, r) and sums each channel's
    // residual and divergence over the cores, tile after tile.
    double evaluate(double s, double r)
    {
        const Index margin = marginFor(s, r);
        // One schedule for every tile's two filterings.
        double logBases[kMostScheduled];
        const IterationSchedule schedule(s, job_.iterations);
        for (std::int32_t j = 0; j < job_.iterations && j < kMostScheduled; ++j) {
            logBases[j] = schedule.logBase(j);
        }
        const double* bases = job_.iterations <= kMostScheduled ? logBases : nullptr;
        team_.forEach(std::min(workers_, candidateWorkers(layout_, team_.capacity())), layout_.count,
                      [&](int member, Index t) { filterTile(t, buffersOf(member), s, r, margin, bases); });
        const RiskParts sampled = partsOf(0, layout_.sampled);
        const RiskParts edges = partsOf(layout_.sampled, layout_.count);
        if (edges.pixels > 0.0 && !(edges.risk < edges.identity)) {
            return std::numeric_limits<double>::infinity();
        }
        return sampled.risk / sampled.pixels;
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

    double* sumsOf(Index t) const { return sums_ + t * 3 * std::min(layout_.channels, kMostChannels); }

    // Tile t's pixels judged, each channel's: those with a sign.
    void countCore(Index t)
    {
        const Tile& tile = layout_.tiles[t];
        const int C = layout_.channels;
        const int kept = std::min(C, kMostChannels);
        double* sums = sumsOf(t);
        for (int c = 0; c < kept; ++c) {
            sums[3 * c + 2] = 0.0;
        }
        for (int c = 0; c < C; ++c) {
            const double* perturbation = windows_[t] + C * tile.window.size() + c * tile.window.size();
            Index n = 0;
            for (Index j = tile.core.col0; j < tile.core.col1; ++j) {
                for (Index i = tile.core.row0; i < tile.core.row1; ++i) {
                    n += perturbation[(j - tile.window.col0) * tile.window.rows() + (i - tile.window.row0)] != 0.0;
                }
            }
            const int k = std::min(c, kept - 1);
            sums[3 * k + 2] = sums[3 * k + 2] + static_cast<double>(n);
        }
    }

    // Tile t's sums over its core, column by column: of each channel the
    // squared residual y - F(y), and the perturbation times the change it
    // made, over its step squared; of the pixels with a sign only.
    void sumCore(Index t, const Region& inner, const WindowBuffers& b)
    {
        const Tile& tile = layout_.tiles[t];
        const int C = layout_.channels;
        const int kept = std::min(C, kMostChannels);
        const Index size = inner.size();
        const double* window = windows_[t];
        double* sums = sumsOf(t);
        for (int c = 0; c < kept; ++c) {
            sums[3 * c] = 0.0;
            sums[3 * c + 1] = 0.0;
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
                    const double bp =
                        perturbation[(j - tile.window.col0) * tile.window.rows() + (i - tile.window.row0)];
                    if (bp == 0.0) {
                        continue;
                    }
                    const Index p = (j - inner.col0) * inner.rows() + (i - inner.row0);
                    const double d = y[p] - f0[p];
                    residual = residual + d * d;
                    product = product + bp * (f1[p] - f0[p]);
                }
            }
            const double step = stepOf(c);
            sums[3 * k] = sums[3 * k] + residual;
            sums[3 * k + 1] = sums[3 * k + 1] + product / (step * step);
        }
    }

    // The parts of tiles [first, last), the tiles in their order, whichever
    // member filtered them.
    RiskParts partsOf(int first, int last) const
    {
        const int kept = std::min(layout_.channels, kMostChannels);
        RiskParts parts{0.0, 0.0, 0.0};
        for (int c = 0; c < kept; ++c) {
            double residual = 0.0;
            double divergence = 0.0;
            double n = 0.0;
            for (int t = first; t < last; ++t) {
                const double* sums = sumsOf(t);
                residual = residual + sums[3 * c];
                divergence = divergence + sums[3 * c + 1];
                n = n + sums[3 * c + 2];
            }
            const double variance = noise_[c] * noise_[c];
            parts.risk = parts.risk + ((residual - n * variance) + 2.0 * variance * divergence);
            parts.identity = parts.identity + n * variance;
            parts.pixels = parts.pixels + n;
        }
        return parts;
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

// The spatial scales judged: 2 9^(k/12), k = 0 .. 12 (2 to 18, 6 at k = 6).
constexpr int kSpatialSteps = 13;
constexpr int kMiddleSpatial = 6;
const double kSpatial[kSpatialSteps] = {2.0,
                                        2.4018739103520055,
                                        2.8844991406148166,
                                        3.4641016151377544,
                                        4.160167646103808,
                                        4.996099065933626,
                                        6.0,
                                        7.205621731056017,
                                        8.653497421844449,
                                        10.392304845413264,
                                        12.480502938311426,
                                        14.988297197800877,
                                        18.0};

// The range scales judged: base 2^(j/4), quarter octaves from a base.
const double kQuarterOctaves[4] = {1.0, 1.189207115002721, 1.4142135623730951, 1.681792830507429};

double rangeAt(double base, int j)
{
    const int octave = j >= 0 ? j / 4 : -((-j + 3) / 4);
    return std::ldexp(base * kQuarterOctaves[j - 4 * octave], octave);
}

// Step j held within the ladder's [jLow, jHigh]: the parabola's and the
// following steps may point past its ends.
int withinLadder(int j, int jLow, int jHigh)
{
    return std::max(jLow, std::min(jHigh, j));
}

// The step, rounded to a whole number of `spacing`'s units within
// [-spacing, spacing], from the best of three equally spaced points to the
// least of the parabola through them; 0 where one is not finite.
int vertexStep(double below, double middle, double above, int spacing)
{
    const double curvature = below - 2.0 * middle + above;
    if (!(std::isfinite(below) && std::isfinite(above) && curvature > 0.0)) {
        return 0;
    }
    const double t = spacing * (below - above) / (2.0 * curvature);
    const double rounded = std::floor(t + 0.5);
    return static_cast<int>(std::max<double>(-spacing, std::min<double>(spacing, rounded)));
}

// The range scale at s: from base 2^(j0/4) octave steps in the falling
// direction while the risk falls, within [jLow, jHigh], then the parabola's
// least through the best and its octave neighbours, to a quarter octave.
// Returns the index of the best evaluated.
int searchRange(Search& search, double s, double base, int j0, int jLow, int jHigh)
{
    const auto at = [&](int j) { return search.risk(s, rangeAt(base, withinLadder(j, jLow, jHigh))); };
    int best = j0;
    double v = at(j0);
    const double below = at(j0 - 4);
    const double above = at(j0 + 4);
    int direction = 0;
    if (below < v && !(above < below)) {
        best = j0 - 4;
        v = below;
        direction = -4;
    } else if (above < v) {
        best = j0 + 4;
        v = above;
        direction = 4;
    }
    while (direction != 0 && best + direction >= jLow && best + direction <= jHigh) {
        const double next = at(best + direction);
        if (!(next < v)) {
            break;
        }
        best = best + direction;
        v = next;
    }
    const int t = vertexStep(at(best - 4), v, at(best + 4), 4);
    if (t != 0 && at(best + t) < v) {
        best = withinLadder(best + t, jLow, jHigh);
    }
    return best;
}

// The index of the range scale that suits spatial step k, from the one
// that suits the middle: a larger spatial scale wants a smaller range
// scale, about as s^(-1/3) (a quarter octave in r for 3 steps in s).
int rangeStepFor(int k, int jMiddle)
{
    const int d = k - kMiddleSpatial;
    return jMiddle - (d >= 0 ? (d + 1) / 3 : -((-d + 1) / 3));
}

// The spatial scale, the range scale following it from jMiddle at the
// middle one (fixed where `follow` is false): steps 6, 3 and 9, then on to
// 0 or 12 while the risk falls, then the parabola's least through the best
// and its neighbours. Returns the step of the best evaluated.
int searchSpatial(Search& search, double base, int jMiddle, bool follow, int jLow, int jHigh)
{
    const auto at = [&](int k) {
        return search.risk(kSpatial[k],
                           rangeAt(base, withinLadder(follow ? rangeStepFor(k, jMiddle) : jMiddle, jLow, jHigh)));
    };
    int best = kMiddleSpatial;
    double v = at(best);
    const double below = at(best - 3);
    const double above = at(best + 3);
    if (below < v || above < v) {
        const int direction = below < v && !(above < below) ? -3 : 3;
        best = best + direction;
        v = direction < 0 ? below : above;
        const int further = best + direction;
        if (further >= 0 && further < kSpatialSteps) {
            const double next = at(further);
            if (next < v) {
                best = further;
                v = next;
            }
        }
    }
    if (best - 3 >= 0 && best + 3 < kSpatialSteps) {
        const int t = vertexStep(at(best - 3), v, at(best + 3), 3);
        if (t != 0 && at(best + t) < v) {
            best = best + t;
        }
    }
    return best;
}

// Never worse than the noisy image, whose risk is the noise's variance:
// where no candidate beat it, the mildest one: the smallest spatial scale
// of the ladder (or the one given) at the smallest range scale evaluated.
void fallBackToMildest(const Search& search, ScaleChoice& choice)
{
    double least = std::numeric_limits<double>::infinity();
    double mildest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < search.evaluations(); ++k) {
        least = std::min(least, search.candidates()[k].risk);
        mildest = std::min(mildest, search.candidates()[k].r);
    }
    if (search.evaluations() > 0 && !(least < search.identityRisk())) {
        choice.spatial = kSpatial[0];
        choice.range = mildest;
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
    // The edge tiles' places depend on the noise, not yet known: room for
    // kEdgeTiles of the widest window.
    Layout l = layoutOf(job, nullptr, isa);
    if (l.count > 1) {
        const Index side = 16 + 2 * layoutMargin(job);
        const Region window{0, std::min<Index>(side, job.image.rows), 0, std::min<Index>(side, job.image.cols)};
        for (int e = 0; e < kEdgeTiles; ++e) {
            l.tiles[l.count++] = Tile{Region{0, 16, 0, 16}, window, 0};
        }
        planWindows(job, isa, l);
    }
    return ScaleMemory{sharedDoubles(l), memberDoubles(l), candidateWorkers(l, job.threads)};
}

double estimatedRisk(const ScaleSearch& request, double s, double r, Isa isa)
{
    const ScaleMemory memory = scaleChoiceMemory(*request.job, isa);
    PlaneBuffer shared = newPlane(memory.shared);
    PlaneBuffer members = newPlane(memory.perMember);
    WorkerTeam callingThread(1);
    Search search(request, shared.get(), members.get(), memory.perMember, callingThread, 1, isa);
    return search.risk(s, r);
}

double estimatedRisk(const ImageJob& job, const double* noise, double s, double r, Isa isa)
{
    return estimatedRisk(ScaleSearch{&job, noise, nullptr, nullptr}, s, r, isa);
}

ScaleChoice chooseScales(const ScaleSearch& request, double* shared, double* members, Index memberStride,
                         WorkerTeam& team, int workers, Isa isa)
{
    Search search(request, shared, members, memberStride, team, workers, isa);
    const ImageJob& job = *request.job;
    // The range scales: for an image guiding itself, quarter octaves from 3
    // noise units (0.375 to 96 of them); a separate reference's contrast,
    // not the noise, sets its best ones: from 0.12 (K + 1) / 2 (0.03 to 1.92
    // of it).
    const double base = job.ownGuide ? 3.0 * search.unit() : 0.12 * ((search.guideChannels() + 1) / 2.0);
    const int jLow = job.ownGuide ? -12 : -8;
    const int jHigh = job.ownGuide ? 20 : 16;
    double s = kSpatial[kMiddleSpatial];
    double r = base;
    if (search.tiles() == 0) {
        // Nothing to judge by: the search's start.
        r = request.givenRange != nullptr ? request.givenRange[0] : r;
        s = request.givenSpatial != nullptr ? *request.givenSpatial : s;
    } else if (request.givenRange != nullptr) {
        r = request.givenRange[0];
        searchSpatial(search, r, 0, false, 0, 0);
        s = search.best().s;
    } else if (request.givenSpatial != nullptr) {
        s = *request.givenSpatial;
        searchRange(search, s, base, 0, jLow, jHigh);
        r = search.best(s).r;
    } else {
        const int jMiddle = searchRange(search, kSpatial[kMiddleSpatial], base, 0, jLow, jHigh);
        const int k = searchSpatial(search, base, jMiddle, true, jLow, jHigh);
        if (k != kMiddleSpatial) {
            // The range scale again at the spatial scale found: a quarter
            // octave either side of the one that followed it.
            const int j = withinLadder(rangeStepFor(k, jMiddle), jLow, jHigh);
            search.risk(kSpatial[k], rangeAt(base, withinLadder(j - 1, jLow, jHigh)));
            search.risk(kSpatial[k], rangeAt(base, withinLadder(j + 1, jLow, jHigh)));
        }
        const Candidate best = search.best();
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

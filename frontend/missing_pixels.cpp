#include "common/fp_strict.h"

#include "frontend/missing_pixels.h"

#include "common/exp/exp_log.h"
#include "common/parallel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace edgesmooth {
namespace {

constexpr Index kBlock = Index{1} << 16;  // pixels a member marks or divides at a time
constexpr double kSqrt2 = 1.4142135623730951;

template <class T>
void markNonFinite(const T* plane, Index begin, Index end, std::uint8_t bit, std::uint8_t* marks)
{
    for (Index p = begin; p < end; ++p) {
        if (!std::isfinite(plane[p])) {
            marks[p] = static_cast<std::uint8_t>(marks[p] | bit);
        }
    }
}

// The bit on every pixel of [begin, end) where a channel of a floating image is not finite.
void markImage(const PixelImage& image, Index begin, Index end, std::uint8_t bit, std::uint8_t* marks)
{
    for (std::int32_t c = 0; c < image.channels; ++c) {
        const Index at = planeOffset(image, c);
        if (image.cls == PixelClass::double_) {
            markNonFinite(static_cast<const double*>(image.data) + at, begin, end, bit, marks);
        } else if (image.cls == PixelClass::single) {
            markNonFinite(static_cast<const float*>(image.data) + at, begin, end, bit, marks);
        }
    }
}

// Members worth the stages that go pixel by pixel over every channel of a
// frame: marking and dividing.
int pixelWorkers(const ImageJob& job)
{
    const Index pixels = planeSize(job.image.rows, job.image.cols);
    return workersFor(job.threads, pixels * (job.image.channels + 1), (pixels + kBlock - 1) / kBlock);
}

// The guide channels of a group: the reference's channel of a group of its
// own, else the whole reference.
PixelImage guideSourceOf(const ImageJob& frame, const ChannelGroup& group)
{
    if (!splitsChannels(frame)) {
        return frame.reference;
    }
    PixelImage source = frame.reference;
    source.data = static_cast<const char*>(frame.reference.data) +
                  planeOffset(frame.reference, group.firstChannel) * static_cast<Index>(elementBytes(frame.reference.cls));
    source.channels = 1;
    return source;
}

// The job that filters `channels` weighted planes and their confidence
// (`weighted`, channels + 1 planes) into `filtered`, under `guide` (the
// group's guide channels) whose links at the marks' kGuideMissing pixels
// carry no edge (marks null: every link keeps its edge).
ImageJob weightedJob(const ImageJob& frame, const PixelImage& guide, int channels, double* weighted,
                     double* filtered, const std::uint8_t* marks)
{
    ImageJob j = frame;
    j.image = PixelImage{weighted, PixelClass::double_, frame.image.rows, frame.image.cols, channels + 1};
    j.ownGuide = false;
    j.output = filtered;
    j.guideMarks = marks;
    j.reference = guide;
    if (splitsChannels(frame)) {
        j.colourGuide = ColourGuide::joint;  // its one channel
    }
    return j;
}

// Below this confidence F(c) a missing pixel is more than the filter's
// reach from the present ones, and its ratio an average of a far, flat
// neighbourhood: its run of missing pixels is filled by the thin plate.
constexpr double kDeepConfidence = 0.5;

// Gauss-Seidel sweeps of each level of the harmonic filling: it only
// starts the thin plate's conjugate gradients, which settle the rest.
constexpr int kSweeps = 4;

// One red-black sweep over the unknowns of level u (rows x cols; `unknown`
// marks them): each takes the mean of its 4 neighbours within the image
// that are not NaN, the red pixels (i + j even) from the black and then the
// black from the red, so the order within a colour changes nothing.
// Returns whether an element that was NaN took a value.
bool sweep(double* u, const std::uint8_t* unknown, Index rows, Index cols)
{
    bool filled = false;
    for (int colour = 0; colour < 2; ++colour) {
        for (Index j = 0; j < cols; ++j) {
            for (Index i = (j + colour) % 2; i < rows; i += 2) {
                const Index p = j * rows + i;
                if (unknown[p] == 0) {
                    continue;
                }
                double sum = 0.0;
                double count = 0.0;
                const auto take = [&](Index q) {
                    if (!std::isnan(u[q])) {
                        sum = sum + u[q];
                        count = count + 1.0;
                    }
                };
                if (i > 0) take(p - 1);
                if (i + 1 < rows) take(p + 1);
                if (j > 0) take(p - rows);
                if (j + 1 < cols) take(p + rows);
                if (count > 0.0) {
                    filled = filled || std::isnan(u[p]);
                    u[p] = sum / count;
                }
            }
        }
    }
    return filled;
}

// The harmonic filling of the NaN elements of level u (rows x cols, its
// unknowns, marked in `unknown`) from the rest: Laplace's equation with
// the known elements as its border and mirror borders at the image's
// edges, solved from the next coarser level up (each level's element the
// mean of the known among the 2 x 2 it covers, and each unknown started
// from the coarser one that covers it), then swept a few times.
// `scratch` holds the coarser levels (values, then marks in its bytes);
// elements no known one connects to stay NaN.
void fillHarmonic(double* u, std::uint8_t* unknown, Index rows, Index cols, double* scratch, Index scratchCount)
{
    const Index R = (rows + 1) / 2;
    const Index C = (cols + 1) / 2;
    // The coarser values, then its marks, 8 to a double.
    const Index coarseCount = R * C + (R * C + 7) / 8;
    if ((rows > 1 || cols > 1) && coarseCount <= scratchCount) {
        double* coarse = scratch;
        std::uint8_t* coarseUnknown = reinterpret_cast<std::uint8_t*>(scratch + R * C);
        bool anyUnknown = false;
        for (Index J = 0; J < C; ++J) {
            for (Index I = 0; I < R; ++I) {
                double sum = 0.0;
                double count = 0.0;
                for (Index dj = 0; dj < 2; ++dj) {
                    for (Index di = 0; di < 2; ++di) {
                        const Index i = 2 * I + di;
                        const Index j = 2 * J + dj;
                        if (i < rows && j < cols && unknown[j * rows + i] == 0) {
                            sum = sum + u[j * rows + i];
                            count = count + 1.0;
                        }
                    }
                }
                coarse[J * R + I] = count > 0.0 ? sum / count : std::numeric_limits<double>::quiet_NaN();
                coarseUnknown[J * R + I] = count > 0.0 ? 0 : 1;
                anyUnknown = anyUnknown || count == 0.0;
            }
        }
        if (anyUnknown) {
            fillHarmonic(coarse, coarseUnknown, R, C, scratch + coarseCount, scratchCount - coarseCount);
        }
        for (Index j = 0; j < cols; ++j) {
            for (Index i = 0; i < rows; ++i) {
                if (unknown[j * rows + i] != 0) {
                    u[j * rows + i] = coarse[(j / 2) * R + i / 2];
                }
            }
        }
    }
    // On while a sweep reaches elements still NaN: a level below which the
    // pyramid did not go.
    bool reaching = true;
    for (int s = 0; s < kSweeps || reaching; ++s) {
        reaching = sweep(u, unknown, rows, cols);
    }
}

// Conjugate-gradient steps of the thin-plate refinement at most, and the
// mean square of the residual below which it stops.
constexpr int kMostThinPlateSteps = 2000;
constexpr double kThinPlateSettled = 1e-26;

// The memory of the thin-plate refinement: the unknowns' places, the
// residual and the operator's image of the direction (per unknown), the
// direction and a Laplacian (per pixel).
struct ThinPlateMemory {
    Index* at;
    double* residual;
    double* applied;
    double* direction;
    double* laplacian;
};

// The harmonic filling refined to the thin plate's: the unknowns minimise
// the sum over every pixel of the squared Laplacian, each pixel's
// neighbours within the image less it as many times (the mirror border of
// the harmonic filling), the known pixels fixed. The border's slopes are
// continued into the hole as well as its values (the biharmonic equation
// inside, as scikit-image's biharmonic inpainting solves it). The normal
// equations L^2 u = 0 at the unknowns are symmetric and positive definite:
// conjugate gradients from the harmonic values, every sum over the
// unknowns in column-major order. Elements no known one connects to (NaN)
// are left out. The result is held within the known elements' values.
void refineThinPlate(double* u, const std::uint8_t* unknown, Index rows, Index cols, const ThinPlateMemory& m)
{
    Index n = 0;
    for (Index p = 0; p < rows * cols; ++p) {
        if (unknown[p] != 0 && !std::isnan(u[p])) {
            m.at[n++] = p;
        }
    }
    // The neighbours of p within the image, up, down, left, right; -1 for none.
    const auto around = [&](Index p, Index* q) {
        const Index i = p % rows;
        const Index j = p / rows;
        q[0] = i > 0 ? p - 1 : -1;
        q[1] = i + 1 < rows ? p + 1 : -1;
        q[2] = j > 0 ? p - rows : -1;
        q[3] = j + 1 < cols ? p + rows : -1;
    };
    const auto laplacian = [&](const double* v, Index p) {
        Index q[4];
        around(p, q);
        double sum = 0.0;
        double degree = 0.0;
        for (const Index r : q) {
            if (r >= 0) {
                sum = sum + v[r];
                degree = degree + 1.0;
            }
        }
        return sum - degree * v[p];
    };
    // L^2 v at each unknown, from v's Laplacian at it and around it.
    const auto apply = [&](const double* v, double* out) {
        for (Index k = 0; k < n; ++k) {
            Index q[4];
            around(m.at[k], q);
            m.laplacian[m.at[k]] = laplacian(v, m.at[k]);
            for (const Index r : q) {
                if (r >= 0) {
                    m.laplacian[r] = laplacian(v, r);
                }
            }
        }
        for (Index k = 0; k < n; ++k) {
            Index q[4];
            around(m.at[k], q);
            double sum = 0.0;
            double degree = 0.0;
            for (const Index r : q) {
                if (r >= 0) {
                    sum = sum + m.laplacian[r];
                    degree = degree + 1.0;
                }
            }
            out[k] = sum - degree * m.laplacian[m.at[k]];
        }
    };
    std::fill(m.direction, m.direction + rows * cols, 0.0);
    apply(u, m.residual);
    double squares = 0.0;
    for (Index k = 0; k < n; ++k) {
        m.residual[k] = -m.residual[k];
        m.direction[m.at[k]] = m.residual[k];
        squares = squares + m.residual[k] * m.residual[k];
    }
    for (int step = 0; step < kMostThinPlateSteps && squares > kThinPlateSettled * static_cast<double>(n); ++step) {
        apply(m.direction, m.applied);
        double curvature = 0.0;
        for (Index k = 0; k < n; ++k) {
            curvature = curvature + m.direction[m.at[k]] * m.applied[k];
        }
        if (!(curvature > 0.0)) {
            break;
        }
        const double alpha = squares / curvature;
        double next = 0.0;
        for (Index k = 0; k < n; ++k) {
            u[m.at[k]] = u[m.at[k]] + alpha * m.direction[m.at[k]];
            m.residual[k] = m.residual[k] - alpha * m.applied[k];
            next = next + m.residual[k] * m.residual[k];
        }
        const double beta = next / squares;
        for (Index k = 0; k < n; ++k) {
            m.direction[m.at[k]] = m.residual[k] + beta * m.direction[m.at[k]];
        }
        squares = next;
    }
    // A plate overshoots where the border bends: it is held within the
    // values the rest of the plane takes, as the ratios are.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (Index p = 0; p < rows * cols; ++p) {
        if (unknown[p] == 0 && !std::isnan(u[p])) {
            low = std::min(low, u[p]);
            high = std::max(high, u[p]);
        }
    }
    for (Index k = 0; k < n; ++k) {
        u[m.at[k]] = std::min(std::max(u[m.at[k]], low), high);
    }
}

// The ratio of each filtered channel (`channels` planes, the confidence
// after them), but on the runs of missing pixels (a bit of `missing`) with
// one below kDeepConfidence: those filled by the thin plate from the rest;
// NaN where no present pixel connects. `deep` (a byte a pixel), `scratch`
// (a plane) and the plate's memory are scratch.
void divideAndFill(double* filtered, int channels, const std::uint8_t* marks, std::uint8_t missing, Index rows,
                   Index cols, std::uint8_t* deep, double* scratch, const ThinPlateMemory& thinPlate, WorkerTeam& team,
                   int workers)
{
    const Index pixels = rows * cols;
    const double* reached = filtered + channels * pixels;
    // A run of missing pixels with one beyond the reach is filled whole
    // from the present pixels around it: the thin plate continues their
    // slopes, which the ratios' at its rim would bend. `queue` holds the
    // run's pixels as the search finds them.
    Index* queue = thinPlate.at;
    Index found = 0;
    for (Index p = 0; p < pixels; ++p) {
        deep[p] = (marks[p] & missing) != 0 && !(reached[p] >= kDeepConfidence) ? 1 : 0;
        if (deep[p] != 0) {
            queue[found++] = p;
        }
    }
    const bool anyDeep = found > 0;
    for (Index next = 0; next < found; ++next) {
        const Index p = queue[next];
        const Index i = p % rows;
        const Index j = p / rows;
        const Index around[4] = {i > 0 ? p - 1 : -1, i + 1 < rows ? p + 1 : -1, j > 0 ? p - rows : -1,
                                 j + 1 < cols ? p + rows : -1};
        for (const Index q : around) {
            if (q >= 0 && deep[q] == 0 && (marks[q] & missing) != 0) {
                deep[q] = 1;
                queue[found++] = q;
            }
        }
    }
    team.forEachBlock(workers, pixels, kBlock, [&](int, Index begin, Index end) {
        for (int c = 0; c < channels; ++c) {
            double* plane = filtered + c * pixels;
            for (Index p = begin; p < end; ++p) {
                plane[p] = deep[p] != 0 || !(reached[p] > 0.0) ? std::numeric_limits<double>::quiet_NaN()
                                                                : plane[p] / reached[p];
            }
        }
    });
    for (int c = 0; c < channels && anyDeep; ++c) {
        fillHarmonic(filtered + c * pixels, deep, rows, cols, scratch, pixels);
        refineThinPlate(filtered + c * pixels, deep, rows, cols, thinPlate);
    }
}

// The side of an edge each missing pixel (a bit of `missing`) of a guide
// lies on, from the 3 x 3 around it within the image: its value in
// `values` (`channels` planes, the present pixels' own and the missing
// ones' estimates) is an average across any edge there, so of the eight
// around it the medoid is found (the least sum of absolute differences
// over the channels to the other seven and the pixel, the first in
// column-major order where several are), and the pixel takes their mean
// weighted by exp(-sqrt(2) |difference to the medoid| / sigma_r), the
// range scale's weight of a link of that difference: the side most of
// them lie on, and on no edge nearly their mean. Written in `sides` at the
// missing pixels.
void takeSides(const double* values, int channels, const std::uint8_t* marks, std::uint8_t missing, Index rows,
               Index cols, double rangeSigma, double* sides)
{
    const Index pixels = rows * cols;
    const auto distance = [&](Index a, Index b) {
        double sum = 0.0;
        for (int k = 0; k < channels; ++k) {
            sum = sum + std::fabs(values[k * pixels + a] - values[k * pixels + b]);
        }
        return sum;
    };
    for (Index j = 0; j < cols; ++j) {
        for (Index i = 0; i < rows; ++i) {
            const Index p = j * rows + i;
            if ((marks[p] & missing) == 0) {
                continue;
            }
            Index around[8];
            int count = 0;
            for (Index dj = -1; dj <= 1; ++dj) {
                for (Index di = -1; di <= 1; ++di) {
                    if ((di != 0 || dj != 0) && i + di >= 0 && i + di < rows && j + dj >= 0 && j + dj < cols) {
                        around[count++] = p + dj * rows + di;
                    }
                }
            }
            Index medoid = p;
            double least = std::numeric_limits<double>::infinity();
            for (int a = 0; a < count; ++a) {
                double sum = distance(around[a], p);
                for (int b = 0; b < count; ++b) {
                    sum = sum + distance(around[a], around[b]);
                }
                if (sum < least) {
                    least = sum;
                    medoid = around[a];
                }
            }
            // The pixels around weighted as the range scale weighs a link
            // of their difference to the medoid.
            double weights[8];
            for (int b = 0; b < count; ++b) {
                weights[b] = edgesmooth::exp(-(kSqrt2 * distance(around[b], medoid)) / rangeSigma);
            }
            for (int k = 0; k < channels; ++k) {
                double sum = 0.0;
                double n = 0.0;
                for (int b = 0; b < count; ++b) {
                    sum = sum + weights[b] * values[k * pixels + around[b]];
                    n = n + weights[b];
                }
                sides[k * pixels + p] = sum / n;
            }
        }
    }
}

// The group's channels of `source` (unit doubles) weighted by the
// confidence of the pixels without a bit of `missing`, and the confidence.
void weigh(const PixelImage& source, int firstChannel, int channels, const std::uint8_t* marks, std::uint8_t missing,
           double* weighted, WorkerTeam& team, int workers)
{
    const Index pixels = planeSize(source.rows, source.cols);
    double* confidence = weighted + channels * pixels;
    team.forEachBlock(workers, pixels, kBlock, [&](int, Index begin, Index end) {
        for (Index p = begin; p < end; ++p) {
            confidence[p] = (marks[p] & missing) != 0 ? 0.0 : 1.0;
        }
        for (int c = 0; c < channels; ++c) {
            double* plane = weighted + c * pixels;
            readUnit(source.data, source.cls, planeOffset(source, firstChannel + c) + begin, end - begin,
                     plane + begin);
            for (Index p = begin; p < end; ++p) {
                plane[p] = confidence[p] == 0.0 ? 0.0 : plane[p];
            }
        }
    });
}

// Planes of a group's filling before its passes': the weighted planes and
// the filtered, `width` each, the guide completed, the harmonic filling's
// scratch (the thin plate's Laplacian after), the thin plate's four, and
// the marks of the deep pixels.
Index ownPlanes(int width, int guideChannels)
{
    return 2 * width + guideChannels + 6;
}

}  // namespace

bool mayMissPixels(const ImageJob& job)
{
    return job.fillMissing &&
           (job.mask.data != nullptr || isFloating(job.image.cls) || (!job.ownGuide && isFloating(job.reference.cls)));
}

MissingCount markMissing(const ImageJob& frame, std::uint8_t* marks, WorkerTeam& team, int workers)
{
    const int members = std::min(workers, pixelWorkers(frame));
    const Index pixels = planeSize(frame.image.rows, frame.image.cols);
    Index imageCounts[kMostWorkers] = {};
    Index guideCounts[kMostWorkers] = {};
    team.forEachBlock(members, pixels, kBlock, [&](int w, Index begin, Index end) {
        std::fill(marks + begin, marks + end, std::uint8_t{0});
        markMasked(frame, begin, end, kImageMissing, marks + begin);
        markImage(frame.image, begin, end, kImageMissing, marks);
        if (frame.ownGuide) {
            for (Index p = begin; p < end; ++p) {
                marks[p] = static_cast<std::uint8_t>(marks[p] | ((marks[p] & kImageMissing) != 0 ? kGuideMissing : 0));
            }
        } else {
            markImage(frame.reference, begin, end, kGuideMissing, marks);
        }
        // Counted in registers and stored once: the members' counts share
        // cache lines, and a byte's load may alias a count in memory, so
        // counting in place stored every pixel's count to a line the other
        // members were storing to.
        Index image = 0;
        Index guide = 0;
        for (Index p = begin; p < end; ++p) {
            image += (marks[p] & kImageMissing) != 0 ? 1 : 0;
            guide += (marks[p] & kGuideMissing) != 0 ? 1 : 0;
        }
        imageCounts[w] += image;
        guideCounts[w] += guide;
    });
    MissingCount count{0, 0};
    for (int w = 0; w < kMostWorkers; ++w) {
        count.image += imageCounts[w];
        count.guide += guideCounts[w];
    }
    return count;
}

FillingPlan planFilling(const ImageJob& job, Isa isa)
{
    // Every group is alike: all the channels, or one under one guide channel.
    const ChannelGroup group = groupOf(job, 0);
    const PixelImage guide = guideSourceOf(job, group);
    const int width = std::max(group.channels, guide.channels) + 1;
    const JobPlan passes = planJob(weightedJob(job, guide, width - 1, nullptr, nullptr, nullptr), isa);
    return FillingPlan{ownPlanes(width, guide.channels) + passes.planeCount, passes.memberStride,
                       std::max(passes.memberCount, pixelWorkers(job))};
}

Index smoothFilling(const ImageJob& frame, std::uint8_t* marks, const double* rangeSigma, const JobMemory& memory,
                    WorkerTeam& team, Isa isa, double* seconds)
{
    const int workers = std::min(memory.memberCount, pixelWorkers(frame));
    const Index pixels = planeSize(frame.image.rows, frame.image.cols);
    const std::int32_t M = frame.image.rows;
    const std::int32_t N = frame.image.cols;
    const bool floating = isFloating(frame.image.cls);
    const bool splitGuide = splitsChannels(frame) && !frame.ownGuide;
    Index imageMissing = 0;
    for (Index p = 0; p < pixels; ++p) {
        imageMissing += (marks[p] & kImageMissing) != 0 ? 1 : 0;
    }
    for (int g = 0; g < groupCount(frame); ++g) {
        const ChannelGroup group = groupOf(frame, g);
        const int C = group.channels;
        const PixelImage guideSource = guideSourceOf(frame, group);
        const int K = guideSource.channels;
        const int width = std::max(C, K) + 1;
        double* weighted = memory.plane(0);
        double* filtered = memory.plane(width);
        double* completed = memory.plane(2 * width);
        double* scratch = memory.plane(2 * width + K);
        const ThinPlateMemory thinPlate{reinterpret_cast<Index*>(memory.plane(2 * width + K + 1)),
                                        memory.plane(2 * width + K + 2), memory.plane(2 * width + K + 3),
                                        memory.plane(2 * width + K + 4), scratch};
        std::uint8_t* deep = reinterpret_cast<std::uint8_t*>(memory.plane(2 * width + K + 5));
        const JobMemory passes{memory.plane(ownPlanes(width, K)), pixels, memory.members, memory.memberStride,
                               memory.memberCount};
        // A channel of its own guides the group: its missing samples alone are the group's.
        if (splitGuide) {
            for (Index p = 0; p < pixels; ++p) {
                marks[p] = static_cast<std::uint8_t>(marks[p] & ~kGuideMissing);
            }
            markImage(guideSource, 0, pixels, kGuideMissing, marks);
        }
        Index guideMissing = 0;
        for (Index p = 0; p < pixels; ++p) {
            guideMissing += (marks[p] & kGuideMissing) != 0 ? 1 : 0;
        }
        // The guide completed at its missing pixels, unless it has no
        // present pixel: then the links at them carry no edge.
        PixelImage guide = guideSource;
        const std::uint8_t* guideMarks = guideMissing > 0 ? marks : nullptr;
        if (guideMissing > 0 && guideMissing < pixels) {
            weigh(guideSource, 0, K, marks, kGuideMissing, weighted, team, workers);
            const ImageJob estimate = weightedJob(frame, guideSource, K, weighted, filtered, marks);
            smoothWithScales(estimate, rangeSigma + g, passes, team, planJob(estimate, isa), isa, seconds);
            divideAndFill(filtered, K, marks, kGuideMissing, M, N, deep, scratch, thinPlate, team, workers);
            for (int k = 0; k < K; ++k) {
                double* plane = completed + k * pixels;
                readUnit(guideSource.data, guideSource.cls, planeOffset(guideSource, k), pixels, plane);
                for (Index p = 0; p < pixels; ++p) {
                    plane[p] = (marks[p] & kGuideMissing) != 0 ? filtered[k * pixels + p] : plane[p];
                }
            }
            takeSides(completed, K, marks, kGuideMissing, M, N, rangeSigma[g], weighted);
            for (int k = 0; k < K; ++k) {
                double* plane = completed + k * pixels;
                for (Index p = 0; p < pixels; ++p) {
                    plane[p] = (marks[p] & kGuideMissing) != 0 ? weighted[k * pixels + p] : plane[p];
                }
            }
            guide = PixelImage{completed, PixelClass::double_, M, N, K};
            guideMarks = nullptr;
        }
        if (imageMissing == 0 && !frame.keepKnown) {
            // Only the guide misses pixels: the group smoothed under the completed guide.
            ImageJob guided = frame;
            guided.reference = guide;
            guided.ownGuide = false;
            guided.guideMarks = guideMarks;
            if (splitsChannels(frame)) {
                // The group alone, as an image of its own channel.
                guided.image.data = sourcePlane(frame, group.firstChannel);
                guided.image.channels = 1;
                guided.output = outputPlane(frame, group.firstChannel);
                guided.colourGuide = ColourGuide::joint;
            }
            smoothWithScales(guided, rangeSigma + g, passes, team, planJob(guided, isa), isa, seconds);
            continue;
        }
        if (imageMissing > 0) {
            weigh(frame.image, group.firstChannel, C, marks, kImageMissing, weighted, team, workers);
            const ImageJob job = weightedJob(frame, guide, C, weighted, filtered, guideMarks);
            smoothWithScales(job, rangeSigma + g, passes, team, planJob(job, isa), isa, seconds);
            divideAndFill(filtered, C, marks, kImageMissing, M, N, deep, scratch, thinPlate, team, workers);
        }
        // Written in the image's class.
        team.forEachBlock(workers, pixels, kBlock, [&](int, Index begin, Index end) {
            for (int c = 0; c < C; ++c) {
                double* plane = filtered + c * pixels;
                const Index at = planeOffset(frame.image, group.firstChannel + c);
                for (Index p = begin; p < end && imageMissing > 0; ++p) {
                    if (std::isnan(plane[p]) && (marks[p] & kImageMissing) != 0) {
                        marks[p] = static_cast<std::uint8_t>(marks[p] | kUnfilled);
                    }
                }
                if (imageMissing > 0) {
                    writeUnit(plane + begin, end - begin, frame.output, frame.image.cls, at + begin);
                }
                // The known pixels of 'inpaint' and an unfilled integer pixel
                // keep their own values, which a 64-bit class's unit double
                // does not hold.
                for (Index p = begin; p < end; ++p) {
                    const bool known = (marks[p] & kImageMissing) == 0;
                    if ((frame.keepKnown && known) || (!floating && (marks[p] & kUnfilled) != 0)) {
                        copyElements(frame.image.data, frame.output, frame.image.cls, at + p, 1);
                    }
                }
            }
        });
    }
    Index unfilled = 0;
    for (Index p = 0; p < pixels; ++p) {
        unfilled += (marks[p] & kUnfilled) != 0 ? 1 : 0;
    }
    return unfilled;
}

}  // namespace edgesmooth

#include "common/fp_strict.h"

#include "frontend/missing_pixels.h"

#include "common/parallel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace edgesmooth {
namespace {

constexpr Index kBlock = Index{1} << 16;  // pixels a member marks or divides at a time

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

// The job that filters a group's weighted channels and confidence
// (`weighted`, channels + 1 planes) into `filtered`, under the group's guide.
ImageJob weightedJob(const ImageJob& frame, const ChannelGroup& group, double* weighted, double* filtered,
                     const std::uint8_t* marks)
{
    ImageJob j = frame;
    j.image = PixelImage{weighted, PixelClass::double_, frame.image.rows, frame.image.cols, group.channels + 1};
    j.ownGuide = false;
    j.output = filtered;
    j.guideMarks = marks;
    if (splitsChannels(frame)) {
        // Channel c of the reference alone guides channel c.
        j.reference = frame.reference;
        j.reference.data = static_cast<const char*>(frame.reference.data) +
                           planeOffset(frame.reference, group.firstChannel) *
                               static_cast<Index>(elementBytes(frame.reference.cls));
        j.reference.channels = 1;
        j.colourGuide = ColourGuide::joint;
    }
    return j;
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
        for (Index p = begin; p < end; ++p) {
            imageCounts[w] += (marks[p] & kImageMissing) != 0 ? 1 : 0;
            guideCounts[w] += (marks[p] & kGuideMissing) != 0 ? 1 : 0;
        }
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
    const JobPlan passes = planJob(weightedJob(job, group, nullptr, nullptr, nullptr), isa);
    return FillingPlan{2 * (group.channels + 1) + passes.planeCount, passes.memberStride,
                       std::max(passes.memberCount, pixelWorkers(job))};
}

Index smoothFilling(const ImageJob& frame, std::uint8_t* marks, const double* rangeSigma, const JobMemory& memory,
                    WorkerTeam& team, Isa isa, double* seconds)
{
    const int workers = std::min(memory.memberCount, pixelWorkers(frame));
    const Index pixels = planeSize(frame.image.rows, frame.image.cols);
    const bool floating = isFloating(frame.image.cls);
    for (int g = 0; g < groupCount(frame); ++g) {
        const ChannelGroup group = groupOf(frame, g);
        const int C = group.channels;
        double* weighted = memory.plane(0);
        double* filtered = memory.plane(C + 1);
        double* confidence = weighted + C * pixels;
        team.forEachBlock(workers, pixels, kBlock, [&](int, Index begin, Index end) {
            for (Index p = begin; p < end; ++p) {
                confidence[p] = (marks[p] & kImageMissing) != 0 ? 0.0 : 1.0;
            }
            for (int c = 0; c < C; ++c) {
                double* plane = weighted + c * pixels;
                readUnit(frame.image.data, frame.image.cls, planeOffset(frame.image, group.firstChannel + c) + begin,
                         end - begin, plane + begin);
                for (Index p = begin; p < end; ++p) {
                    plane[p] = confidence[p] == 0.0 ? 0.0 : plane[p];
                }
            }
        });
        const ImageJob job = weightedJob(frame, group, weighted, filtered, marks);
        const JobPlan plan = planJob(job, isa);
        const JobMemory passes{memory.plane(2 * (C + 1)), pixels, memory.members, memory.memberStride,
                               memory.memberCount};
        smoothWithScales(job, rangeSigma + g, passes, team, plan, isa, seconds);
        // The ratio, written over the filtered channels and then in the image's class.
        const double* reached = filtered + C * pixels;
        team.forEachBlock(workers, pixels, kBlock, [&](int, Index begin, Index end) {
            for (int c = 0; c < C; ++c) {
                double* plane = filtered + c * pixels;
                const Index at = planeOffset(frame.image, group.firstChannel + c);
                for (Index p = begin; p < end; ++p) {
                    if (reached[p] > 0.0) {
                        plane[p] = plane[p] / reached[p];
                    } else {
                        plane[p] = floating ? std::numeric_limits<double>::quiet_NaN()
                                            : unitValue(frame.image.data, frame.image.cls, at + p);
                        marks[p] = static_cast<std::uint8_t>(marks[p] | kUnfilled);
                    }
                }
                writeUnit(plane + begin, end - begin, frame.output, frame.image.cls, at + begin);
                // An unfilled integer pixel keeps its own value, which a
                // 64-bit class's unit double does not hold.
                for (Index p = begin; p < end; ++p) {
                    if (!floating && (marks[p] & kUnfilled) != 0) {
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

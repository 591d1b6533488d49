/*
 * Cuts an image job into smaller pieces: the frames of a stack, the groups of channels under one
 * guide, and the guide channels of a group. splitsChannels decides the grouping, and groupCount,
 * groupOf and guideChannelOf all ask it, so their indices agree. The job itself is never changed;
 * results go to the marks or the output it points to. keepUnchangedChannels has to run after the
 * smoothing, since it overwrites planes of the output.
 */
#include "common/fp_strict.h"

#include "frontend/image_job.h"

#include <algorithm>

namespace edgesmooth {

ImageJob frameJob(const ImageJob& job, std::int32_t f)
{
    ImageJob frame = job;
    frame.image = frameOf(job.image, f);
    // A reference of one frame serves every f, so its frame 0 is taken each time.
    frame.reference = job.ownGuide ? frame.image : frameOf(job.reference, job.reference.frames == 1 ? 0 : f);
    if (job.output != nullptr) {
        // Frame f starts at plane f * channels: with 3 channels, frame 2 starts at plane 6. The
        // offset counts elements, hence the scaling to bytes.
        frame.output = static_cast<char*>(job.output) +
                       planeOffset(job.image, f * job.image.channels) * static_cast<Index>(elementBytes(job.image.cls));
    }
    return frame;
}

bool splitsChannels(const ImageJob& job)
{
    return job.colourGuide == ColourGuide::each && job.reference.channels > 1;
}

int groupCount(const ImageJob& job)
{
    return splitsChannels(job) ? job.image.channels : 1;
}

ChannelGroup groupOf(const ImageJob& job, int g)
{
    if (splitsChannels(job)) {
        return ChannelGroup{g, 1, g, 1};
    }
    const int guides = job.colourGuide == ColourGuide::luminance ? 1 : job.reference.channels;
    return ChannelGroup{0, job.image.channels, 0, guides};
}

GuideChannel guideChannelOf(const ImageJob& job, const ChannelGroup& group, int q)
{
    const PixelImage& ref = job.reference;
    if (job.colourGuide == ColourGuide::luminance) {
        const GuideChannel::Kind kind = ref.channels == 1 ? GuideChannel::Kind::plane
                                        : ref.channels == 3 ? GuideChannel::Kind::luminance
                                                            : GuideChannel::Kind::mean;
        return GuideChannel{ref, kind, 0};
    }
    // In a split job the group has a single guide, so q is not used.
    return GuideChannel{ref, GuideChannel::Kind::plane, splitsChannels(job) ? group.firstChannel : q};
}

void markMasked(const ImageJob& job, Index begin, Index end, std::uint8_t bit, std::uint8_t* marks)
{
    for (std::int32_t c = 0; job.mask.data != nullptr && c < job.mask.channels; ++c) {
        markNonzero(job.mask.data, job.mask.cls, planeOffset(job.mask, c) + begin, end - begin, bit, marks);
    }
}

Index maskedPixels(const ImageJob& job)
{
    constexpr Index kRun = 4096;  // marks on the stack: the entry counts before it may allocate
    std::uint8_t marks[kRun];
    const Index pixels = planeSize(job.mask.rows, job.mask.cols);
    Index count = 0;
    for (Index begin = 0; begin < pixels; begin += kRun) {
        const Index n = std::min(kRun, pixels - begin);
        std::fill(marks, marks + n, std::uint8_t{0});
        // With bit 1 each mark is 0 or 1, so a pixel named by several mask channels counts once in
        // the sum below.
        markMasked(job, begin, begin + n, 1, marks);
        for (Index i = 0; i < n; ++i) {
            count += marks[i];
        }
    }
    return count;
}

void keepUnchangedChannels(const ImageJob& job, double sigma_s)
{
    if (job.image.cls != PixelClass::int64 && job.image.cls != PixelClass::uint64) {
        return;
    }
    const Index pixels = planeSize(job.image.rows, job.image.cols);
    // k runs over the channels of all frames, and each plane is judged on its own.
    for (std::int32_t k = 0; k < job.image.channels * job.image.frames; ++k) {
        // Equal integers are equal bit patterns.
        const std::uint64_t* values = static_cast<const std::uint64_t*>(job.image.data) + planeOffset(job.image, k);
        // A sigma_s of 0 skips the scan and copies every plane.
        if (sigma_s == 0.0 ||
            std::all_of(values, values + pixels, [&](std::uint64_t v) { return v == values[0]; })) {
            copyElements(job.image.data, job.output, job.image.cls, planeOffset(job.image, k), pixels);
        }
    }
}

const void* sourcePlane(const ImageJob& job, std::int32_t channel)
{
    return static_cast<const char*>(job.image.data) +
           planeOffset(job.image, channel) * static_cast<Index>(elementBytes(job.image.cls));
}

void* outputPlane(const ImageJob& job, std::int32_t channel)
{
    return static_cast<char*>(job.output) +
           planeOffset(job.image, channel) * static_cast<Index>(elementBytes(job.image.cls));
}

}  // namespace edgesmooth

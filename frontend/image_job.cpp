#include "common/fp_strict.h"

#include "frontend/image_job.h"

namespace edgesmooth {

ImageJob frameJob(const ImageJob& job, std::int32_t f)
{
    ImageJob frame = job;
    frame.image = frameOf(job.image, f);
    frame.reference = job.ownGuide ? frame.image : frameOf(job.reference, job.reference.frames == 1 ? 0 : f);
    if (job.output != nullptr) {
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
    return GuideChannel{ref, GuideChannel::Kind::plane, splitsChannels(job) ? group.firstChannel : q};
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

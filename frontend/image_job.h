// One call's work for the front end: an image of any class and its
// channels, guided by a reference of any class, with the settings to smooth
// it by; its frames, and its groups of channels that share a guide.
#pragma once

#include "common/filter_order.h"
#include "common/guide_maps.h"
#include "common/image_geometry.h"
#include "common/pixel_class.h"

#include <cstdint>

namespace edgesmooth {

struct NoiseModel;

// How a reference of several channels guides the image's channels: the
// sum of its channels' differences (joint), its luminance, or channel c
// guiding channel c alone (each; a reference of one channel guides all).
enum class ColourGuide { joint, luminance, each };

struct ImageJob {
    PixelImage image;       // M x N x C (x F frames): what is smoothed
    PixelImage reference;   // M x N x K (x 1 or F): the guide's source (the image itself when it guides itself)
    bool ownGuide;          // the reference is the image
    void* output;           // the image's size and class
    ColourGuide colourGuide;
    Order order;
    const double* taps;     // a_1 .. a_lags of an order with weighted taps
    const double* sigma_s;  // null for 'auto'
    const double* sigma_r;  // one per group, or null for 'auto'
    double strength = 1.0;  // multiplies a range scale 'auto' chooses
    // The noise of each channel of the image as given, in place of its
    // estimate (frontend/noise_model.h), or null: estimated where a scale
    // is 'auto'.
    const NoiseModel* noise = nullptr;
    double threshold;
    double guide_sigma;
    std::int32_t iterations;
    int threads;
    // Missing pixels (frontend/missing_pixels.h): filled (with the rest
    // smoothed, or kept as they came), or left to spread;
    // the caller's M x N x 1 or M x N x C mask of further missing pixels of
    // every frame, of any class (a pixel nonzero or NaN in any of its
    // channels is missing), or none (null data).
    bool fillMissing = false;
    bool keepKnown = false;  // 'inpaint': only the missing pixels are written
    PixelImage mask{nullptr, PixelClass::logical, 0, 0, 0};
    // The marks (frontend/missing_marks.h) of a frame's pixels (M x N)
    // whose guide bit clears the links at them, or null; for the choice of
    // the scales, the marks of each frame it samples, plane after plane, or
    // null.
    const std::uint8_t* guideMarks = nullptr;
    const std::uint8_t* sampleMarks = nullptr;
};

// Frame f of a stack as a job of its own: its image, its reference (the
// one reference of a stack with one) and its output.
ImageJob frameJob(const ImageJob& job, std::int32_t f);

// Whether each of the image's channels has a guide of its own: 'each'
// with a reference of several channels.
bool splitsChannels(const ImageJob& job);

// The job's groups: each a run of the image's channels smoothed under one
// guide. A job that splits its channels has one group per channel; every
// other one group.
int groupCount(const ImageJob& job);

// A group: a run of the image's channels under one guide, and its guide
// channels among all groups'.
struct ChannelGroup {
    std::int32_t firstChannel;  // the image's channels [firstChannel, firstChannel + channels)
    std::int32_t channels;
    int firstGuide;
    int guides;
};
ChannelGroup groupOf(const ImageJob& job, int g);

// Guide channel q of a group: the reference's channel, its luminance or
// its channels' mean.
GuideChannel guideChannelOf(const ImageJob& job, const ChannelGroup& group, int q);

// marks[p - begin] |= bit on every pixel p of [begin, end) the job's mask names.
void markMasked(const ImageJob& job, Index begin, Index end, std::uint8_t bit, std::uint8_t* marks);

// The pixels the job's mask names.
Index maskedPixels(const ImageJob& job);

// A 64-bit class's values are smoothed in doubles, which hold them to
// 2^-53 of the range only. Where the filter leaves a channel of a frame as
// it was (sigma_s 0, or every value of the channel the same: a weighted
// average of equal values, which the doubles' rounding moves by an ulp),
// the output's channel is written from the image instead. Other classes
// come back exactly through the unit doubles already.
void keepUnchangedChannels(const ImageJob& job, double sigma_s);

// The image's planes as the caller's arrays hold them.
const void* sourcePlane(const ImageJob& job, std::int32_t channel);
void* outputPlane(const ImageJob& job, std::int32_t channel);

}  // namespace edgesmooth

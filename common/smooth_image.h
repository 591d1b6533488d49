// One whole call of the front end: an image of any class and its channels,
// guided by a reference of any class, smoothed and written back in the
// image's class. The stages run on one team of workers started for the
// call: the measures of the guide (its range and, for 'auto', its noise),
// the guide maps made, smoothed and laid out as the passes' distances, and
// the passes, which read the image and write the result.
#pragma once

#include "common/filter_order.h"
#include "common/guide_maps.h"
#include "common/isa.h"
#include "common/pixel_class.h"

#include <cstdint>

namespace edgesmooth {

// How a reference of several channels guides the image's channels: the
// sum of its channels' differences (joint), its luminance, or channel c
// guiding channel c alone (each; a reference of one channel guides all).
enum class ColourGuide { joint, luminance, each };

struct ImageJob {
    PixelImage image;       // M x N x C: what is smoothed
    PixelImage reference;   // M x N x K: the guide's source (the image itself when it guides itself)
    void* output;           // M x N x C of the image's class
    ColourGuide colourGuide;
    Order order;
    const double* taps;     // a_1 .. a_lags of an order with weighted taps
    double sigma_s;
    const double* sigma_r;  // one per group, or null for 'auto'
    double threshold;
    double guide_sigma;
    std::int32_t iterations;
    int threads;
};

// The job's groups: each a run of the image's channels smoothed under one
// guide. 'each' with a reference of several channels makes one group per
// channel; every other case one group.
int groupCount(const ImageJob& job);

// The guide channels over all groups, in group order: the noise estimates
// of 'auto'.
int guideChannelCount(const ImageJob& job);

// What a job found, in arrays the caller provides.
enum class Stage { measure, maps, passes, whole };
constexpr int kStageCount = 4;

struct JobReport {
    double* rangeSigma;   // per group: as given, or chosen by 'auto'
    double* noise;        // per guide channel, for 'auto' (left as it is otherwise)
    double* span;         // per group: the summed ranges of its guide channels' finite values
    double imageLow;      // the finite range of a floating image's values; NaN for
    double imageHigh;     //   other classes and images without a finite value
    int refusedGroup;     // the first group whose settings leave no image (0-based), or -1
    int workers;          // the most members any stage ran on
    double seconds[kStageCount];
};

// Whether the settings of a group leave an image: the ratio sigma_s /
// rangeSigma, that ratio times the span, and the first iteration's scale
// 2^(iterations - 1) * (sqrt(3) * sigma_s) all finite.
bool settingsLeaveAnImage(double sigma_s, double rangeSigma, double span, std::int32_t iterations);

// The whole job, its guide maps smoothed by the module itself. Writes the
// report; writes the output unless a group is refused. Throws
// std::bad_alloc, before touching the output, when memory cannot be had.
void runImageJob(const ImageJob& job, JobReport& report, Isa isa);

// The same job in steps, for guide maps smoothed by the host between them:
// the measures (the report, refusal included; the output is not touched),
// then for each group every map made in a plane of the image's size, and
// each group's filter over its maps as the host smoothed them (H1, V1, ...;
// overwritten, as smoothRecursive uses its maps). Every step starts and
// joins its own workers.
void measureImageJob(const ImageJob& job, JobReport& report, Isa isa);
void makeGroupMap(const ImageJob& job, int group, int map, double* plane);
void smoothGroupWithMaps(const ImageJob& job, const JobReport& report, int group, double* const* maps, Isa isa);

}  // namespace edgesmooth

// One whole call of the front end: an image of any class and its channels,
// guided by a reference of any class, smoothed and written back in the
// image's class. The stages run on one team of workers started for the
// call: the measures (the guide's range, the image's noise), the choice of
// the scales left to 'auto', the guide maps made, smoothed and laid out as
// the passes' distances, and the passes, which read the image and write the
// result.
#pragma once

#include "common/filter_order.h"
#include "common/guide_maps.h"
#include "common/isa.h"
#include "common/pixel_class.h"
#include "common/recursive_filter.h"

#include <cstdint>

namespace edgesmooth {

class WorkerTeam;

// How a reference of several channels guides the image's channels: the
// sum of its channels' differences (joint), its luminance, or channel c
// guiding channel c alone (each; a reference of one channel guides all).
enum class ColourGuide { joint, luminance, each };

struct ImageJob {
    PixelImage image;       // M x N x C: what is smoothed
    PixelImage reference;   // M x N x K: the guide's source (the image itself when it guides itself)
    bool ownGuide;          // the reference is the image
    void* output;           // M x N x C of the image's class
    ColourGuide colourGuide;
    Order order;
    const double* taps;     // a_1 .. a_lags of an order with weighted taps
    const double* sigma_s;  // null for 'auto'
    const double* sigma_r;  // one per group, or null for 'auto'
    double strength = 1.0;  // multiplies a range scale 'auto' chooses
    double threshold;
    double guide_sigma;
    std::int32_t iterations;
    int threads;
};

// The job's groups: each a run of the image's channels smoothed under one
// guide. 'each' with a reference of several channels makes one group per
// channel; every other case one group.
int groupCount(const ImageJob& job);

// What a job found, in arrays the caller provides.
enum class Stage { measure, scales, maps, passes, whole };
constexpr int kStageCount = 5;

struct JobReport {
    double* rangeSigma;   // per group: as given, or chosen by 'auto'
    double sigma_s;       // as given, or chosen
    double* noise;        // per channel of the image, estimated when a scale is 'auto'
    double* span;         // per group: the summed ranges of its guide channels' finite values
    double imageLow;      // the finite range of a floating image's values; NaN for
    double imageHigh;     //   other classes and images without a finite value
    bool mildest;         // 'auto' found nothing better than the noisy image: its mildest candidate
    int evaluations;      // candidates the choice filtered its tiles for
    int refusedGroup;     // the first group whose settings leave no image (0-based), or -1
    int workers;          // the most members any stage ran on
    double seconds[kStageCount];
};

// Whether the settings of a group leave an image: the ratio sigma_s /
// rangeSigma, that ratio times the span, and the first iteration's scale
// 2^(iterations - 1) * (sqrt(3) * sigma_s) all finite.
bool settingsLeaveAnImage(double sigma_s, double rangeSigma, double span, std::int32_t iterations);

// The whole job, its guide maps smoothed by the module itself. Writes the
// report; writes the output unless a group is refused or `smooth` is false
// (the scales alone). Throws std::bad_alloc, before touching the output,
// when memory cannot be had.
void runImageJob(const ImageJob& job, JobReport& report, Isa isa, bool smooth = true);

// The same job in steps, for guide maps smoothed by the host between them:
// the measures and the choice of the scales (the report, refusal included;
// the output is not touched), then for each group every map made in a
// plane of the image's size, and each group's filter over its maps as the
// host smoothed them (H1, V1, ...; overwritten, as smoothRecursive uses its
// maps). Every step starts and joins its own workers.
void measureImageJob(const ImageJob& job, JobReport& report, Isa isa);
void makeGroupMap(const ImageJob& job, int group, int map, double* plane);
void smoothGroupWithMaps(const ImageJob& job, const JobReport& report, int group, double* const* maps, Isa isa);

// ---- Parts for code that runs many small jobs (the choice of the scales) ----

// The memory of a job's maps and passes: own planes and each member's
// scratch, laid out by the caller.
struct JobMemory {
    double* planes;
    Index planeSize;
    double* members;
    Index memberStride;
    int memberCount;
    double* plane(Index i) const { return planes + i * planeSize; }
    double* member(int w) const { return members + w * memberStride; }
};

struct JobPlan {
    FilterGeometry geometry;  // of the group with the most channels
    Index planeCount;         // own planes of the maps and passes
    Index memberStride;       // doubles of each member's scratch for them
    int memberCount;          // members they run on
    int tileWorkers;
};
JobPlan planJob(const ImageJob& job, Isa isa);

// The maps and passes of every group with the given range scales and the
// job's sigma_s; seconds[maps] and seconds[passes] grow by their time.
void smoothWithScales(const ImageJob& job, const double* rangeSigma, const JobMemory& memory, WorkerTeam& team,
                      const JobPlan& plan, Isa isa, double* seconds);

}  // namespace edgesmooth

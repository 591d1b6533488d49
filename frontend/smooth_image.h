// An image of any class and its channels, guided by a reference of any
// class, smoothed with given scales and written back in the image's class:
// the guide maps made, smoothed and laid out as the passes' distances tile
// by tile, then the passes, which read the image and write the result; all
// on the members of a team, in memory the caller lays out. The front end's
// whole call (frontend/whole_call.h) and the choice of the scales
// (frontend/scale_choice.h) run it.
#pragma once

#include "common/filter_order.h"
#include "common/guide_maps.h"
#include "frontend/guide_smoothing.h"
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
    double threshold;
    double guide_sigma;
    std::int32_t iterations;
    int threads;
    // Missing pixels (frontend/missing_pixels.h): filled, or left to spread;
    // the caller's M x N mask of further missing pixels of every frame
    // (nonzero where missing, or null).
    bool fillMissing = false;
    const std::uint8_t* mask = nullptr;
    // The marks of a frame's pixels (M x N) whose guide bit clears the
    // links at them, or null; for the choice of the scales, the marks of
    // each frame it samples, plane after plane, or null.
    const std::uint8_t* guideMarks = nullptr;
    const std::uint8_t* sampleMarks = nullptr;
};

// The bits of a pixel's mark: a sample of the image missing (not finite,
// or named by the mask), a sample of the guide missing, and no pixel of
// the image within the filter's reach.
constexpr std::uint8_t kImageMissing = 1;
constexpr std::uint8_t kGuideMissing = 2;
constexpr std::uint8_t kUnfilled = 4;

// Frame f of a stack as a job of its own: its image, its reference (the
// one reference of a stack with one) and its output.
ImageJob frameJob(const ImageJob& job, std::int32_t f);

// The job's groups: each a run of the image's channels smoothed under one
// guide. 'each' with a reference of several channels makes one group per
// channel; every other case one group.
int groupCount(const ImageJob& job);

// The time of each stage of a call.
enum class Stage { measure, scales, maps, passes, whole };
constexpr int kStageCount = 5;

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
    GuideKernel guideKernel;  // the smoothing of the guide maps
};
JobPlan planJob(const ImageJob& job, Isa isa);
// The plan with the guide kernel of the job's guide_sigma already formed:
// the scale search plans many windows of one guide, and forming the kernel
// (an exp per tap) would cost more than planning.
JobPlan planJob(const ImageJob& job, Isa isa, const GuideKernel& guideKernel);

// The maps and passes of every group with the given range scales and the
// job's sigma_s (its schedule's L of each iteration given, or null);
// seconds[maps] and seconds[passes] grow by their time.
void smoothWithScales(const ImageJob& job, const double* rangeSigma, const JobMemory& memory, WorkerTeam& team,
                      const JobPlan& plan, Isa isa, double* seconds, const double* logBases = nullptr);

// A group: a run of the image's channels under one guide, and its guide
// channels among all groups'.
struct Group {
    std::int32_t firstChannel;  // the image's channels [firstChannel, firstChannel + channels)
    std::int32_t channels;
    int firstGuide;
    int guides;
};
Group groupOf(const ImageJob& job, int g);

// Guide channel q of a group: the reference's channel, its luminance or
// its channels' mean.
GuideChannel guideChannelOf(const ImageJob& job, const Group& group, int q);

// The image's planes as the caller's arrays hold them.
const void* sourcePlane(const ImageJob& job, std::int32_t channel);
void* outputPlane(const ImageJob& job, std::int32_t channel);

// The tiles the stages go by: 128 x 128 pixels, a whole number of bands of
// every set, so that no band of a layout straddles two tiles, and even.
constexpr Index kTileSide = 128;
struct Tiles {
    Index down;
    Index across;
    Index count() const { return down * across; }
};
Tiles tilesOf(std::int32_t M, std::int32_t N);
Region tileRegion(const Tiles& tiles, Index t, std::int32_t M, std::int32_t N);

}  // namespace edgesmooth

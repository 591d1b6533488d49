// One whole call of the front end: the measures of the image and its
// guide (the image's finite range, each group's span, each channel's noise
// where a scale is 'auto' and the noise is not given), the choice of the
// scales left to 'auto', then the image smoothed (frontend/smooth_image.h)
// and written in its class, all on one team of workers started for the
// call, in memory obtained before the output is touched. Where a channel's
// noise grows with its intensity (a > 0) and the range scale is 'auto' or
// the noise given, the image is stabilised (frontend/stabilise.h) into
// double planes of the call's own, the scales chosen and the image smoothed
// there, and the result mapped back.
#pragma once

#include "common/isa.h"
#include "frontend/image_job.h"
#include "frontend/stage_times.h"

namespace edgesmooth {

// What a job found, in arrays the caller provides.
struct JobReport {
    double* rangeSigma;   // per group: as given, or chosen by 'auto'
    double sigma_s;       // as given, or chosen
    // Per channel of the image, each array null where not wanted: the model
    // of its noise, variance a mu + b (frontend/noise_model.h), as given or
    // estimated where a scale is 'auto', and the deviation the choice of
    // the scales was told: sqrt(b) where a = 0, in a stabilised image the
    // noise's unit there (frontend/stabilise.h), else (a > 0 under a given
    // range scale) the deviation at mid-range, sqrt(a/2 + b).
    double* noiseA;
    double* noiseB;
    double* noise;
    bool stabilised;      // smoothed in the stabilised domain: some a > 0, and the range scale 'auto' or the noise given
    double* span;         // per group: the summed ranges of its guide channels' finite values
    double imageLow;      // the finite range of a floating image's values; NaN for
    double imageHigh;     //   other classes and images without a finite value
    bool mildest;         // 'auto' found nothing better than the noisy image: its mildest candidate
    int evaluations;      // candidates the choice filtered its tiles for
    int refusedGroup;     // the first group whose settings leave no image (0-based), or -1
    bool unmeasurable;    // refused before any choice: 'auto' and image values from 2^500 on
    int workers;          // the most members any stage ran on
    Index unfilled;       // missing pixels no present pixel reaches
    double seconds[kStageCount];
};

// Whether the settings of a group leave an image: the ratio sigma_s /
// rangeSigma, that ratio times the span, and the first iteration's scale
// 2^(iterations - 1) * (sqrt(3) * sigma_s) all finite. The first of them
// that is not, for the caller's message.
enum class ScaleLimit { kept, ratio, ratioTimesSpan, firstScale };
ScaleLimit brokenScaleLimit(double sigma_s, double rangeSigma, double span, std::int32_t iterations);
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
// maps). Every step starts and joins its own workers. These steps never
// stabilise: the module holds no planes of its own across the host's calls.
void measureImageJob(const ImageJob& job, JobReport& report, Isa isa);
void makeGroupMap(const ImageJob& job, int group, int map, double* plane);
void smoothGroupWithMaps(const ImageJob& job, const JobReport& report, int group, double* const* maps, Isa isa);

}  // namespace edgesmooth

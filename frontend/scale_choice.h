// The choice of the scales left to 'auto': the spatial and the range scale
// that minimise an unbiased estimate of the mean squared error for Gaussian
// noise of the channels' estimated deviations sigma_c (Stein's unbiased
// risk estimate, SURE), on a fixed sample of small tiles of the image.
//
// For a candidate (s, r) with filter F, over the tiles' cores of n pixels:
//   risk = sum_c [ sum (y - F(y))^2 - n sigma_c^2 + 2 sigma_c^2 div_c ] / (n C),
//   div_c = sum b_c (F(y + eps b) - F(y))_c / eps_c,  eps_c = 0.01 sigma_c,
// the divergence estimated by one more filtering of the tiles with the
// signs b (+1 or -1, from a seeded generator, on the cores only) added at a
// small step: the Monte-Carlo form. Guided by itself, the perturbed image is
// its own guide; a separate reference stays as it is. The identity's risk
// is the mean of sigma_c^2: where no candidate does better, the mildest one
// is chosen, so the default never makes a picture worse.
//
// The tiles: 25 cores of about 16 x 16 pixels, one at a seeded place in
// each cell of a 5 x 5 grid of the image (along the longer side of a thin
// one), each filtered with a margin of min(ceil(s), 6) pixels around it
// within the image; an image of at most 6400 pixels is one tile, itself.
// In a stack, cell t lies in the sampled frame t mod their count (a small
// image is one tile in each).
// The search, in units of the guide's noise sigma_g = sqrt(mean sigma_c^2)
// (K + 1) / 2 (K the guide's channels; a separate reference's own range
// scales instead): at s = 6 octave steps in r from 3 sigma_g while the
// risk falls, then half-octaves; then s = 2 and 18 at the r that suit them;
// then half-octaves in r at a better s; at most 13 candidates. A scale the
// caller gives stays as given, and only the other is searched. The same
// tiles, signs and arithmetic on every thread count and platform: the same
// choice.
#pragma once

#include "frontend/smooth_image.h"

namespace edgesmooth {

// The frames of a stack the choice samples: at most four, evenly spread
// from the first to the last; their indices in `chosen`, their count returned.
constexpr int kMostSampledFrames = 4;
int sampleFrames(std::int32_t frames, std::int32_t* chosen);

struct ScaleSearch {
    const ImageJob* job;         // the call: its image, guide and settings
    const double* noise;         // sigma_c of each channel of the image
    const double* givenSpatial;  // null: chosen
    const double* givenRange;    // one per group, null: chosen
    // Per channel of the image, the values at which it was clipped (an
    // integer class's 0 and 1, in units), or null where it was not.
    const double* lowLimit = nullptr;
    const double* highLimit = nullptr;
};

struct ScaleChoice {
    double spatial;
    double range;   // the chosen range scale, 'Strength' applied (every group's)
    bool mildest;   // no candidate beat the noisy image
    int evaluations;
};

// Doubles the choice takes: shared, and per member; and the members worth it.
struct ScaleMemory {
    Index shared;
    Index perMember;
    int members;
};
ScaleMemory scaleChoiceMemory(const ImageJob& job, Isa isa);

// The limits of an integer class, 0 and 1 in units, for each of the
// image's channels (low and high hold its channel count): true where the
// class has them (not a floating class, nor logical, whose two values are
// its data, not a clipping).
bool integerClassLimits(const ImageJob& job, double* low, double* high);

ScaleChoice chooseScales(const ScaleSearch& search, double* shared, double* members, Index memberStride,
                         WorkerTeam& team, int workers, Isa isa);

// The estimated risk of one candidate on the job's tiles, on the calling
// thread (for tests): +Inf where the guard rejects it.
double estimatedRisk(const ScaleSearch& search, double s, double r, Isa isa);
double estimatedRisk(const ImageJob& job, const double* noise, double s, double r, Isa isa);

}  // namespace edgesmooth

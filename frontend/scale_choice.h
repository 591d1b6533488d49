// The choice of the scales left to 'auto': the spatial and the range scale
// that minimise an unbiased estimate of the mean squared error for Gaussian
// noise of the channels' deviations sigma_c (Stein's unbiased risk
// estimate, SURE), on a fixed sample of small tiles of the image.
//
// For a candidate (s, r) with filter F, over the n_c pixels of the tiles'
// cores judged in channel c:
//   risk = sum_c [ sum (y - F(y))^2 - n_c sigma_c^2 + 2 sigma_c^2 div_c ] / sum_c n_c,
//   div_c = sum b_c (F(y + eps b) - F(y))_c / eps_c,  eps_c = 0.01 sigma_c,
// the divergence estimated by one more filtering of the tiles with the
// signs b (+1 or -1, from a seeded generator, on the cores only) added at a
// small step: the Monte-Carlo form. Guided by itself, the perturbed image is
// its own guide; a separate reference stays as it is. A pixel is judged
// where it is present: a missing pixel has no sign and leaves the sums; in
// a window it takes the nearest present value of its column, for the
// filter to run. The pixels an integer class clipped stay in: left out, a
// saturated area would keep only those its noise pushed inward, and the
// range scale chosen there came out up to 3 times too large.
//
// The tiles: an image of at most 6400 pixels is one tile, itself; a larger
// one has a grid of the image's proportions of about 25 cells, each with
// a core of about 16 x 16 at a seeded place (a core holds at least half
// its pixels present: up to 8 draws, else the cell is left out). In a stack, cell t lies in the sampled frame t mod
// their count (a small image is one tile in each). Beside them, where the
// image has more than one tile, up to 4 cores astride the strongest
// boundaries of the first sampled frame's 16 x 16 blocks, their means (of
// every fourth row and column) apart by more than 3 times the summed noise,
// none overlapping a stronger one: the guard's. A candidate worse than the
// noisy image on the guard's cores is rejected (its risk +Inf): on a flat
// picture whose sampled cores hold no edge the risk falls with r without
// end, and the edges it would wipe out are judged there. Each candidate
// filters each core's window grown by the filter's reach, ceil(s), or,
// where the image guides itself, ceil(3 r / unit (K + 1) / (2 K)) if less
// (the guide's noise shortens every link, whose cost adds K channels'
// differences; times (guide_sigma / 0.5)^2 above 0.5), within 18 pixels (a
// given s: ceil(s) within 64).
//
// The candidates, in units of the guide's noise unit = sqrt(mean
// sigma_c^2) (K + 1) / 2 (K the guide's channels; at least 0.005): spatial
// scales on the ladder s_k = 2 9^(k/12), k = 0 .. 12 (2 to 18, 6 at k = 6);
// range scales r_j = base 2^(j/4), base 3 unit for j in [-12, 20] (a
// separate reference: base 0.12 (K + 1) / 2, j in [-8, 16]).
//  1. At s = 6: j = 0, -4 and 4, then octave steps while the risk falls;
//     then the least of the parabola through the best and its octave
//     neighbours, to a quarter octave (j1).
//  2. s at k = 3 and 9 with r following j1 - round((k - 6) / 3) (a larger
//     spatial scale wants a smaller range scale), on to k = 0 or 12 where
//     the risk falls there, then the least of the parabola through the
//     best and its neighbours 3 steps away, to a step (not at an end).
//  3. At the s found, if not 6: r a quarter octave either side of the one
//     that followed it.
// At most 14 candidates; the choice is the one of least risk (the first
// of equals). Where none beats the noisy image, whose risk is the mean of
// sigma_c^2, the mildest is taken: s = 2 at the smallest r evaluated, so
// the default never makes a picture worse. A scale the caller gives stays
// as given, and only the other is searched (stage 1 at the given s, or
// stage 2 with r fixed). The same tiles, signs and arithmetic on every
// thread count and platform: the same choice.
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


ScaleChoice chooseScales(const ScaleSearch& search, double* shared, double* members, Index memberStride,
                         WorkerTeam& team, int workers, Isa isa);

// The estimated risk of one candidate on the job's tiles, on the calling
// thread (for tests): +Inf where the guard rejects it.
double estimatedRisk(const ScaleSearch& search, double s, double r, Isa isa);
double estimatedRisk(const ImageJob& job, const double* noise, double s, double r, Isa isa);

}  // namespace edgesmooth

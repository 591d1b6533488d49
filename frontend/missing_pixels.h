// Missing pixels: the samples of a floating image that are not finite and
// the pixels a mask names, filled from their neighbours by normalised
// filtering. A group's channels weighted by a confidence c (1 where the
// pixel is present, 0 where it is missing, its value then taken as 0) and
// the confidence itself go through the same passes with the same
// coefficients, and the result is the ratio F(c x) / F(c); a pixel missing
// in any channel is missing in all. Links that touch a missing sample of
// the guide carry no edge (their maps are 0), so that no value the guide
// lacks decides what is kept. Where F(c) is not above 0 no present pixel
// reaches the pixel: a floating result is NaN there, an integer one keeps
// the image's value.
#pragma once

#include "frontend/missing_marks.h"
#include "frontend/smooth_image.h"

namespace edgesmooth {

struct MissingCount {
    Index image;  // pixels marked kImageMissing
    Index guide;  // pixels marked kGuideMissing
};

// Whether a job may have missing pixels to fill: filling asked for, and a
// mask, or a floating image or guide.
bool mayMissPixels(const ImageJob& job);

// Marks one frame's M x N pixels: kImageMissing where the mask names the
// pixel or a channel of a floating image is not finite; kGuideMissing where
// a channel of a floating reference is not finite, or, where the image
// guides itself, where it is marked kImageMissing.
MissingCount markMissing(const ImageJob& frame, std::uint8_t* marks, WorkerTeam& team, int workers);

// Own planes and each member's scratch (doubles) the filling of a frame
// takes, and the members it runs on.
struct FillingPlan {
    Index planeCount;
    Index memberStride;
    int memberCount;
};
FillingPlan planFilling(const ImageJob& job, Isa isa);

// The frame's maps and passes with its missing pixels filled, the result
// written in the image's class; marks as markMissing left them, kUnfilled
// added where no present pixel reaches. Returns the pixels left unfilled.
Index smoothFilling(const ImageJob& frame, std::uint8_t* marks, const double* rangeSigma, const JobMemory& memory,
                    WorkerTeam& team, Isa isa, double* seconds);

}  // namespace edgesmooth

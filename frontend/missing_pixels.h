// Missing pixels: the samples of a floating image that are not finite and
// the pixels a mask names, filled from their neighbours by normalised
// filtering. A group's channels weighted by a confidence c (1 where the
// pixel is present, 0 where it is missing, its value then taken as 0) and
// the confidence itself go through the same passes with the same
// coefficients, and the result is the ratio F(c x) / F(c); a pixel missing
// in any channel is missing in all. The guide is first completed at its
// own missing pixels (the group's guide channels': with 'each' each
// channel's own): filtered the same way under links that carry no edge
// there, then each takes the side of an edge most of the pixels around it
// lie on, so the links through a hole carry the edges its sides show.
// Where F(c) is below 1/2 a missing pixel is beyond the filter's reach and
// the ratio a far average: its run of missing pixels is filled whole by a
// thin plate with the rest as border, so a hole of any size is filled
// smoothly. Only a
// frame without a present pixel is left unfilled: NaN in a floating
// result, the image's value in an integer one. 'inpaint' writes every
// present pixel as it came.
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

// The frame's maps and passes with its missing pixels (of the image or of
// the guide) filled, the result written in the image's class; marks as
// markMissing left them, but kGuideMissing, which with 'each' is the last
// group's, and with kUnfilled added where no present pixel connects.
// Returns the pixels left unfilled.
Index smoothFilling(const ImageJob& frame, std::uint8_t* marks, const double* rangeSigma, const JobMemory& memory,
                    WorkerTeam& team, Isa isa, double* seconds);

}  // namespace edgesmooth

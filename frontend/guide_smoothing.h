// The Gaussian smoothing of a guide map, done by the module itself: the
// kernel that fspecial('gaussian', [k k], sigma) makes, taken as the outer
// product of one line of it, applied along columns and then along rows,
// with the borders replicated as imfilter(map, kernel, 'replicate') does.
// The weights are exp(-(t^2) / (2 * sigma^2)) for t = -radius .. radius,
// divided by their sum taken in that order; exp is the project's own, so
// every platform gets the same weights. Each output element is the sum, in
// the order of t, of weight times value: the same bits whichever part of
// the image a call covers, so the image may be smoothed in tiles.
#pragma once

#include "common/guide_maps.h"

namespace edgesmooth {

// The most taps a line of the kernel has: 2 * 242 + 1.
constexpr int kMostGuideTaps = 485;

struct GuideKernel {
    int radius;
    double weights[kMostGuideTaps];  // weights[radius + t] for t = -radius .. radius
};

// The kernel of the given radius (1 to 242) and standard deviation. The
// smoothing itself is a kernel of every instruction set
// (IsaKernels::smoothRegion).
void guideKernel(GuideKernel& kernel, int radius, double guide_sigma);

}  // namespace edgesmooth

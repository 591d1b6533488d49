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

// The kernel of the given radius (1 to 242) and standard deviation.
void guideKernel(GuideKernel& kernel, int radius, double guide_sigma);

// Smooths `map` (its values over `from`, column-major, columns `mapStride`
// apart) into `out` over `region` (columns `outStride` apart). `from` must
// hold the region grown by the kernel's radius within the rows x cols
// image; `columnPass` holds region.rows() * from.cols() doubles, the map
// smoothed along columns.
void smoothRegion(double* out, Index outStride, const Region& region, const double* map, Index mapStride,
                  const Region& from, const GuideKernel& kernel, Index rows, Index cols, double* columnPass);

}  // namespace edgesmooth

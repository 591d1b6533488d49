// Guide maps of the first-order filter.
#pragma once

#include <cstdint>

namespace edgesmooth {

// horizontal(i, j) = |R(i, j) - R(i, j-1)|, vertical(i, j) = |R(i, j) - R(i-1, j)|,
// +0 in column 0 and row 0 respectively. All three arrays are column-major
// M x N; every element of both maps is written once. Writes nothing for an
// empty image.
void guideGradients(double* horizontal, double* vertical, const double* reference,
                    std::int32_t M, std::int32_t N);

// The joint maps of a reference of `channels` planes (M x N each, one after
// another): each map the sum, channel by channel in order, of the channels'
// maps above (the L1 distance of the colours). One channel gives exactly
// guideGradients. The columns are split over at most `threads` threads,
// started and joined inside the call; the bits do not depend on them.
void guideGradientsJoint(double* horizontal, double* vertical, const double* reference,
                         std::int32_t channels, std::int32_t M, std::int32_t N, int threads);

}  // namespace edgesmooth

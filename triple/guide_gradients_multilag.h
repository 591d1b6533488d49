// Guide maps of the third-order filter: absolute differences of lags 1, 2, 3.
#pragma once

#include <cstdint>

namespace edgesmooth {

// For every row r and column c of the column-major M x N reference I:
//   H1(r, c) = |I(r, c)   - I(r, c-1)|   for 1 <= c <= N-1
//   H2(r, c) = |I(r, c+1) - I(r, c-1)|   for 1 <= c <= N-2
//   H3(r, c) = |I(r, c+1) - I(r, c-2)|   for 2 <= c <= N-2
// and V1, V2, V3 the same along each column with the row index; every other
// element is +0. Lag 3 takes the sample two before and the one after, so the
// pair straddles the element unevenly. Any size is accepted: in a short line
// more elements are +0, and nothing outside the seven arrays is touched.
// Each element of the six maps is written once and never read; an empty image
// writes nothing. The seven arrays must be distinct.
void guideGradientsMultiLag(double* H1, double* V1, double* H2, double* V2, double* H3,
                            double* V3, const double* reference, std::int32_t M, std::int32_t N);

// The joint maps of a reference of `channels` planes (M x N each, one after
// another): each map the sum, channel by channel in order, of the channels'
// maps above. One channel gives exactly guideGradientsMultiLag. The columns
// are split over at most `threads` threads, started and joined inside the
// call; the bits do not depend on them.
void guideGradientsMultiLagJoint(double* H1, double* V1, double* H2, double* V2, double* H3,
                                 double* V3, const double* reference, std::int32_t channels,
                                 std::int32_t M, std::int32_t N, int threads);

// One of the maps above: H (along rows) or V of lag 1, 2 or 3.
struct GuideMap {
    bool alongRows;
    int lag;
};

// That one map of a reference of `channels` planes, summed over them in
// order as guideGradientsMultiLagJoint sums it (lag 1 is also the first-order
// filter's map), written once per element, the columns split over at most
// `threads` threads. Each map in turn can so be made in one plane.
void guideMapJoint(double* map, GuideMap which, const double* reference, std::int32_t channels,
                   std::int32_t M, std::int32_t N, int threads);

}  // namespace edgesmooth

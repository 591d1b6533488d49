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

}  // namespace edgesmooth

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

}  // namespace edgesmooth

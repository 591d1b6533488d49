// Plain, line-at-a-time filters written straight from the formulas: one line
// copied out, filtered and copied back, every expression in its defined order.
// They share nothing with the optimised filters but exp and log.
#pragma once

#include <cstdint>
#include <vector>

namespace edgesmooth {

using PlaneData = std::vector<double>;  // column-major M x N

PlaneData referenceFirstOrder(const PlaneData& noisy, const PlaneData& horizontal,
                              const PlaneData& vertical, double sigma_s, double sigma_r,
                              double threshold, std::int32_t iterations, std::int32_t M,
                              std::int32_t N);

// Third-order recursion with taps at lags 1, 2, 3 weighted by a[0], a[1], a[2];
// H1..H3 drive the rows, V1..V3 the columns.
PlaneData referenceThirdOrder(const PlaneData& noisy, const PlaneData& H1, const PlaneData& V1,
                              const PlaneData& H2, const PlaneData& V2, const PlaneData& H3,
                              const PlaneData& V3, double sigma_s, double sigma_r,
                              double threshold, std::int32_t iterations, const double* a,
                              std::int32_t M, std::int32_t N);

// Feedback log-base L of iteration j of `iterations`.
double referenceLogBase(double sigma_s, std::int32_t iterations, std::int32_t j);

}  // namespace edgesmooth

#include "common/fp_strict.h"

#include "triple/smooth_third_order.h"

#include "common/recursive_filter.h"

namespace edgesmooth {

void smoothThirdOrder(double* output, const double* noisy, double* H1, double* V1, double* H2,
                      double* V2, double* H3, double* V3, double sigma_s, double sigma_r,
                      double threshold, std::int32_t iterations, const double* a, std::int32_t M,
                      std::int32_t N)
{
    const SmoothingProblem problem{output,
                                   noisy,
                                   Order::third,
                                   {{H1, H2, H3}, {V1, V2, V3}},
                                   a,
                                   sigma_s,
                                   sigma_r,
                                   threshold,
                                   iterations,
                                   M,
                                   N};
    smoothRecursive(problem, bestIsa());
}

}  // namespace edgesmooth

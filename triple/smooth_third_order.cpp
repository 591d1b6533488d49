#include "common/fp_strict.h"

#include "triple/smooth_third_order.h"

#include "common/recursive_filter.h"

namespace edgesmooth {

void smoothThirdOrder(double* output, const double* noisy, const double* H1, const double* V1,
                      const double* H2, const double* V2, const double* H3, const double* V3,
                      double sigma_s, double sigma_r, double threshold, std::int32_t iterations,
                      const double* a, std::int32_t M, std::int32_t N)
{
    const SmoothingProblem problem{output,  noisy,   Order::third, {{H1, H2, H3}, {V1, V2, V3}},
                                   a,       sigma_s, sigma_r,      threshold,
                                   iterations, M, N};
    smoothRecursive(problem, bestIsa());
}

}  // namespace edgesmooth

#include "common/fp_strict.h"

#include "single/smooth_first_order.h"

#include "common/recursive_filter.h"

namespace edgesmooth {

void smoothFirstOrder(double* output, const double* noisy, double* horizontal, double* vertical,
                      double sigma_s, double sigma_r, double threshold, std::int32_t iterations,
                      std::int32_t M, std::int32_t N)
{
    const SmoothingProblem problem{output,
                                   noisy,
                                   Order::first,
                                   {{horizontal}, {vertical}},
                                   nullptr,
                                   sigma_s,
                                   sigma_r,
                                   threshold,
                                   iterations,
                                   M,
                                   N};
    smoothRecursive(problem, bestIsa());
}

}  // namespace edgesmooth

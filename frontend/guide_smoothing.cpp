/*
 * Fills the caller's kernel in two passes, first the raw weights and their sum, then the division.
 */
#include "common/fp_strict.h"

#include "frontend/guide_smoothing.h"

#include "common/exp/exp_log.h"


namespace edgesmooth {

void guideKernel(GuideKernel& kernel, int radius, double guide_sigma)
{
    kernel.radius = radius;
    const double twoVariance = 2.0 * (guide_sigma * guide_sigma);
    double sum = 0.0;
    for (int t = -radius; t <= radius; ++t) {
        const double x = static_cast<double>(t);
        // The index shifts t = -radius to 0, so radius 2 fills weights[0] to weights[4].
        kernel.weights[radius + t] = edgesmooth::exp(-(x * x) / twoVariance);
        sum = sum + kernel.weights[radius + t];
    }
    for (int t = -radius; t <= radius; ++t) {
        kernel.weights[radius + t] = kernel.weights[radius + t] / sum;
    }
}

}  // namespace edgesmooth

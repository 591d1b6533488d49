#include "common/kernel_radius.h"

#include "common/exp/exp_log.h"

#include <cmath>

namespace edgesmooth {

double guideKernelRadius(double guide_sigma)
{
    // 6.2831852 rather than 2*pi: the constant fixes where the radius steps.
    const double s = guide_sigma * guide_sigma;
    const double b = std::sqrt(s * 6.2831852) * 0.001;
    const double d = edgesmooth::log(b) * (s * -2.0);  // the same bits on every platform
    const double r = std::ceil(std::sqrt(d));
    return r > 1.0 ? r : 1.0;  // a NaN r fails the comparison and gives 1
}

int guideKernelWidth(double guide_sigma)
{
    return 2 * static_cast<int>(guideKernelRadius(guide_sigma)) + 1;
}

}  // namespace edgesmooth

#include "single/guide_gradients.h"

#include "common/guide_maps.h"

namespace edgesmooth {

void guideGradients(double* horizontal, double* vertical, const double* reference, std::int32_t M,
                    std::int32_t N)
{
    if (M <= 0 || N <= 0) {
        return;
    }
    const Region whole{0, M, 0, N};
    lagMap(horizontal, M, kGuideMapOrder[0], reference, M, whole, whole, M, N, false);
    lagMap(vertical, M, kGuideMapOrder[1], reference, M, whole, whole, M, N, false);
}

}  // namespace edgesmooth

#include "triple/guide_gradients_multilag.h"

#include "common/guide_maps.h"

namespace edgesmooth {

void guideGradientsMultiLag(double* H1, double* V1, double* H2, double* V2, double* H3, double* V3,
                            const double* reference, std::int32_t M, std::int32_t N)
{
    if (M <= 0 || N <= 0) {
        return;
    }
    double* const maps[6] = {H1, V1, H2, V2, H3, V3};
    const Region whole{0, M, 0, N};
    for (int m = 0; m < 6; ++m) {
        lagMap(maps[m], M, kGuideMapOrder[m], reference, M, whole, whole, M, N, false);
    }
}

}  // namespace edgesmooth

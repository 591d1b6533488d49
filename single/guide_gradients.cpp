#include "single/guide_gradients.h"

#include <cmath>
#include <cstddef>

namespace edgesmooth {

void guideGradients(double* horizontal, double* vertical, const double* reference, std::int32_t M,
                    std::int32_t N)
{
    for (std::int32_t j = 0; j < N && M > 0; ++j) {
        const std::ptrdiff_t col = static_cast<std::ptrdiff_t>(j) * M;
        const double* r = reference + col;
        double* h = horizontal + col;
        double* v = vertical + col;
        for (std::int32_t i = 0; i < M; ++i) {
            h[i] = j == 0 ? +0.0 : std::fabs(r[i] - r[i - M]);
        }
        v[0] = +0.0;
        for (std::int32_t i = 1; i < M; ++i) {
            v[i] = std::fabs(r[i] - r[i - 1]);
        }
    }
}

}  // namespace edgesmooth

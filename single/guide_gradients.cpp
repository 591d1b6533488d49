#include "single/guide_gradients.h"

#include <cmath>
#include <cstddef>

namespace edgesmooth {

namespace {

// The maps of one channel, stored, or added to what the maps hold.
template <bool kAdd>
void channelGradients(double* horizontal, double* vertical, const double* reference, std::int32_t M,
                      std::int32_t N)
{
    const auto put = [](double& to, double value) { to = kAdd ? to + value : value; };
    for (std::int32_t j = 0; j < N; ++j) {
        const std::ptrdiff_t col = static_cast<std::ptrdiff_t>(j) * M;
        const double* r = reference + col;
        double* h = horizontal + col;
        double* v = vertical + col;
        for (std::int32_t i = 0; i < M; ++i) {
            put(h[i], j == 0 ? +0.0 : std::fabs(r[i] - r[i - M]));
        }
        put(v[0], +0.0);
        for (std::int32_t i = 1; i < M; ++i) {
            put(v[i], std::fabs(r[i] - r[i - 1]));
        }
    }
}

}  // namespace

void guideGradients(double* horizontal, double* vertical, const double* reference, std::int32_t M,
                    std::int32_t N)
{
    guideGradientsJoint(horizontal, vertical, reference, 1, M, N);
}

void guideGradientsJoint(double* horizontal, double* vertical, const double* reference,
                         std::int32_t channels, std::int32_t M, std::int32_t N)
{
    if (M <= 0 || N <= 0 || channels <= 0) {
        return;
    }
    const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(M) * N;
    channelGradients<false>(horizontal, vertical, reference, M, N);
    for (std::int32_t c = 1; c < channels; ++c) {
        channelGradients<true>(horizontal, vertical, reference + c * plane, M, N);
    }
}

}  // namespace edgesmooth

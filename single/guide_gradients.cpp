#include "single/guide_gradients.h"

#include "common/parallel.h"

#include <cmath>
#include <cstddef>

namespace edgesmooth {

namespace {

// Column j of the maps of one channel, stored, or added to what the maps hold.
template <bool kAdd>
void channelColumn(double* horizontal, double* vertical, const double* reference, std::int32_t M,
                   std::int32_t j)
{
    const auto put = [](double& to, double value) { to = kAdd ? to + value : value; };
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

}  // namespace

void guideGradients(double* horizontal, double* vertical, const double* reference, std::int32_t M,
                    std::int32_t N)
{
    guideGradientsJoint(horizontal, vertical, reference, 1, M, N, 1);
}

// Column by column, every channel of a column before the next column, so a
// column's sums stay in cache; the columns are independent, and split over
// the threads.
void guideGradientsJoint(double* horizontal, double* vertical, const double* reference,
                         std::int32_t channels, std::int32_t M, std::int32_t N, int threads)
{
    if (M <= 0 || N <= 0 || channels <= 0) {
        return;
    }
    const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(M) * N;
    const auto columns = [&](std::ptrdiff_t j0, std::ptrdiff_t j1) {
        for (std::ptrdiff_t j = j0; j < j1; ++j) {
            const auto column = static_cast<std::int32_t>(j);
            channelColumn<false>(horizontal, vertical, reference, M, column);
            for (std::int32_t c = 1; c < channels; ++c) {
                channelColumn<true>(horizontal, vertical, reference + c * plane, M, column);
            }
        }
    };
    runShares(workersFor(threads, plane * channels, N), N, columns);
}

}  // namespace edgesmooth

#include "single/smooth_first_order.h"

#include "common/recursive_filter.h"

#include <algorithm>

namespace {

// cur = cur - (prev * coef) across `lines` independent lines, four at a time
// and then the rest. The lines never interact, so the order is free and the
// compiler may keep several of them in one vector register.
inline void feedLines(double* __restrict cur, const double* __restrict prev,
                      const double* __restrict coef, Index lines)
{
    Index l = 0;
    for (; l + 4 <= lines; l += 4) {
        cur[l] = cur[l] - (prev[l] * coef[l]);
        cur[l + 1] = cur[l + 1] - (prev[l + 1] * coef[l + 1]);
        cur[l + 2] = cur[l + 2] - (prev[l + 2] * coef[l + 2]);
        cur[l + 3] = cur[l + 3] - (prev[l + 3] * coef[l + 3]);
    }
    for (; l < lines; ++l) {
        cur[l] = cur[l] - (prev[l] * coef[l]);
    }
}

// Forward then backward sweep of every line of a position-major set, on the
// numerator x and the weight y. The backward step into t uses the coefficient
// of the link t..t+1, stored at t + 1.
void sweepLines(double* x, double* y, const double* c, Index lines, std::int32_t n)
{
    for (std::int32_t t = 1; t < n; ++t) {
        const Index at = t * lines;
        feedLines(x + at, x + at - lines, c + at, lines);
        feedLines(y + at, y + at - lines, c + at, lines);
    }
    for (std::int32_t t = n - 2; t >= 0; --t) {
        const Index at = t * lines;
        feedLines(x + at, x + at + lines, c + at + lines, lines);
        feedLines(y + at, y + at + lines, c + at + lines, lines);
    }
}

}  // namespace

void smoothFirstOrder(double* output, const double* noisy, const double* horizontal,
                      const double* vertical, double sigma_s, double sigma_r, double threshold,
                      std::int32_t iterations, std::int32_t M, std::int32_t N)
{
    const Index count = planeSize(M, N);
    if (count == 0) {
        return;
    }
    // W is row-major: the vertical pass runs on it in place. The horizontal
    // distances stay column-major, the layout in which its rows are swept.
    auto W = newPlane(count);
    auto dH = newPlane(count);
    auto dV = newPlane(count);
    auto c = newPlane(count);
    auto x = newPlane(count);
    auto y = newPlane(count);

    transposePlane(W.get(), noisy, M, N);
    const double ratio = sigma_s / sigma_r;
    fillDistances(dH.get(), horizontal, threshold, ratio, 1.0, M, N, false);
    fillDistances(dV.get(), vertical, threshold, ratio, 1.0, M, N, true);

    if (iterations > 0) {
        const IterationSchedule schedule(sigma_s, iterations);
        for (std::int32_t j = 0; j < iterations; ++j) {
            const double L = schedule.logBase(j);

            fillNegatedWeights(c.get(), dH.get(), L, count);
            transposePlane(x.get(), W.get(), N, M);
            std::fill_n(y.get(), count, 1.0);
            sweepLines(x.get(), y.get(), c.get(), M, N);
            dividePlanes(W.get(), x.get(), y.get(), M, N, true);

            fillNegatedWeights(c.get(), dV.get(), L, count);
            std::fill_n(y.get(), count, 1.0);
            sweepLines(W.get(), y.get(), c.get(), N, M);
            dividePlanes(W.get(), W.get(), y.get(), M, N, false);
        }
    }
    transposePlane(output, W.get(), N, M);
}

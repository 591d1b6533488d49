#include "triple/smooth_third_order.h"

#include "common/exp_log.h"
#include "common/recursive_filter.h"

#include <algorithm>

namespace {

// k = a * exp(L * d), the coefficient of one tap at every position: the tap's
// weight times its coefficient, rounded once, as the recursion uses it.
void fillTapCoefficients(double* k, const double* d, double L, double a, Index count)
{
    for (Index p = 0; p < count; ++p) {
        k[p] = L * d[p];
    }
    repro::expArray(k, k, static_cast<std::size_t>(count));
    for (Index p = 0; p < count; ++p) {
        k[p] = a * k[p];
    }
}

// One recursion step at one position of every line of a position-major set,
// on the numerator x and the weight y together so that each coefficient is
// loaded once for both:
//   x = ((x - (k1 * x1)) - (k2 * x2)) - (k3 * x3)
// with the first `taps` terms, subtracted in tap order. x1..x3 (y1..y3) are the
// neighbours one, two and three positions away in the sweep's direction. The
// lines never interact, so they go four at a time and then the rest, and the
// compiler may keep several of them in one vector register.
template <int taps>
inline void feedLines(double* __restrict x, double* __restrict y, const double* __restrict x1,
                      const double* __restrict y1, const double* __restrict x2,
                      const double* __restrict y2, const double* __restrict x3,
                      const double* __restrict y3, const double* __restrict k1,
                      const double* __restrict k2, const double* __restrict k3, Index lines)
{
    Index l = 0;
    for (; l + 4 <= lines; l += 4) {
        for (Index i = l; i < l + 4; ++i) {
            double xv = x[i] - (k1[i] * x1[i]);
            double yv = y[i] - (k1[i] * y1[i]);
            if constexpr (taps >= 2) {
                xv = xv - (k2[i] * x2[i]);
                yv = yv - (k2[i] * y2[i]);
            }
            if constexpr (taps >= 3) {
                xv = xv - (k3[i] * x3[i]);
                yv = yv - (k3[i] * y3[i]);
            }
            x[i] = xv;
            y[i] = yv;
        }
    }
    for (; l < lines; ++l) {
        double xv = x[l] - (k1[l] * x1[l]);
        double yv = y[l] - (k1[l] * y1[l]);
        if constexpr (taps >= 2) {
            xv = xv - (k2[l] * x2[l]);
            yv = yv - (k2[l] * y2[l]);
        }
        if constexpr (taps >= 3) {
            xv = xv - (k3[l] * x3[l]);
            yv = yv - (k3[l] * y3[l]);
        }
        x[l] = xv;
        y[l] = yv;
    }
}

// Forward then backward sweep of every line of a position-major set of `lines`
// lines of length n. A tap is used only where its neighbour lies in the line,
// so the first two steps of each sweep have fewer taps. The backward step into
// t takes the coefficients of all three taps at t + 1, the position whose
// forward step linked it to t, while its neighbours are t + 1, t + 2, t + 3.
void sweepLines(double* x, double* y, const double* k1, const double* k2, const double* k3,
                Index lines, std::int32_t n)
{
    const Index s = lines;
    if (n >= 2) {
        feedLines<1>(x + s, y + s, x, y, nullptr, nullptr, nullptr, nullptr, k1 + s, nullptr,
                     nullptr, lines);
    }
    if (n >= 3) {
        const Index at = 2 * s;
        feedLines<2>(x + at, y + at, x + at - s, y + at - s, x, y, nullptr, nullptr, k1 + at,
                     k2 + at, nullptr, lines);
    }
    for (std::int32_t t = 3; t < n; ++t) {
        const Index at = t * s;
        feedLines<3>(x + at, y + at, x + at - s, y + at - s, x + at - 2 * s, y + at - 2 * s,
                     x + at - 3 * s, y + at - 3 * s, k1 + at, k2 + at, k3 + at, lines);
    }

    if (n >= 2) {
        const Index at = (n - 2) * s;
        const Index next = at + s;
        feedLines<1>(x + at, y + at, x + next, y + next, nullptr, nullptr, nullptr, nullptr,
                     k1 + next, nullptr, nullptr, lines);
    }
    if (n >= 3) {
        const Index at = (n - 3) * s;
        const Index next = at + s;
        feedLines<2>(x + at, y + at, x + next, y + next, x + at + 2 * s, y + at + 2 * s, nullptr,
                     nullptr, k1 + next, k2 + next, nullptr, lines);
    }
    for (std::int32_t t = n - 4; t >= 0; --t) {
        const Index at = t * s;
        const Index next = at + s;
        feedLines<3>(x + at, y + at, x + next, y + next, x + at + 2 * s, y + at + 2 * s,
                     x + at + 3 * s, y + at + 3 * s, k1 + next, k2 + next, k3 + next, lines);
    }
}

}  // namespace

void smoothThirdOrder(double* output, const double* noisy, const double* H1, const double* V1,
                      const double* H2, const double* V2, const double* H3, const double* V3,
                      double sigma_s, double sigma_r, double threshold, std::int32_t iterations,
                      const double* a, std::int32_t M, std::int32_t N)
{
    const Index count = planeSize(M, N);
    if (count == 0) {
        return;
    }
    // W is row-major: the vertical pass runs on it in place. The horizontal
    // distances stay column-major, the layout in which its rows are swept; the
    // vertical ones are transposed once here rather than every iteration.
    auto W = newPlane(count);
    auto dH1 = newPlane(count);
    auto dH2 = newPlane(count);
    auto dH3 = newPlane(count);
    auto dV1 = newPlane(count);
    auto dV2 = newPlane(count);
    auto dV3 = newPlane(count);
    auto k1 = newPlane(count);
    auto k2 = newPlane(count);
    auto k3 = newPlane(count);
    auto x = newPlane(count);
    auto y = newPlane(count);

    transposePlane(W.get(), noisy, M, N);
    const double ratio = sigma_s / sigma_r;
    fillDistances(dH1.get(), H1, threshold, ratio, 1.0, M, N, false);
    fillDistances(dH2.get(), H2, threshold, ratio, 2.0, M, N, false);
    fillDistances(dH3.get(), H3, threshold, ratio, 3.0, M, N, false);
    fillDistances(dV1.get(), V1, threshold, ratio, 1.0, M, N, true);
    fillDistances(dV2.get(), V2, threshold, ratio, 2.0, M, N, true);
    fillDistances(dV3.get(), V3, threshold, ratio, 3.0, M, N, true);

    if (iterations > 0) {
        const double a1 = a[0];
        const double a2 = a[1];
        const double a3 = a[2];
        const IterationSchedule schedule(sigma_s, iterations);
        for (std::int32_t j = 0; j < iterations; ++j) {
            const double L = schedule.logBase(j);

            fillTapCoefficients(k1.get(), dH1.get(), L, a1, count);
            fillTapCoefficients(k2.get(), dH2.get(), L, a2, count);
            fillTapCoefficients(k3.get(), dH3.get(), L, a3, count);
            transposePlane(x.get(), W.get(), N, M);
            std::fill_n(y.get(), count, 1.0);
            sweepLines(x.get(), y.get(), k1.get(), k2.get(), k3.get(), M, N);
            dividePlanes(W.get(), x.get(), y.get(), M, N, true);

            fillTapCoefficients(k1.get(), dV1.get(), L, a1, count);
            fillTapCoefficients(k2.get(), dV2.get(), L, a2, count);
            fillTapCoefficients(k3.get(), dV3.get(), L, a3, count);
            std::fill_n(y.get(), count, 1.0);
            sweepLines(W.get(), y.get(), k1.get(), k2.get(), k3.get(), N, M);
            dividePlanes(W.get(), W.get(), y.get(), M, N, false);
        }
    }
    transposePlane(output, W.get(), N, M);
}

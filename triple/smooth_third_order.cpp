#include "triple/smooth_third_order.h"

#include "common/band_pass.h"
#include "common/exp_log.h"
#include "common/lanes.h"

#include <algorithm>

namespace {

// Band buffers: values x, weights y and the three tap coefficients.
constexpr int kBandBuffers = 5;

// k = a * exp(k) in place, k holding L * d: the coefficient of one tap at
// every position of a band, the tap's weight times its coefficient, rounded
// once, as the recursion uses it.
EDGESMOOTH_INLINE void tapCoefficients(double* k, double a, Index count)
{
    repro::expArray(k, k, static_cast<std::size_t>(count));
    for (Index p = 0; p < count; ++p) {
        k[p] = a * k[p];
    }
}

// One recursion step at one position of every line of a band, on the values
// x and the weights y together so that each coefficient is loaded once:
//   x = ((x - (k1 * x1)) - (k2 * x2)) - (k3 * x3)
// with the first `taps` terms, subtracted in tap order; x1..x3 (y1..y3) are
// the neighbours one, two and three positions away in the sweep's direction.
// kWidth > 0 fixes the band width (a multiple of four) at compile time so the
// lane loop becomes whole vector operations; 0 takes it from `width` (the
// last band) and runs lane by lane.
template <int taps, int kWidth>
EDGESMOOTH_INLINE void feed(double* x, double* y, const double* x1, const double* y1,
                            const double* x2, const double* y2, const double* x3, const double* y3,
                            const double* k1, const double* k2, const double* k3, Index width)
{
    if constexpr (kWidth > 0) {
        for (Index l = 0; l < kWidth; l += 4) {
            const Lanes4 c1 = loadLanes(k1 + l);
            Lanes4 xv = loadLanes(x + l) - (c1 * loadLanes(x1 + l));
            Lanes4 yv = loadLanes(y + l) - (c1 * loadLanes(y1 + l));
            if constexpr (taps >= 2) {
                const Lanes4 c2 = loadLanes(k2 + l);
                xv = xv - (c2 * loadLanes(x2 + l));
                yv = yv - (c2 * loadLanes(y2 + l));
            }
            if constexpr (taps >= 3) {
                const Lanes4 c3 = loadLanes(k3 + l);
                xv = xv - (c3 * loadLanes(x3 + l));
                yv = yv - (c3 * loadLanes(y3 + l));
            }
            storeLanes(x + l, xv);
            storeLanes(y + l, yv);
        }
    } else {
        for (Index l = 0; l < width; ++l) {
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
}

// Forward then backward sweep of a band, then the division: x at position t
// is x + t*xs, y and the coefficients are position-major with the band's
// width. A tap is used only where its neighbour lies in the line, so the
// first two steps of each sweep have fewer taps. The backward step into t
// takes the coefficients of all three taps at t + 1, the position whose
// forward step linked it to t, while its neighbours are t + 1, t + 2, t + 3.
template <int kWidth>
EDGESMOOTH_INLINE void sweepBand(double* x, Index xs, double* y, const double* k1, const double* k2,
                                 const double* k3, Index width, std::int32_t n)
{
    const Index s = kWidth > 0 ? kWidth : width;
    const auto X = [&](std::int32_t t) { return x + t * xs; };
    const auto Y = [&](std::int32_t t) { return y + t * s; };
    std::fill_n(y, s * n, 1.0);
    if (n >= 2) {
        feed<1, kWidth>(X(1), Y(1), X(0), Y(0), nullptr, nullptr, nullptr, nullptr, k1 + s, nullptr,
                        nullptr, s);
    }
    if (n >= 3) {
        feed<2, kWidth>(X(2), Y(2), X(1), Y(1), X(0), Y(0), nullptr, nullptr, k1 + 2 * s,
                        k2 + 2 * s, nullptr, s);
    }
    for (std::int32_t t = 3; t < n; ++t) {
        const Index at = t * s;
        feed<3, kWidth>(X(t), Y(t), X(t - 1), Y(t - 1), X(t - 2), Y(t - 2), X(t - 3), Y(t - 3),
                        k1 + at, k2 + at, k3 + at, s);
    }

    if (n >= 2) {
        const std::int32_t t = n - 2;
        const Index next = (t + 1) * s;
        feed<1, kWidth>(X(t), Y(t), X(t + 1), Y(t + 1), nullptr, nullptr, nullptr, nullptr,
                        k1 + next, nullptr, nullptr, s);
    }
    if (n >= 3) {
        const std::int32_t t = n - 3;
        const Index next = (t + 1) * s;
        feed<2, kWidth>(X(t), Y(t), X(t + 1), Y(t + 1), X(t + 2), Y(t + 2), nullptr, nullptr,
                        k1 + next, k2 + next, nullptr, s);
    }
    for (std::int32_t t = n - 4; t >= 0; --t) {
        const Index next = (t + 1) * s;
        feed<3, kWidth>(X(t), Y(t), X(t + 1), Y(t + 1), X(t + 2), Y(t + 2), X(t + 3), Y(t + 3),
                        k1 + next, k2 + next, k3 + next, s);
    }
    for (std::int32_t t = 0; t < n; ++t) {
        double* xt = X(t);
        const double* yt = Y(t);
        for (Index l = 0; l < s; ++l) {
            xt[l] = xt[l] / yt[l];
        }
    }
}

EDGESMOOTH_INLINE void sweepBand(double* x, Index xs, double* y, const double* k1, const double* k2,
                                 const double* k3, Index w, std::int32_t n)
{
    switch (w) {
        case 32: sweepBand<32>(x, xs, y, k1, k2, k3, w, n); break;
        case 16: sweepBand<16>(x, xs, y, k1, k2, k3, w, n); break;
        case 8: sweepBand<8>(x, xs, y, k1, k2, k3, w, n); break;
        case 4: sweepBand<4>(x, xs, y, k1, k2, k3, w, n); break;
        default: sweepBand<0>(x, xs, y, k1, k2, k3, w, n); break;
    }
}

struct TapPlanes {
    const double* d[3];  // distances of taps 1, 2, 3, in the pass's band order
};

EDGESMOOTH_INLINE void filterPassBody(const WorkImage& W, const TapPlanes& taps, const double* a,
                                      const PassBands& bands, bool rows, double L, double* x,
                                      double* y, double* k[3])
{
    for (std::int32_t first = 0; first < bands.lines; first += bands.width) {
        const std::int32_t w = std::min(bands.width, bands.lines - first);
        const Index count = static_cast<Index>(w) * bands.length;
        for (int tap = 0; tap < 3; ++tap) {
            scaleBand(k[tap], taps.d[tap] + static_cast<Index>(first) * bands.length, count, L);
            tapCoefficients(k[tap], a[tap], count);
        }
        if (rows) {
            sweepBand(W.data + first, W.stride, y, k[0], k[1], k[2], w, bands.length);
        } else {
            gatherColumnBand(x, W, first, w);
            sweepBand(x, w, y, k[0], k[1], k[2], w, bands.length);
            scatterColumnBand(W, x, first, w);
        }
    }
}

// The pass in the build's own instruction set and, where it can be targeted,
// in AVX2: the same operations on wider registers, so the same bits.
void filterPassBaseline(const WorkImage& W, const TapPlanes& taps, const double* a,
                        const PassBands& bands, bool rows, double L, double* x, double* y,
                        double* k[3])
{
    filterPassBody(W, taps, a, bands, rows, L, x, y, k);
}

#if EDGESMOOTH_X86_VARIANTS
EDGESMOOTH_TARGET_AVX2 void filterPassAvx2(const WorkImage& W, const TapPlanes& taps,
                                           const double* a, const PassBands& bands, bool rows,
                                           double L, double* x, double* y, double* k[3])
{
    filterPassBody(W, taps, a, bands, rows, L, x, y, k);
}
#endif

using FilterPass = decltype(&filterPassBaseline);

FilterPass filterPassFor(PassIsa isa)
{
#if EDGESMOOTH_X86_VARIANTS
    if (isa == PassIsa::avx2) {
        return filterPassAvx2;
    }
#endif
    (void)isa;
    return filterPassBaseline;
}

}  // namespace

void smoothThirdOrderWith(PassIsa isa, double* output, const double* noisy, const double* H1,
                          const double* V1, const double* H2, const double* V2, const double* H3,
                          const double* V3, double sigma_s, double sigma_r, double threshold,
                          std::int32_t iterations, const double* a, std::int32_t M, std::int32_t N)
{
    const Index count = planeSize(M, N);
    if (count == 0) {
        return;
    }
    const PassBands across = rowBands(M, N, kBandBuffers);
    const PassBands down = columnBands(M, N, kBandBuffers);
    const Index bandCount =
        std::max(static_cast<Index>(across.width) * N, static_cast<Index>(down.width) * M);
    const Index stride = workStride(M);

    // The working image and the six distance planes (H1, H2, H3, V1, V2, V3).
    PlaneBuffer image = newPlane(stride * N);
    PlaneBuffer planes[6] = {newPlane(count), newPlane(count), newPlane(count),
                             newPlane(count), newPlane(count), newPlane(count)};
    PlaneBuffer band[kBandBuffers] = {newPlane(bandCount), newPlane(bandCount), newPlane(bandCount),
                                      newPlane(bandCount), newPlane(bandCount)};
    const WorkImage W{image.get(), stride, M, N};
    const TapPlanes horizontal{{planes[0].get(), planes[1].get(), planes[2].get()}};
    const TapPlanes vertical{{planes[3].get(), planes[4].get(), planes[5].get()}};

    loadWorkImage(W, noisy);
    const double ratio = sigma_s / sigma_r;
    const double* maps[2][3] = {{H1, H2, H3}, {V1, V2, V3}};
    for (int tap = 0; tap < 3; ++tap) {
        const double base = tap + 1.0;
        fillBandDistances(planes[tap].get(), maps[0][tap], threshold, ratio, base, M, true, across);
        fillBandDistances(planes[3 + tap].get(), maps[1][tap], threshold, ratio, base, M, false,
                          down);
    }

    if (iterations > 0) {
        double* k[3] = {band[2].get(), band[3].get(), band[4].get()};
        const IterationSchedule schedule(sigma_s, iterations);
        const FilterPass filterPass = filterPassFor(isa);
        for (std::int32_t j = 0; j < iterations; ++j) {
            const double L = schedule.logBase(j);
            filterPass(W, horizontal, a, across, true, L, band[0].get(), band[1].get(), k);
            filterPass(W, vertical, a, down, false, L, band[0].get(), band[1].get(), k);
        }
    }
    storeWorkImage(output, W);
}

void smoothThirdOrder(double* output, const double* noisy, const double* H1, const double* V1,
                      const double* H2, const double* V2, const double* H3, const double* V3,
                      double sigma_s, double sigma_r, double threshold, std::int32_t iterations,
                      const double* a, std::int32_t M, std::int32_t N)
{
    smoothThirdOrderWith(bestPassIsa(), output, noisy, H1, V1, H2, V2, H3, V3, sigma_s, sigma_r,
                         threshold, iterations, a, M, N);
}

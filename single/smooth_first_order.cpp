#include "single/smooth_first_order.h"

#include "common/band_pass.h"
#include "common/exp_log.h"
#include "common/lanes.h"

#include <algorithm>

namespace {

// Band buffers: values x, weights y and link weights a.
constexpr int kBandBuffers = 3;

// The recursion subtracts the neighbour times c = -a, the negated link weight.
// The weight a itself is stored and the step written x + (p * a): IEEE
// subtraction of -(p * a) is by definition the addition of p * a, and
// negation is exact, so every result is the same as with c.
//
// Forward sweep, then backward sweep, of a band's values x (position t at
// x + t*xs) and weights y with link weights a (y and a position-major with
// the band's width w; a at t belongs to the link t-1..t, so the backward step
// into t reads a at t + 1). The weights start as ones, so their forward step
// is 1 + (prev * a). Each position is divided as soon as the backward sweep
// has left it, so x ends as the result.
//
// kWidth > 0 fixes the width (a multiple of four) at compile time: a step
// then works on whole vectors and keeps the previous position in registers.
template <int kWidth>
EDGESMOOTH_INLINE void sweepBand(double* x, Index xs, double* y, const double* a, Index /*width*/,
                                 std::int32_t n)
{
    constexpr int kVectors = kWidth / 4;
    constexpr Index w = kWidth;
    Lanes4 xp[kVectors];
    Lanes4 yp[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        xp[v] = loadLanes(x + 4 * v);
        yp[v] = splatLanes(1.0);
        storeLanes(y + 4 * v, yp[v]);
    }
    for (std::int32_t t = 1; t < n; ++t) {
        double* xt = x + t * xs;
        double* yt = y + t * w;
        const double* at = a + t * w;
        for (int v = 0; v < kVectors; ++v) {
            const Lanes4 weight = loadLanes(at + 4 * v);
            xp[v] = loadLanes(xt + 4 * v) + (xp[v] * weight);
            yp[v] = splatLanes(1.0) + (yp[v] * weight);
            storeLanes(xt + 4 * v, xp[v]);
            storeLanes(yt + 4 * v, yp[v]);
        }
    }
    // xp, yp now hold position n - 1, final after the forward sweep.
    for (std::int32_t t = n - 2; t >= 0; --t) {
        double* xt = x + t * xs;
        double* yt = y + t * w;
        double* xn = xt + xs;
        const double* an = a + (t + 1) * w;
        for (int v = 0; v < kVectors; ++v) {
            const Lanes4 weight = loadLanes(an + 4 * v);
            storeLanes(xn + 4 * v, xp[v] / yp[v]);
            xp[v] = loadLanes(xt + 4 * v) + (xp[v] * weight);
            yp[v] = loadLanes(yt + 4 * v) + (yp[v] * weight);
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        storeLanes(x + 4 * v, xp[v] / yp[v]);
    }
}

// The same, lane by lane, for a band of any width.
template <>
EDGESMOOTH_INLINE void sweepBand<0>(double* x, Index xs, double* y, const double* a, Index w,
                                    std::int32_t n)
{
    std::fill_n(y, w, 1.0);
    for (std::int32_t t = 1; t < n; ++t) {
        double* xt = x + t * xs;
        double* yt = y + t * w;
        const double* at = a + t * w;
        for (Index l = 0; l < w; ++l) {
            xt[l] = xt[l] + (xt[l - xs] * at[l]);
            yt[l] = 1.0 + (yt[l - w] * at[l]);
        }
    }
    for (std::int32_t t = n - 2; t >= 0; --t) {
        double* xt = x + t * xs;
        double* yt = y + t * w;
        const double* an = a + (t + 1) * w;
        for (Index l = 0; l < w; ++l) {
            xt[l] = xt[l] + (xt[l + xs] * an[l]);
            yt[l] = yt[l] + (yt[l + w] * an[l]);
            xt[l + xs] = xt[l + xs] / yt[l + w];
        }
    }
    for (Index l = 0; l < w; ++l) {
        x[l] = x[l] / y[l];
    }
}

EDGESMOOTH_INLINE void sweepBand(double* x, Index xs, double* y, const double* a, Index w,
                                 std::int32_t n)
{
    switch (w) {
        case 32: sweepBand<32>(x, xs, y, a, w, n); break;
        case 16: sweepBand<16>(x, xs, y, a, w, n); break;
        case 8: sweepBand<8>(x, xs, y, a, w, n); break;
        case 4: sweepBand<4>(x, xs, y, a, w, n); break;
        default: sweepBand<0>(x, xs, y, a, w, n); break;
    }
}

// One pass over every band of lines. Link weights a = exp(L * d): the
// product rounded, then the exponential.
EDGESMOOTH_INLINE void filterPassBody(const WorkImage& W, const double* dist,
                                      const PassBands& bands, bool rows, double L, double* x,
                                      double* y, double* a)
{
    for (std::int32_t first = 0; first < bands.lines; first += bands.width) {
        const std::int32_t w = std::min(bands.width, bands.lines - first);
        const Index count = static_cast<Index>(w) * bands.length;
        scaleBand(a, dist + static_cast<Index>(first) * bands.length, count, L);
        repro::expArray(a, a, static_cast<std::size_t>(count));
        if (rows) {
            sweepBand(W.data + first, W.stride, y, a, w, bands.length);
        } else {
            gatherColumnBand(x, W, first, w);
            sweepBand(x, w, y, a, w, bands.length);
            scatterColumnBand(W, x, first, w);
        }
    }
}

// The pass in the build's own instruction set and, where it can be targeted,
// in AVX2: the same operations on wider registers, so the same bits.
void filterPassBaseline(const WorkImage& W, const double* dist, const PassBands& bands, bool rows,
                        double L, double* x, double* y, double* a)
{
    filterPassBody(W, dist, bands, rows, L, x, y, a);
}

#if EDGESMOOTH_X86_VARIANTS
EDGESMOOTH_TARGET_AVX2 void filterPassAvx2(const WorkImage& W, const double* dist,
                                           const PassBands& bands, bool rows, double L, double* x,
                                           double* y, double* a)
{
    filterPassBody(W, dist, bands, rows, L, x, y, a);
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

void smoothFirstOrderWith(PassIsa isa, double* output, const double* noisy,
                          const double* horizontal, const double* vertical, double sigma_s,
                          double sigma_r, double threshold, std::int32_t iterations, std::int32_t M,
                          std::int32_t N)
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
    auto image = newPlane(stride * N);
    auto dH = newPlane(count);
    auto dV = newPlane(count);
    auto x = newPlane(bandCount);
    auto y = newPlane(bandCount);
    auto a = newPlane(bandCount);
    const WorkImage W{image.get(), stride, M, N};

    loadWorkImage(W, noisy);
    const double ratio = sigma_s / sigma_r;
    fillBandDistances(dH.get(), horizontal, threshold, ratio, 1.0, M, true, across);
    fillBandDistances(dV.get(), vertical, threshold, ratio, 1.0, M, false, down);

    if (iterations > 0) {
        const IterationSchedule schedule(sigma_s, iterations);
        const FilterPass filterPass = filterPassFor(isa);
        for (std::int32_t j = 0; j < iterations; ++j) {
            const double L = schedule.logBase(j);
            filterPass(W, dH.get(), across, true, L, x.get(), y.get(), a.get());
            filterPass(W, dV.get(), down, false, L, x.get(), y.get(), a.get());
        }
    }
    storeWorkImage(output, W);
}

void smoothFirstOrder(double* output, const double* noisy, const double* horizontal,
                      const double* vertical, double sigma_s, double sigma_r, double threshold,
                      std::int32_t iterations, std::int32_t M, std::int32_t N)
{
    smoothFirstOrderWith(bestPassIsa(), output, noisy, horizontal, vertical, sigma_s, sigma_r,
                         threshold, iterations, M, N);
}

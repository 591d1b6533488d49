#include "single/smooth_first_order.h"

#include "common/band_pass.h"
#include "common/exp_log.h"

#include <algorithm>

namespace {

// Band buffers: values x, weights y and link weights a.
constexpr int kBandBuffers = 3;

// The recursion subtracts the neighbour times c = -a, the negated link weight.
// The weight a itself is stored and the step written x + (p * a): IEEE
// subtraction of -(p * a) is by definition the addition of p * a, and
// negation is exact, so every result is the same as with c.
//
// kWidth > 0 fixes the band width at compile time, so the lane loops unroll
// into whole vector registers; 0 takes it from `width` (the last band).
template <int kWidth>
inline void feed(double* __restrict cur, const double* __restrict prev, const double* __restrict a,
                 Index width)
{
    const Index w = kWidth > 0 ? kWidth : width;
    for (Index l = 0; l < w; ++l) {
        cur[l] = cur[l] + (prev[l] * a[l]);
    }
}

// The weight plane starts as ones, so its forward step is 1 + (prev * a).
template <int kWidth>
inline void feedOnes(double* __restrict cur, const double* __restrict prev, const double* __restrict a,
                     Index width)
{
    const Index w = kWidth > 0 ? kWidth : width;
    for (Index l = 0; l < w; ++l) {
        cur[l] = 1.0 + (prev[l] * a[l]);
    }
}

template <int kWidth>
inline void divide(double* __restrict x, const double* __restrict y, Index width)
{
    const Index w = kWidth > 0 ? kWidth : width;
    for (Index l = 0; l < w; ++l) {
        x[l] = x[l] / y[l];
    }
}

// Forward sweep, then backward sweep, of a band's values x and weights y
// with link weights a (a at t belongs to the link t-1..t, so the backward
// step into t reads a at t + 1); each position is divided as soon as the
// backward sweep has left it, so x ends as the result.
template <int kWidth>
void sweepBand(double* x, double* y, const double* a, Index width, std::int32_t n)
{
    const Index w = kWidth > 0 ? kWidth : width;
    std::fill_n(y, w, 1.0);
    for (std::int32_t t = 1; t < n; ++t) {
        const Index at = t * w;
        feed<kWidth>(x + at, x + at - w, a + at, w);
        feedOnes<kWidth>(y + at, y + at - w, a + at, w);
    }
    for (std::int32_t t = n - 2; t >= 0; --t) {
        const Index at = t * w;
        feed<kWidth>(x + at, x + at + w, a + at + w, w);
        feed<kWidth>(y + at, y + at + w, a + at + w, w);
        divide<kWidth>(x + at + w, y + at + w, w);
    }
    divide<kWidth>(x, y, w);
}

void sweepBand(double* x, double* y, const double* a, Index w, std::int32_t n)
{
    switch (w) {
    case 32: sweepBand<32>(x, y, a, w, n); break;
    case 16: sweepBand<16>(x, y, a, w, n); break;
    case 8: sweepBand<8>(x, y, a, w, n); break;
    case 4: sweepBand<4>(x, y, a, w, n); break;
    default: sweepBand<0>(x, y, a, w, n); break;
    }
}

// a = exp(L * d) in place: the product rounded, then the exponential.
void linkWeights(double* a, double L, Index count)
{
    for (Index p = 0; p < count; ++p) {
        a[p] = L * a[p];
    }
    repro::expArray(a, a, static_cast<std::size_t>(count));
}

void filterPass(const WorkImage& W, const WorkImage& dist, const PassBands& bands, bool rows, double L,
                double* x, double* y, double* a)
{
    for (std::int32_t first = 0; first < bands.lines; first += bands.width) {
        const std::int32_t w = std::min(bands.width, bands.lines - first);
        gatherBand(x, W, rows, first, w);
        gatherBand(a, dist, rows, first, w);
        linkWeights(a, L, static_cast<Index>(w) * bands.length);
        sweepBand(x, y, a, w, bands.length);
        scatterBand(W, x, rows, first, w);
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
    const PassBands across = rowBands(M, N, kBandBuffers);
    const PassBands down = columnBands(M, N, kBandBuffers);
    const Index bandCount =
        std::max(static_cast<Index>(across.width) * N, static_cast<Index>(down.width) * M);

    const Index stride = workStride(M);
    auto image = newPlane(stride * N);
    auto horizontalDistance = newPlane(stride * N);
    auto verticalDistance = newPlane(stride * N);
    auto x = newPlane(bandCount);
    auto y = newPlane(bandCount);
    auto a = newPlane(bandCount);
    const WorkImage W{image.get(), stride, M, N};
    const WorkImage dH{horizontalDistance.get(), stride, M, N};
    const WorkImage dV{verticalDistance.get(), stride, M, N};

    loadWorkImage(W, noisy);
    const double ratio = sigma_s / sigma_r;
    fillDistances(dH, horizontal, threshold, ratio, 1.0);
    fillDistances(dV, vertical, threshold, ratio, 1.0);

    if (iterations > 0) {
        const IterationSchedule schedule(sigma_s, iterations);
        for (std::int32_t j = 0; j < iterations; ++j) {
            const double L = schedule.logBase(j);
            filterPass(W, dH, across, true, L, x.get(), y.get(), a.get());
            filterPass(W, dV, down, false, L, x.get(), y.get(), a.get());
        }
    }
    storeWorkImage(output, W);
}

#include "common/recursive_filter.h"

#include "common/exp_log.h"

#include <algorithm>
#include <cmath>

Index planeSize(std::int32_t M, std::int32_t N)
{
    if (M <= 0 || N <= 0) {
        return 0;
    }
    return static_cast<Index>(M) * static_cast<Index>(N);
}

std::unique_ptr<double[]> newPlane(Index count)
{
    return std::unique_ptr<double[]>(new double[static_cast<std::size_t>(count)]);
}

IterationSchedule::IterationSchedule(double sigma_s, std::int32_t iterations)
    : s2_(std::sqrt(2.0)),
      k_(std::sqrt(3.0) * sigma_s),
      d_(std::sqrt(std::pow(4.0, static_cast<double>(iterations)) - 1.0)),
      iterations_(iterations)
{
}

double IterationSchedule::logBase(std::int32_t j) const
{
    const std::int32_t e = iterations_ - j - 1;
    const double sigmaH = (std::pow(2.0, static_cast<double>(e)) * k_) / d_;
    const double P = repro::exp(-(s2_ / sigmaH));
    return repro::log(P);
}

namespace {

// Visits a column-major M x N image in square tiles, handing each element's
// column-major and row-major positions to `op`, so that both the strided reads
// and the strided writes of a transposition stay within a few cache lines.
template <class Op>
void forEachTransposed(std::int32_t M, std::int32_t N, Op op)
{
    constexpr std::int32_t kTile = 32;
    for (std::int32_t jb = 0; jb < N; jb += kTile) {
        const std::int32_t je = std::min(N, jb + kTile);
        for (std::int32_t ib = 0; ib < M; ib += kTile) {
            const std::int32_t ie = std::min(M, ib + kTile);
            for (std::int32_t i = ib; i < ie; ++i) {
                for (std::int32_t j = jb; j < je; ++j) {
                    op(static_cast<Index>(i) + static_cast<Index>(j) * M,
                       static_cast<Index>(i) * N + j);
                }
            }
        }
    }
}

inline double clippedDistance(double g, double threshold, double ratio, double base)
{
    double excess = std::fabs(g) - threshold;
    if (!(excess > 0.0)) {
        excess = +0.0;
    }
    return (excess * ratio) + base;
}

}  // namespace

void fillDistances(double* dist, const double* map, double threshold, double ratio, double base,
                   std::int32_t M, std::int32_t N, bool transpose)
{
    if (transpose) {
        forEachTransposed(M, N, [&](Index col, Index row) {
            dist[row] = clippedDistance(map[col], threshold, ratio, base);
        });
        return;
    }
    const Index count = planeSize(M, N);
    for (Index p = 0; p < count; ++p) {
        dist[p] = clippedDistance(map[p], threshold, ratio, base);
    }
}

void transposePlane(double* dst, const double* src, std::int32_t M, std::int32_t N)
{
    forEachTransposed(M, N, [&](Index col, Index row) { dst[row] = src[col]; });
}

void dividePlanes(double* out, const double* x, const double* y, std::int32_t M, std::int32_t N,
                  bool transpose)
{
    if (transpose) {
        forEachTransposed(M, N, [&](Index col, Index row) { out[row] = x[col] / y[col]; });
        return;
    }
    const Index count = planeSize(M, N);
    for (Index p = 0; p < count; ++p) {
        out[p] = x[p] / y[p];
    }
}

void fillNegatedWeights(double* c, const double* d, double L, Index count)
{
    for (Index p = 0; p < count; ++p) {
        c[p] = L * d[p];
    }
    repro::expArray(c, c, static_cast<std::size_t>(count));
    for (Index p = 0; p < count; ++p) {
        c[p] = -c[p];
    }
}

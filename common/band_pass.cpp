#include "common/band_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Band buffers of a pass are kept within about half of a 512 KiB per-core
// cache, so a band's sweeps never go out to the shared cache.
constexpr Index kBandBudgetBytes = 256 * 1024;
constexpr std::int32_t kWidestBand = 32;
constexpr std::int32_t kNarrowestBand = 8;

std::int32_t bandWidth(std::int32_t lines, std::int32_t length, int buffers)
{
    std::int32_t w = kWidestBand;
    while (w > kNarrowestBand &&
           static_cast<Index>(buffers) * length * w * static_cast<Index>(sizeof(double)) >
               kBandBudgetBytes) {
        w /= 2;
    }
    return std::max<std::int32_t>(1, std::min(w, lines));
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

Index workStride(std::int32_t rows)
{
    // Short columns are not padded: a 1 x N image must not grow eightfold.
    if (rows < 64) {
        return rows;
    }
    Index stride = (static_cast<Index>(rows) + 7) / 8 * 8;
    if ((stride / 8) % 2 == 0) {
        stride += 8;
    }
    return stride;
}

PassBands rowBands(std::int32_t M, std::int32_t N, int buffers)
{
    return PassBands{M, N, bandWidth(M, N, buffers)};
}

PassBands columnBands(std::int32_t M, std::int32_t N, int buffers)
{
    return PassBands{N, M, bandWidth(N, M, buffers)};
}

bool passIsaSupported(PassIsa isa)
{
    if (isa == PassIsa::baseline) {
        return true;
    }
#if EDGESMOOTH_X86_VARIANTS
    return cpuHasAvx2();
#else
    return false;
#endif
}

PassIsa bestPassIsa()
{
    static const PassIsa best = passIsaSupported(PassIsa::avx2) ? PassIsa::avx2 : PassIsa::baseline;
    return best;
}

void fillBandDistances(double* dist, const double* map, double threshold, double ratio, double base,
                       std::int32_t M, bool rows, const PassBands& bands)
{
    if (rows) {
        // Row line i at position t is element (i, t): read the map column by
        // column, writing each band's run of w at position t.
        for (std::int32_t t = 0; t < bands.length; ++t) {
            const double* column = map + static_cast<Index>(t) * M;
            for (std::int32_t first = 0; first < bands.lines; first += bands.width) {
                const std::int32_t w = std::min(bands.width, bands.lines - first);
                double* out =
                    dist + static_cast<Index>(first) * bands.length + static_cast<Index>(t) * w;
                for (std::int32_t l = 0; l < w; ++l) {
                    out[l] = clippedDistance(column[first + l], threshold, ratio, base);
                }
            }
        }
        return;
    }
    // Column line c at position t is element (t, c).
    for (std::int32_t first = 0; first < bands.lines; first += bands.width) {
        const std::int32_t w = std::min(bands.width, bands.lines - first);
        double* out = dist + static_cast<Index>(first) * bands.length;
        for (std::int32_t l = 0; l < w; ++l) {
            const double* column = map + static_cast<Index>(first + l) * M;
            for (std::int32_t t = 0; t < bands.length; ++t) {
                out[static_cast<Index>(t) * w + l] =
                    clippedDistance(column[t], threshold, ratio, base);
            }
        }
    }
}

void loadWorkImage(const WorkImage& W, const double* image)
{
    for (std::int32_t j = 0; j < W.cols; ++j) {
        std::memcpy(W.data + j * W.stride, image + static_cast<Index>(j) * W.rows,
                    static_cast<std::size_t>(W.rows) * sizeof(double));
    }
}

void storeWorkImage(double* image, const WorkImage& W)
{
    for (std::int32_t j = 0; j < W.cols; ++j) {
        std::memcpy(image + static_cast<Index>(j) * W.rows, W.data + j * W.stride,
                    static_cast<std::size_t>(W.rows) * sizeof(double));
    }
}

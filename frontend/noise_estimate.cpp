#include "common/fp_strict.h"

#include "frontend/noise_estimate.h"

#include "frontend/kernels/front_end_kernels.h"
#include "frontend/noise_model.h"
#include "common/prefetch.h"
#include "frontend/tiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace edgesmooth {
namespace {

// cos(j pi / 16) and cos(j pi / 32), correctly rounded: the cosines of the
// two DCTs, so that no platform's cos enters the estimate.
constexpr double kCos16[9] = {1.0,
                              0.9807852804032304,
                              0.9238795325112867,
                              0.8314696123025452,
                              0.7071067811865476,
                              0.5555702330196022,
                              0.3826834323650898,
                              0.19509032201612828,
                              0.0};
constexpr double kCos32[17] = {1.0,
                               0.9951847266721969,
                               0.9807852804032304,
                               0.9569403357322088,
                               0.9238795325112867,
                               0.881921264348355,
                               0.8314696123025452,
                               0.773010453362737,
                               0.7071067811865476,
                               0.6343932841636455,
                               0.5555702330196022,
                               0.47139673682599764,
                               0.3826834323650898,
                               0.2902846772544624,
                               0.19509032201612828,
                               0.0980171403295606,
                               0.0};
constexpr double kSqrtEighth = 0.3535533905932738;  // sqrt(1 / 8)

// The orthonormal B-point DCT-II: d[u][n] = a_u cos((2n + 1) u pi / (2B)),
// a_0 = sqrt(1 / B), a_u = sqrt(2 / B), the cosine folded onto the table.
struct Dct {
    int points;
    int first;  // the lowest frequency of H
    double d[16][16];
};

Dct dctOf(int points)
{
    Dct t{};
    t.points = points;
    t.first = points == 8 ? 5 : 10;
    const double* table = points == 8 ? kCos16 : kCos32;
    const double a0 = points == 8 ? kSqrtEighth : 0.25;
    const double a = points == 8 ? 0.5 : kSqrtEighth;
    for (int u = 0; u < points; ++u) {
        for (int n = 0; n < points; ++n) {
            int k = ((2 * n + 1) * u) % (4 * points);
            k = k > 2 * points ? 4 * points - k : k;
            const double c = k > points ? -table[2 * points - k] : table[k];
            t.d[u][n] = (u == 0 ? a0 : a) * c;
        }
    }
    return t;
}

struct Energies {
    double T;
    double H;
};

// A line's block of 16 consecutive samples x[0..15].
Energies lineEnergies(const double* x, const Dct& D)
{
    double sum = 0.0;
    for (int n = 0; n < 16; ++n) {
        sum = sum + x[n];
    }
    const double mean = sum / 16.0;
    double ac = 0.0;
    for (int n = 0; n < 16; ++n) {
        const double d = x[n] - mean;
        ac = ac + d * d;
    }
    double H = 0.0;
    for (int u = D.first; u < 16; ++u) {
        double c = 0.0;
        for (int n = 0; n < 16; ++n) {
            c = c + D.d[u][n] * x[n];
        }
        H = H + c * c;
    }
    return Energies{ac - H, H};
}

constexpr Index kBlocksPerClaim = 128;  // of a line

bool isPlane(std::int32_t rows, std::int32_t cols)
{
    return rows >= 8 && cols >= 8;
}

// Lines along the longer side: `lines` of `length` samples, sample j of
// line i at i * lineStep + j * sampleStep.
struct Lines {
    Index lines;
    Index length;
    Index lineStep;
    Index sampleStep;
};

Lines linesOf(std::int32_t rows, std::int32_t cols)
{
    if (rows > cols) {
        return Lines{cols, rows, rows, 1};  // columns
    }
    return Lines{rows, cols, 1, rows};  // rows
}

Index blockCount(std::int32_t rows, std::int32_t cols)
{
    if (isPlane(rows, cols)) {
        return static_cast<Index>(rows / 8) * (cols / 8);
    }
    const Lines l = linesOf(rows, cols);
    return l.lines * (l.length / 16);
}

// The K-th least of values[0..n) (none NaN), its K least first: K is a
// small share of n, so a heap of the K least so far sees most values in one
// comparison with its top, a few times faster than std::nth_element; where
// the values come in an order that keeps the heap changing (falling down
// the picture, say), std::nth_element after all. Either way the K-th least
// value, the one the selection compares with (a zero's sign aside).
double leastOf(double* values, Index n, Index K)
{
    std::make_heap(values, values + K);
    Index changes = 0;
    for (Index i = K; i < n && changes <= n / 16; ++i) {
        if (values[i] < values[0]) {
            std::pop_heap(values, values + K);
            std::swap(values[K - 1], values[i]);
            std::push_heap(values, values + K);
            ++changes;
        }
    }
    if (changes > n / 16) {
        std::nth_element(values, values + (K - 1), values + n);
        return values[K - 1];
    }
    return values[0];
}

}  // namespace

double flattestDeviation(const double* T, const double* H, Index nB, double* order, int coefficients)
{
    Index finite = 0;
    for (Index b = 0; b < nB; ++b) {
        if (std::isfinite(T[b]) && std::isfinite(H[b])) {
            order[finite++] = T[b];
        }
    }
    if (finite == 0) {
        return 0.0;
    }
    const Index K = std::max((finite + 199) / 200, std::min<Index>(48, (finite + 3) / 4));
    // The K flattest by (T, index): those below the K-th least T, then the
    // first of those at it by index; selected on T alone, then their
    // indices (over the values, no longer needed) put in that order.
    const double bound = leastOf(order, finite, K);
    Index ties = K - static_cast<Index>(std::count_if(order, order + K, [bound](double t) { return t < bound; }));
    Index n = 0;
    for (Index b = 0; b < nB && n < K; ++b) {
        if (std::isfinite(T[b]) && std::isfinite(H[b]) && (T[b] < bound || (T[b] == bound && ties-- > 0))) {
            order[n++] = static_cast<double>(b);
        }
    }
    const auto flatter = [T](double a, double b) {
        return T[static_cast<Index>(a)] < T[static_cast<Index>(b)] ||
               (T[static_cast<Index>(a)] == T[static_cast<Index>(b)] && a < b);
    };
    std::sort(order, order + K, flatter);
    double sum = 0.0;
    for (Index k = 0; k < K; ++k) {
        sum = sum + H[static_cast<Index>(order[k])];
    }
    return std::sqrt(sum / (static_cast<double>(coefficients) * static_cast<double>(K)));
}

namespace {

// Whether any of `count` pixels `step` apart from `first` is missing.
bool anyMarked(const std::uint8_t* marks, std::uint8_t missing, Index first, Index count, Index step)
{
    if (marks == nullptr) {
        return false;
    }
    for (Index k = 0; k < count; ++k) {
        if ((marks[first + k * step] & missing) != 0) {
            return true;
        }
    }
    return false;
}

// Half the mean squared difference of neighbours along the lines.
double fromDifferences(const PixelImage& image, std::int32_t channel, const std::uint8_t* marks, std::uint8_t missing)
{
    const Lines l = linesOf(image.rows, image.cols);
    const Index at = planeOffset(image, channel);
    double sum = 0.0;
    Index count = 0;
    for (Index i = 0; i < l.lines; ++i) {
        for (Index j = 1; j < l.length; ++j) {
            const double d = unitValue(image.data, image.cls, at + i * l.lineStep + j * l.sampleStep) -
                             unitValue(image.data, image.cls, at + i * l.lineStep + (j - 1) * l.sampleStep);
            if (std::isfinite(d) && !anyMarked(marks, missing, i * l.lineStep + (j - 1) * l.sampleStep, 2, l.sampleStep)) {
                sum = sum + d * d;
                ++count;
            }
        }
    }
    return count == 0 ? 0.0 : std::sqrt((sum / static_cast<double>(count)) / 2.0);
}

// Rows [tile.row0, tile.row1) of the tile's columns of a plane at `at`, as
// unit doubles, column after column, the columns ahead prefetched.
void readTile(const PixelImage& image, Index at, const Region& tile, const IsaKernels& kernels, double* values)
{
    const char* data = static_cast<const char*>(image.data);
    const Index elementSize = static_cast<Index>(elementBytes(image.cls));
    const Index height = tile.rows();
    for (Index c = tile.col0; c < tile.col1; ++c) {
        if (c + kColumnsAhead < tile.col1) {
            prefetchBytes(data + (at + (c + kColumnsAhead) * image.rows + tile.row0) * elementSize,
                          height * elementSize);
        }
        kernels.readUnits(image.data, image.cls, at + c * image.rows + tile.row0, height,
                          values + (c - tile.col0) * height);
    }
}

}  // namespace

void noiseDct8(double d[8][8])
{
    const Dct D = dctOf(8);
    for (int u = 0; u < 8; ++u) {
        for (int n = 0; n < 8; ++n) {
            d[u][n] = D.d[u][n];
        }
    }
}

void planeBlockEnergies(const PixelImage& image, std::int32_t channel, Isa isa, WorkerTeam& team, int workers,
                        const BlockEnergies& blocks, const BlockColumnVisitor* visit)
{
    const Dct D = dctOf(8);
    double high[3][8];
    for (int u = 0; u < 3; ++u) {
        for (int n = 0; n < 8; ++n) {
            high[u][n] = D.d[5 + u][n];
        }
    }
    const FrontEndKernels& kernels = frontEndKernelsFor(isa);
    const IsaKernels& conversions = kernelsFor(isa);
    const Index at = planeOffset(image, channel);
    const Index M = image.rows;
    const Index blockRows = M / 8;
    const Index used = blockRows * 8;
    const Index usedCols = static_cast<Index>(image.cols / 8) * 8;
    const Tiles tiles = tilesOf(used, usedCols);
    team.forEach(std::min<int>(workers, static_cast<int>(std::min<Index>(tiles.count(), kMostWorkers))), tiles.count(),
                 [&](int w, Index t) {
                     const Region tile = tileRegion(tiles, t, used, usedCols);
                     double* values = blocks.tiles + w * blocks.tileStride;
                     const Index height = tile.rows();
                     readTile(image, at, tile, conversions, values);
                     for (Index c = tile.col0; c < tile.col1; c += 8) {
                         const Index first = tile.row0 / 8 + blockRows * (c / 8);
                         const bool stats = blocks.mean != nullptr;
                         kernels.noiseBlocks(NoiseBlocks{values + (c - tile.col0) * height, height, height / 8, high,
                                                         blocks.T + first, blocks.H + first,
                                                         stats ? blocks.mean + first : nullptr,
                                                         stats ? blocks.low + first : nullptr,
                                                         stats ? blocks.high + first : nullptr});
                         for (Index r = tile.row0; r < tile.row1 && blocks.marks != nullptr; r += 8) {
                             const Index b = r / 8 + blockRows * (c / 8);
                             for (Index k = 0; k < 8; ++k) {
                                 if (anyMarked(blocks.marks, blocks.missing, (c + k) * M + r, 8, 1)) {
                                     blocks.T[b] = std::numeric_limits<double>::infinity();
                                 }
                             }
                         }
                         if (visit != nullptr) {
                             (*visit)(w, values + (c - tile.col0) * height, height, tile.row0, tile.row1, c);
                         }
                     }
                 });
}

namespace {

// The energies of a line's blocks of 16 samples along its longer side,
// kBlocksPerClaim blocks a claim.
void lineBlockEnergies(const PixelImage& image, std::int32_t channel, Index nB, WorkerTeam& team, int workers,
                       const BlockEnergies& blocks)
{
    const Dct D = dctOf(16);
    const Lines l = linesOf(image.rows, image.cols);
    const Index at = planeOffset(image, channel);
    const Index perLine = l.length / 16;
    const Index claims = (nB + kBlocksPerClaim - 1) / kBlocksPerClaim;
    team.forEach(std::min<int>(workers, static_cast<int>(std::min<Index>(claims, kMostWorkers))), claims,
                 [&](int w, Index claim) {
                     double* x = blocks.tiles + w * blocks.tileStride;
                     for (Index b = claim * kBlocksPerClaim; b < std::min(nB, (claim + 1) * kBlocksPerClaim); ++b) {
                         const Index line = b / perLine;
                         const Index first = at + line * l.lineStep + (b % perLine) * 16 * l.sampleStep;
                         if (l.sampleStep == 1) {
                             readUnit(image.data, image.cls, first, 16, x);
                         } else {
                             for (Index n = 0; n < 16; ++n) {
                                 x[n] = unitValue(image.data, image.cls, first + n * l.sampleStep);
                             }
                         }
                         const Energies e = lineEnergies(x, D);
                         blocks.T[b] = e.T;
                         blocks.H[b] = e.H;
                         if (anyMarked(blocks.marks, blocks.missing, first - at, 16, l.sampleStep)) {
                             blocks.T[b] = std::numeric_limits<double>::infinity();
                         }
                     }
                 });
}

}  // namespace

Index noiseScratchCount(std::int32_t rows, std::int32_t cols)
{
    return std::max(3 * blockCount(rows, cols) + 1, noiseModelScratchCount(rows, cols));
}

Index noiseTileCount(std::int32_t rows, std::int32_t cols)
{
    (void)rows;
    (void)cols;
    return std::max<Index>(kTileSide * kTileSide, 16 * kBlocksPerClaim);
}

double estimateNoise(const PixelImage& image, std::int32_t channel, Isa isa, WorkerTeam& team, int workers,
                     double* scratch, double* tiles, Index tileStride, const std::uint8_t* marks, std::uint8_t missing)
{
    const Index nB = blockCount(image.rows, image.cols);
    if (nB == 0) {
        return fromDifferences(image, channel, marks, missing);
    }
    const BlockEnergies blocks{scratch, scratch + nB, tiles, tileStride, marks, missing};
    double* order = scratch + 2 * nB;
    if (isPlane(image.rows, image.cols)) {
        planeBlockEnergies(image, channel, isa, team, workers, blocks, nullptr);
        return flattestDeviation(blocks.T, blocks.H, nB, order, 9);
    }
    lineBlockEnergies(image, channel, nB, team, workers, blocks);
    return flattestDeviation(blocks.T, blocks.H, nB, order, 6);
}

}  // namespace edgesmooth

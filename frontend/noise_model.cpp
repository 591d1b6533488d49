#include "common/fp_strict.h"

#include "frontend/noise_model.h"

#include "common/exp/exp_log.h"
#include "common/prefetch.h"
#include "frontend/kernels/front_end_kernels.h"
#include "frontend/noise_estimate.h"
#include "frontend/tiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace edgesmooth {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The intensity bins of the fit over the class's range, the fewest blocks
// a bin is read from, and the blocks the fit selects: a quarter of the
// usable ones, at least 256 (on the tuning pictures' photon noise a within
// 20 % in 24 of 30 cases, where a tenth, a sixth, a third and a half gave
// 18, 21, 23 and 23: a tenth keeps too few bins at the bright end).
constexpr int kBins = 16;
constexpr Index kFewestInBin = 8;
constexpr Index kFewestSelected = 256;
constexpr Index kSelectedShare = 4;
// A bin more than this above the fit holds texture; a block with more
// pixels than this at a limit is clipped.
constexpr double kTextureRatio = 1.3;
constexpr double kClippedPixels = 2.0;
// The slope a is kept where the fit with it lowers the weighted residual
// by more than kSlopeTest^2 times its scale: a 3-sigma test.
constexpr double kSlopeTest = 3.0;

// Sampled blocks of the JPEG grid test (on the grid and shifted by 4), the
// steps tried and what makes a step found: 50 coefficients or more off
// zero whose mean 1 - 12 r^2, r their distance to the nearest multiple in
// steps, exceeds one half (0 on average for no clustering).
constexpr Index kJpegSamples = 2048;
constexpr int kLargestStep = 80;
constexpr Index kFewestOffZero = 50;
constexpr double kClustered = 0.5;
constexpr double kOffZero = 1.5;

// The quantisation table of the JPEG standard's luminance (Annex K), row u
// the vertical frequency; encoders scale it by their quality.
constexpr double kLuminanceTable[8][8] = {
    {16, 11, 10, 16, 24, 40, 51, 61},      {12, 12, 14, 19, 26, 58, 60, 55},
    {14, 13, 16, 24, 40, 57, 69, 56},      {14, 17, 22, 29, 51, 87, 80, 62},
    {18, 22, 37, 56, 68, 109, 103, 77},    {24, 35, 55, 64, 81, 104, 113, 92},
    {49, 64, 78, 87, 103, 121, 120, 101},  {72, 92, 95, 98, 112, 100, 103, 99}};
// A normal law clipped at a limit in k of 64 pixels, k = 16..48, its mean
// t sigma from the limit, t = -Phi^-1(k / 64): the second moment about the
// limit of the values not clipped over sigma^2, 1 + t^2 + t phi(t) / Phi(t).
constexpr double kClippedMoment[33] = {
    1.7407191446233998,  1.6715847289719545,  1.6072131783512731,  1.5470410953969205,  1.4905950738181259,
    1.4374736572712414,  1.3873335667528928,  1.3398790424766172,  1.2948534935909017,  1.2520328820368631,
    1.2112204260303698,  1.1722423193250142,  1.1349442405677028,  1.0991884830437948,  1.0648515757373707,
    1.0318222964669532,  1.0,                 0.96929320063911883, 0.93961836130165288, 0.91089885063459441,
    0.88306403696728619, 0.85604849343972134, 0.82979129283567765, 0.80423537376534338, 0.77932696206215479,
    0.75501503269226888, 0.73125079816653482, 0.70798720937163273, 0.68517845379895947, 0.66277943414382945,
    0.64074520682246427, 0.6190303545313327,  0.59758825860809128};
// The first five AC frequencies in zig-zag order, (u, v).
constexpr int kFirstFrequencies[5][2] = {{1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}};

// What each block leaves for the fit, by block index (T and H are the
// energies' arrays, H turned into 9 times the block's variance estimate).
struct BlockStats {
    double* mean;
    double* relVar;    // the variance of the block's variance estimate over sigma^4
    double* low;       // the least present value, and how many pixels hold it
    double* lowCount;
    double* high;
    double* highCount;
    double* lowTail;   // sum (x - low)^2 over the pixels above low
    double* highTail;  // sum (high - x)^2 over the pixels below high
};

struct Scratch {
    double* T;
    double* H;
    double* order;
    double* rank;
    BlockStats stats;
    std::uint8_t* bin;  // each block's intensity bin, once the image's extremes are known
    double* onGrid;     // kJpegSamples x 64 coefficients
    double* offGrid;    // kJpegSamples x 5
};

constexpr Index kScratchArrays = 12;

Scratch scratchOf(double* scratch, Index nB)
{
    Scratch s;
    s.T = scratch;
    s.H = scratch + nB;
    s.order = scratch + 2 * nB;
    s.rank = scratch + 3 * nB;
    double* p = scratch + 4 * nB;
    s.stats = BlockStats{p, p + nB, p + 2 * nB, p + 3 * nB, p + 4 * nB, p + 5 * nB, p + 6 * nB, p + 7 * nB};
    s.bin = reinterpret_cast<std::uint8_t*>(scratch + kScratchArrays * nB);
    s.onGrid = scratch + kScratchArrays * nB + (nB + 7) / 8;
    s.offGrid = s.onGrid + 64 * std::min(nB, kJpegSamples);
    return s;
}

// The pixels of an incomplete block at its least and greatest value
// (s.low[b] and s.high[b]) and the tails off them, over the present
// samples in their order, column after column.
void extremeTallies(const double* x, Index stride, const bool present[8][8], Index b, const BlockStats& s)
{
    const double low = s.low[b];
    const double high = s.high[b];
    double lowCount = 0.0, highCount = 0.0, lowTail = 0.0, highTail = 0.0;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            if (present[j][i]) {
                const double v = x[j * stride + i];
                if (v == low) {
                    lowCount = lowCount + 1.0;
                } else {
                    lowTail = lowTail + (v - low) * (v - low);
                }
                if (v == high) {
                    highCount = highCount + 1.0;
                } else {
                    highTail = highTail + (high - v) * (high - v);
                }
            }
        }
    }
    s.lowCount[b] = lowCount;
    s.highCount[b] = highCount;
    s.lowTail[b] = lowTail;
    s.highTail[b] = highTail;
}

// The statistics of an incomplete block from its samples x(m, n) =
// x[n * stride + m], the present ones marked (a complete block keeps the
// kernel's T, H, mean and extremes, a variance H / 9 of relative variance
// 2 / 9, and its tallies are taken where it reaches the image's extremes).
// Its variance D comes from the second differences d = x(j-1) - 2 x(j) +
// x(j+1) along rows and columns over the triples present, D = sum d^2 /
// (6 c), E D = sigma^2 under white noise and 0 on a ramp; D = x' B x with
// trace B = 1, so its relative variance is 2 trace(B^2). Its texture T, of
// T's mean 54 sigma^2 under white noise, is the mean of two measures that
// choosing the flattest by does not bias D: the energy of the ramp fitted
// to the present pixels (independent of D, which a ramp does not reach),
// and the scaled deviation from the mean s sum (x - mean)^2, s = 54 /
// (n - 1), less lambda D, lambda = s / trace(B^2) (uncorrelated with D),
// which sees fine texture too. On the tuning pictures with 30 % missing,
// the first alone read texture as noise (+233 % on grass at 0.02), the
// second alone kept a bias of +6 % on flat areas.
void blockStats(const double* x, Index stride, const bool present[8][8], Index b, double& T, double& H,
                const BlockStats& s)
{
    Index n = 0;
    double sum = 0.0;
    double low = kInf;
    double high = -kInf;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            if (present[j][i]) {
                const double v = x[j * stride + i];
                sum = sum + v;
                low = std::min(low, v);
                high = std::max(high, v);
                ++n;
            }
        }
    }
    if (n == 0) {
        s.mean[b] = std::numeric_limits<double>::quiet_NaN();
        T = kInf;
        return;
    }
    const double mean = sum / static_cast<double>(n);
    double ac = 0.0;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            if (present[j][i]) {
                const double d = x[j * stride + i] - mean;
                ac = ac + d * d;
            }
        }
    }
    s.mean[b] = mean;
    s.low[b] = low;
    s.high[b] = high;
    extremeTallies(x, stride, present, b, s);
    // Triples along columns (centre (i, j), i = 1..6) and along rows
    // (centre (i, j), j = 1..6) whose three pixels are present.
    bool down[8][8] = {};
    bool across[8][8] = {};
    double squares = 0.0;
    Index c = 0;
    for (int j = 0; j < 8; ++j) {
        for (int i = 1; i < 7; ++i) {
            if (present[j][i - 1] && present[j][i] && present[j][i + 1]) {
                const double d = (x[j * stride + i - 1] - 2.0 * x[j * stride + i]) + x[j * stride + i + 1];
                squares = squares + d * d;
                down[j][i] = true;
                ++c;
            }
        }
    }
    for (int j = 1; j < 7; ++j) {
        for (int i = 0; i < 8; ++i) {
            if (present[j - 1][i] && present[j][i] && present[j + 1][i]) {
                const double d = (x[(j - 1) * stride + i] - 2.0 * x[j * stride + i]) + x[(j + 1) * stride + i];
                squares = squares + d * d;
                across[j][i] = true;
                ++c;
            }
        }
    }
    if (n < 16 || c < 16) {
        T = kInf;
        return;
    }
    // (6c)^2 trace(B^2) = sum over pairs of triples of (d_t . d_t')^2:
    // 36 for a triple with itself, 16 and 1 for two on one line 1 and 2
    // apart, and the squared product of the weights (1, -2, 1) of the pixel
    // a column's triple shares with a row's.
    double pairs = 36.0 * static_cast<double>(c);
    for (int j = 0; j < 8; ++j) {
        for (int i = 1; i < 7; ++i) {
            if (down[j][i]) {
                pairs = pairs + ((i + 1 < 7 && down[j][i + 1]) ? 32.0 : 0.0) + ((i + 2 < 7 && down[j][i + 2]) ? 2.0 : 0.0);
            }
        }
    }
    for (int j = 1; j < 7; ++j) {
        for (int i = 0; i < 8; ++i) {
            if (across[j][i]) {
                pairs = pairs + ((j + 1 < 7 && across[j + 1][i]) ? 32.0 : 0.0) +
                        ((j + 2 < 7 && across[j + 2][i]) ? 2.0 : 0.0);
            }
        }
    }
    for (int j = 0; j < 8; ++j) {
        for (int i = 1; i < 7; ++i) {
            if (!down[j][i]) {
                continue;
            }
            // The column triple's pixel (i + di, j) is the centre of a row
            // triple at column j or its neighbour's.
            for (int di = -1; di <= 1; ++di) {
                for (int dj = -1; dj <= 1; ++dj) {
                    const int jj = j - dj;
                    if (jj >= 1 && jj < 7 && across[jj][i + di]) {
                        pairs = pairs + 2.0 * (di == 0 ? 4.0 : 1.0) * (dj == 0 ? 4.0 : 1.0);
                    }
                }
            }
        }
    }
    const double six = 6.0 * static_cast<double>(c);
    const double traceB2 = pairs / (six * six);
    const double scale = 54.0 / static_cast<double>(n - 1);
    const double lambda = scale / traceB2;
    if (!(lambda < 45.0)) {
        T = kInf;
        return;
    }
    const double D = squares / six;
    // The ramp fitted to the present pixels: (beta, gamma) from the normal
    // equations of x - mean on the centred coordinates.
    double si = 0.0, sj = 0.0;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            if (present[j][i]) {
                si = si + i;
                sj = sj + j;
            }
        }
    }
    si = si / static_cast<double>(n);
    sj = sj / static_cast<double>(n);
    double sii = 0.0, sjj = 0.0, sij = 0.0, sxi = 0.0, sxj = 0.0;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            if (present[j][i]) {
                const double di = i - si, dj = j - sj, dx = x[j * stride + i] - mean;
                sii = sii + di * di;
                sjj = sjj + dj * dj;
                sij = sij + di * dj;
                sxi = sxi + dx * di;
                sxj = sxj + dx * dj;
            }
        }
    }
    const double det = sii * sjj - sij * sij;
    if (!(det > 0.0)) {
        T = kInf;
        return;
    }
    const double beta = (sjj * sxi - sij * sxj) / det;
    const double gamma = (sii * sxj - sij * sxi) / det;
    T = 0.5 * (27.0 * (beta * sxi + gamma * sxj) + (scale * ac - lambda * D) * (54.0 / (54.0 - lambda)));
    H = 9.0 * D;
    s.relVar[b] = 2.0 * traceB2;
}

// The pixels of block (r, c) present: marked neither missing nor not finite.
void presentOf(const double* x, Index stride, const std::uint8_t* marks, std::uint8_t missing, Index M, Index r,
               Index c, bool present[8][8], bool& complete)
{
    complete = true;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            const bool here = std::isfinite(x[j * stride + i]) &&
                              (marks == nullptr || (marks[(c + j) * M + r + i] & missing) == 0);
            present[j][i] = here;
            complete = complete && here;
        }
    }
}

// Whether block b is complete, its tallies not yet taken, and it reaches
// the image's extremes lo or hi.
bool awaitsTallies(const BlockStats& s, Index b, double lo, double hi)
{
    return s.lowCount[b] < 0.0 && (s.low[b] <= lo || s.high[b] >= hi);
}

// Whether a block clipped at one limit alone, with `count` pixels there,
// is read from its tail (the fit's clipped blocks).
bool readFromTail(bool atLow, bool atHigh, double count)
{
    return atLow != atHigh && count >= 16.0 && count <= 48.0;
}

// The samples of a block (sample (m, n) at x[n * stride + m]) equal to v.
double samplesAt(const double* x, Index stride, double v)
{
    std::int64_t count = 0;
    for (Index n = 0; n < 8; ++n) {
        for (Index m = 0; m < 8; ++m) {
            count += x[n * stride + m] == v ? 1 : 0;
        }
    }
    return static_cast<double>(count);
}

// Blocks down a column of tile values as the kernels take them (block k's
// sample (m, n) at column[n * stride + 8 k + m], k < count <= kTileSide / 8),
// block k of index which[k]: the tallies of those awaiting them, the
// counts at the extremes they reach here, the tails (sums in the samples'
// order, to which a sample at the extreme adds +0) by the kernels where a
// block is read from one.
void talliesOfColumn(const double* column, Index stride, Index count, const Index* which,
                     const FrontEndKernels& kernels, double lo, double hi, const BlockStats& s)
{
    constexpr Index kMost = kTileSide / 8;
    double low[kMost], high[kMost], lowTail[kMost], highTail[kMost];
    bool tallied[kMost];
    bool tails = false;
    for (Index k = 0; k < count; ++k) {
        const Index b = which[k];
        low[k] = s.low[b];
        high[k] = s.high[b];
        tallied[k] = awaitsTallies(s, b, lo, hi);
        if (!tallied[k]) {
            continue;
        }
        const bool atLow = low[k] <= lo;
        const bool atHigh = high[k] >= hi;
        const double lowCount = atLow ? samplesAt(column + 8 * k, stride, low[k]) : 0.0;
        const double highCount = atHigh ? samplesAt(column + 8 * k, stride, high[k]) : 0.0;
        s.lowCount[b] = lowCount;
        s.highCount[b] = highCount;
        tails = tails || readFromTail(atLow && lowCount > kClippedPixels, atHigh && highCount > kClippedPixels,
                                      atLow ? lowCount : highCount);
    }
    if (!tails) {
        return;
    }
    kernels.noiseTails(NoiseTails{column, stride, count, low, high, lowTail, highTail});
    for (Index k = 0; k < count; ++k) {
        if (tallied[k]) {
            s.lowTail[which[k]] = lowTail[k];
            s.highTail[which[k]] = highTail[k];
        }
    }
}

// The tallies of the complete blocks still awaiting them (where marks left
// the image's extremes unknown during the pass), from the image read again
// as the pass read it, kTileSide / 8 blocks at a time.
void takeTallies(const PixelImage& image, std::int32_t channel, Isa isa, double lo, double hi, const BlockStats& s,
                 Index nB, WorkerTeam& team, int workers)
{
    constexpr Index kBatch = kTileSide / 8;
    constexpr Index kPerClaim = 2048;
    const FrontEndKernels& kernels = frontEndKernelsFor(isa);
    const Index M = image.rows;
    const Index blockRows = M / 8;
    const Index at = planeOffset(image, channel);
    const Index claims = (nB + kPerClaim - 1) / kPerClaim;
    team.forEach(std::min<int>(workers, static_cast<int>(std::min<Index>(claims, kMostWorkers))), claims,
                 [&](int, Index claim) {
                     double x[64 * kBatch];  // block k's column n at x + 8 (n kBatch + k)
                     Index which[kBatch];
                     Index n = 0;
                     for (Index b = claim * kPerClaim; b < std::min(nB, (claim + 1) * kPerClaim); ++b) {
                         if (!awaitsTallies(s, b, lo, hi)) {
                             continue;
                         }
                         const Index first = at + 8 * (b / blockRows) * M + 8 * (b % blockRows);
                         for (Index j = 0; j < 8; ++j) {
                             readUnit(image.data, image.cls, first + j * M, 8, x + 8 * (j * kBatch + n));
                         }
                         which[n++] = b;
                         if (n == kBatch) {
                             talliesOfColumn(x, 8 * kBatch, n, which, kernels, lo, hi, s);
                             n = 0;
                         }
                     }
                     talliesOfColumn(x, 8 * kBatch, n, which, kernels, lo, hi, s);
                 });
}

// The least and greatest finite unit values of the rows and columns an
// M x N plane's blocks cover.
void coveredExtent(const PixelImage& image, std::int32_t channel, WorkerTeam& team, int workers, double& lo,
                   double& hi)
{
    const Index M = image.rows;
    const Index used = M / 8 * 8;
    const Index cols = image.cols / 8 * 8;
    const Index at = planeOffset(image, channel);
    constexpr Index kColumnsPerClaim = 64;
    const Index claims = (cols + kColumnsPerClaim - 1) / kColumnsPerClaim;
    double low[kMostWorkers], high[kMostWorkers];
    std::fill(low, low + kMostWorkers, kInf);
    std::fill(high, high + kMostWorkers, -kInf);
    const int members = std::min<int>(workers, static_cast<int>(std::min<Index>(claims, kMostWorkers)));
    team.forEach(members, claims, [&](int w, Index claim) {
        for (Index c = claim * kColumnsPerClaim; c < std::min(cols, (claim + 1) * kColumnsPerClaim); ++c) {
            finiteExtent(image.data, image.cls, at + c * M, used, low[w], high[w]);
        }
    });
    lo = *std::min_element(low, low + kMostWorkers);
    hi = *std::max_element(high, high + kMostWorkers);
}

// The line v = a mu + b through the bins (mu, v, weight) by weighted least
// squares, a and b held at 0 or more.
void weightedLine(const double* mu, const double* v, const double* w, const bool* keep, int bins, double& a,
                  double& b)
{
    double sw = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int k = 0; k < bins; ++k) {
        if (keep[k]) {
            sw = sw + w[k];
            sx = sx + w[k] * mu[k];
            sy = sy + w[k] * v[k];
            sxx = sxx + w[k] * mu[k] * mu[k];
            sxy = sxy + w[k] * mu[k] * v[k];
        }
    }
    const double det = sw * sxx - sx * sx;
    a = det > 0.0 ? (sw * sxy - sx * sy) / det : 0.0;
    b = det > 0.0 ? (sxx * sy - sx * sxy) / det : (sw > 0.0 ? sy / sw : 0.0);
    if (b < 0.0) {
        a = sxx > 0.0 ? sxy / sxx : 0.0;
        b = 0.0;
    }
    if (a < 0.0) {
        a = 0.0;
        b = sw > 0.0 ? sy / sw : 0.0;
    }
}

struct Bins {
    double mu[kBins];
    double v[kBins];
    double relVar[kBins];  // of the bin's mean variance, over the model^2
    double count[kBins];
    double all[kBins];      // every block by its mean, and those clipped
    double clipped[kBins];
};

int binOf(double mu, double lo, double hi)
{
    const double t = (mu - lo) / (hi - lo) * kBins;
    return t < 0.0 ? 0 : (t >= kBins ? kBins - 1 : static_cast<int>(t));
}

// The fit over the bins: a, b and whether a passed its test.
bool fitBins(const Bins& bins, double& a, double& b)
{
    bool keep[kBins];
    double w[kBins];
    double model[kBins];
    int used = 0;
    double least = kInf;
    for (int k = 0; k < kBins; ++k) {
        keep[k] = bins.count[k] >= kFewestInBin && bins.clipped[k] <= 0.5 * bins.all[k] && bins.v[k] > 0.0;
        model[k] = bins.v[k];
        used += keep[k] ? 1 : 0;
        least = keep[k] ? std::min(least, bins.v[k]) : least;
    }
    a = 0.0;
    b = 0.0;
    if (used < 3) {
        return false;
    }
    // Four passes, each weighting a bin by the inverse of its variance
    // (relVar times the model's square, the bin's own value at first) and
    // dropping the bins above the fit but the lowest.
    bool kept[kBins];
    std::copy(keep, keep + kBins, kept);
    for (int pass = 0; pass < 4; ++pass) {
        for (int k = 0; k < kBins; ++k) {
            const double m = std::max(model[k], 1e-30);
            w[k] = 1.0 / (bins.relVar[k] * m * m);
        }
        weightedLine(bins.mu, bins.v, w, kept, kBins, a, b);
        for (int k = 0; k < kBins; ++k) {
            model[k] = a * bins.mu[k] + b;
            kept[k] = keep[k] && (bins.v[k] <= kTextureRatio * model[k] || bins.v[k] <= 1.01 * least);
        }
    }
    // The weighted residuals with a and with b alone: under the model the
    // first is chi-square with n - 2 degrees (its excess scales the test,
    // texture's scatter), their difference with 1.
    double sw = 0.0, sy = 0.0;
    int n = 0;
    for (int k = 0; k < kBins; ++k) {
        if (kept[k]) {
            sw = sw + w[k];
            sy = sy + w[k] * bins.v[k];
            ++n;
        }
    }
    if (n < 3 || !(a > 0.0)) {
        return false;
    }
    const double flat = sy / sw;
    double with = 0.0, without = 0.0;
    for (int k = 0; k < kBins; ++k) {
        if (kept[k]) {
            const double e1 = bins.v[k] - (a * bins.mu[k] + b);
            const double e0 = bins.v[k] - flat;
            with = with + w[k] * e1 * e1;
            without = without + w[k] * e0 * e0;
        }
    }
    const double spread = std::max(1.0, with / static_cast<double>(n - 2));
    return without - with > kSlopeTest * kSlopeTest * spread;
}

// The JPEG grid test on the plane's 8 x 8 blocks from (offset, offset) of
// the luminance (the channel alone, or 0.299 R + 0.587 G + 0.114 B of a
// three-channel image) in 0-255 units: the DCT coefficients of up to
// kJpegSamples blocks spread over the picture, by sample, into `to`, all 64
// (u + 8 v) or the first five frequencies (`coefficients` 5,
// kFirstFrequencies); returns the count of samples.
Index sampleCoefficients(const PixelImage& image, std::int32_t channel, Index offset, int coefficients, double* to,
                         WorkerTeam& team, int workers)
{
    const Index M = image.rows;
    const Index blockRows = (M - offset) / 8;
    const Index blockCols = (image.cols - offset) / 8;
    const Index blocks = blockRows * blockCols;
    if (blocks <= 0) {
        return 0;
    }
    const Index samples = std::min(blocks, kJpegSamples);
    double d[8][8];
    noiseDct8(d);
    const Index plane = static_cast<Index>(M) * image.cols;
    const bool colour = image.channels == 3;
    const Index at = planeOffset(image, colour ? 0 : channel);
    constexpr Index kPerClaim = 64;
    const Index claims = (samples + kPerClaim - 1) / kPerClaim;
    // The samples lie far apart, each block's columns a column apart and
    // its channels a plane apart: the blocks kBlocksAhead on are asked for
    // while one is transformed, so that their misses overlap.
    constexpr Index kBlocksAhead = 4;
    const char* bytes = static_cast<const char*>(image.data);
    const Index element = static_cast<Index>(elementBytes(image.cls));
    const auto corner = [&](Index k) {
        const Index block = k * blocks / samples;
        return at + (offset + 8 * (block / blockRows)) * M + offset + 8 * (block % blockRows);
    };
    team.forEach(std::min<int>(workers, static_cast<int>(std::min<Index>(claims, kMostWorkers))), claims,
                 [&](int, Index claim) {
                     const Index end = std::min(samples, (claim + 1) * kPerClaim);
                     for (Index k = claim * kPerClaim; k < end; ++k) {
                         // The claim's first block asks for itself and the
                         // blocks ahead; each next one for the last of those.
                         for (Index a = k + (k == claim * kPerClaim ? 0 : kBlocksAhead);
                              a <= k + kBlocksAhead && a < end; ++a) {
                             for (Index j = 0; j < 8; ++j) {
                                 for (Index ch = 0; ch < (colour ? 3 : 1); ++ch) {
                                     prefetchBytes(bytes + (corner(a) + j * M + ch * plane) * element, 8 * element);
                                 }
                             }
                         }
                         const Index block = k * blocks / samples;
                         const Index r = offset + 8 * (block % blockRows);
                         const Index c = offset + 8 * (block / blockRows);
                         double x[8][8];
                         for (int j = 0; j < 8; ++j) {
                             const Index p = at + (c + j) * M + r;
                             readUnit(image.data, image.cls, p, 8, x[j]);
                             if (colour) {
                                 double g[8], b[8];
                                 readUnit(image.data, image.cls, p + plane, 8, g);
                                 readUnit(image.data, image.cls, p + 2 * plane, 8, b);
                                 for (int i = 0; i < 8; ++i) {
                                     x[j][i] = (0.299 * x[j][i] + 0.587 * g[i]) + 0.114 * b[i];
                                 }
                             }
                             for (int i = 0; i < 8; ++i) {
                                 x[j][i] = 255.0 * x[j][i];
                             }
                         }
                         // Along columns (frequency u over rows i), then rows;
                         // the first five frequencies need u < 3 alone.
                         double t[8][8];
                         const int frequencies = coefficients == 64 ? 8 : 3;
                         for (int j = 0; j < 8; ++j) {
                             for (int u = 0; u < frequencies; ++u) {
                                 double s = 0.0;
                                 for (int i = 0; i < 8; ++i) {
                                     s = s + d[u][i] * x[j][i];
                                 }
                                 t[j][u] = s;
                             }
                         }
                         double* out = to + k * coefficients;
                         for (int f = 0; f < coefficients; ++f) {
                             const int u = coefficients == 64 ? f % 8 : kFirstFrequencies[f][0];
                             const int v = coefficients == 64 ? f / 8 : kFirstFrequencies[f][1];
                             double s = 0.0;
                             for (int j = 0; j < 8; ++j) {
                                 s = s + d[v][j] * t[j][u];
                             }
                             out[f] = s;
                         }
                     }
                 });
    return samples;
}

// The magnitudes of frequency f's coefficients off zero, beyond the
// rounding of the decoded pixels (which moves a coefficient by half a unit
// or so), into `to`; returns their count.
Index offZero(const double* c, Index samples, int coefficients, int f, double* to)
{
    Index n = 0;
    for (Index k = 0; k < samples; ++k) {
        const double x = std::fabs(c[k * coefficients + f]);
        if (x >= kOffZero) {
            to[n++] = x;
        }
    }
    return n;
}

// The mean of 1 - 12 r^2 over n magnitudes, r their distance to the
// nearest multiple of `step` in steps, one half where that multiple is 0
// (a coefficient off zero has no place there); four sums side by side.
double clusteringOf(const double* x, Index n, double step)
{
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (Index k = 0; k < n; ++k) {
        const double ratio = x[k] / step;
        const double nearest = std::floor(ratio + 0.5);
        const double r = nearest == 0.0 ? 0.5 : ratio - nearest;
        sums[k % 4] = sums[k % 4] + (1.0 - 12.0 * (r * r));
    }
    return ((sums[0] + sums[1]) + (sums[2] + sums[3])) / static_cast<double>(n);
}

// The largest step in 2..kLargestStep at whose multiples the coefficients
// off zero cluster (frequency f of `samples` rows of `coefficients`), or 0;
// then the step of 3/4 of it to it that clusters best (where most
// coefficients sit at one step, a step a little larger clusters too).
int stepOf(const double* c, Index samples, int coefficients, int f)
{
    double x[kJpegSamples];
    const Index n = offZero(c, samples, coefficients, f, x);
    if (n < kFewestOffZero) {
        return 0;
    }
    // A step passes only where fewer than a sixth of the magnitudes lie
    // below half of it (each of those counts -2, every other at most 1):
    // none larger than twice the magnitude of rank n / 6.
    double ranked[kJpegSamples];
    std::copy(x, x + n, ranked);
    std::nth_element(ranked, ranked + n / 6, ranked + n);
    const int largest = static_cast<int>(std::min<double>(kLargestStep, std::floor(2.0 * ranked[n / 6])));
    int q = 0;
    for (int t = largest; t >= 2 && q == 0; --t) {
        if (clusteringOf(x, n, t) > kClustered) {
            q = t;
        }
    }
    int best = q;
    double bestMean = -kInf;
    for (int t = q; t >= 2 && 4 * t >= 3 * q; --t) {
        const double mean = clusteringOf(x, n, t);
        if (mean > bestMean) {
            bestMean = mean;
            best = t;
        }
    }
    return best;
}

// P(|N| < t) for a standard normal N: Simpson's rule over [0, t] in 64
// intervals, with the project's exp.
double normalWithin(double t)
{
    if (!(t > 0.0)) {
        return 0.0;
    }
    t = std::min(t, 8.0);
    const double h = t / 64.0;
    double sum = 1.0 + edgesmooth::exp(-(t * t) / 2.0);
    for (int i = 1; i < 64; ++i) {
        const double x = i * h;
        sum = sum + (i % 2 == 1 ? 4.0 : 2.0) * edgesmooth::exp(-(x * x) / 2.0);
    }
    return std::min(1.0, 2.0 * (sum * h / 3.0) * 0.3989422804014327);
}

// E Q(N)^2 for N standard normal rounded to the multiples of r.
double quantisedPower(double r)
{
    double sum = 0.0;
    for (int k = 1; (k - 0.5) * r < 8.0; ++k) {
        const double mass = (normalWithin((k + 0.5) * r) - normalWithin((k - 0.5) * r)) / 2.0;
        sum = sum + 2.0 * (k * r) * (k * r) * mass;
    }
    return sum;
}

// The t with P(|N| < t) = z, by bisection.
double normalWithinInverse(double z)
{
    double low = 0.0, high = 8.0;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2.0;
        (normalWithin(mid) < z ? low : high) = mid;
    }
    return (low + high) / 2.0;
}

}  // namespace

Index noiseModelScratchCount(std::int32_t rows, std::int32_t cols)
{
    const Index nB = static_cast<Index>(rows / 8) * (cols / 8);
    return kScratchArrays * nB + (nB + 7) / 8 + 69 * std::min(nB, kJpegSamples);
}

JpegGrid findJpegGrid(const PixelImage& image, std::int32_t channel, WorkerTeam& team, int workers, double* onGrid,
                      double* offGrid)
{
    JpegGrid g{};
    g.tested = true;
    if (image.rows < 12 || image.cols < 12) {
        return g;
    }
    // Found where the median of the five steps is 2 or more on the grid and
    // below 2 off it: each test ends once three steps decide it.
    // The grid's first five frequencies first; every one of its 64 only
    // where the picture went through JPEG.
    Index on = sampleCoefficients(image, channel, 0, 5, onGrid, team, workers);
    int none = 0;
    for (int f = 0; f < 5 && none < 3; ++f) {
        g.steps[f] = stepOf(onGrid, on, 5, f);
        none += g.steps[f] < 2 ? 1 : 0;
    }
    if (none >= 3) {
        return g;
    }
    const Index off = sampleCoefficients(image, channel, 4, 5, offGrid, team, workers);
    int offNone = 0, offSome = 0;
    for (int f = 0; f < 5 && offNone < 3 && offSome < 3; ++f) {
        (stepOf(offGrid, off, 5, f) < 2 ? offNone : offSome) += 1;
    }
    g.found = offNone >= 3;
    if (!g.found) {
        return g;
    }
    on = sampleCoefficients(image, channel, 0, 64, onGrid, team, workers);
    // The table's scale: the least of the steps found over the standard's
    // (a step found may be a multiple of the true one where the odd
    // multiples are rare, never a fraction of it).
    double ratios[5];
    int n = 0;
    for (int f = 0; f < 5; ++f) {
        if (g.steps[f] >= 2) {
            ratios[n++] = g.steps[f] / kLuminanceTable[kFirstFrequencies[f][0]][kFirstFrequencies[f][1]];
        }
    }
    for (int i = 1; i < n; ++i) {
        for (int j = i; j > 0 && ratios[j] < ratios[j - 1]; --j) {
            std::swap(ratios[j], ratios[j - 1]);
        }
    }
    g.scale = ratios[0];
    // Each frequency's step and the share of its coefficients zeroed. Where
    // a frequency of a flat area holds noise of deviation sigma alone, the
    // share zeroed is P(|N| < q / (2 sigma)): sigma from the frequencies
    // zeroed in 10-90 %, the least (texture zeroes fewer).
    double q[64], zeroed[64];
    double sigma = kInf;
    double smallest = kInf;
    for (int f = 1; f < 64; ++f) {
        const int u = f % 8, v = f / 8;
        q[f] = std::max(1.0, std::floor(kLuminanceTable[u][v] * g.scale + 0.5));
        Index count = 0;
        for (Index k = 0; k < on; ++k) {
            count += std::fabs(onGrid[k * 64 + f]) < q[f] / 2.0 ? 1 : 0;
        }
        zeroed[f] = static_cast<double>(count) / static_cast<double>(on);
        if (zeroed[f] >= 0.1 && zeroed[f] <= 0.9) {
            sigma = std::min(sigma, q[f] / (2.0 * normalWithinInverse(zeroed[f])));
        }
        smallest = std::min(smallest, q[f]);
    }
    if (!std::isfinite(sigma)) {
        // Every frequency zeroed in more than 90 %: at most the noise that
        // the least step zeroes in 90 %.
        sigma = smallest / (2.0 * normalWithinInverse(0.9));
    }
    // The error left: a flat area's coefficient is its noise rounded,
    // E Q(n)^2 = sigma^2 E Q_{q / sigma}(N)^2; a textured one's (the share
    // the flat model's zeros miss) the noise and a uniform quantiser's
    // error, sigma^2 + q^2 / 12; the DC is never flat.
    const double dc = std::max(1.0, std::floor(kLuminanceTable[0][0] * g.scale + 0.5));
    double error = sigma * sigma + dc * dc / 12.0;
    for (int f = 1; f < 64; ++f) {
        const double expected = normalWithin(q[f] / (2.0 * sigma));
        const double textured = expected > 0.0 ? std::min(1.0, std::max(0.0, 1.0 - zeroed[f] / expected)) : 1.0;
        error = error + (1.0 - textured) * (sigma * sigma) * quantisedPower(q[f] / sigma) +
                textured * (sigma * sigma + q[f] * q[f] / 12.0);
    }
    g.deviation = std::sqrt(error / 64.0) / 255.0;
    return g;
}

NoiseModel estimateNoiseModel(const PixelImage& image, std::int32_t channel, Isa isa, WorkerTeam& team, int workers,
                              double* scratch, double* tiles, Index tileStride, const std::uint8_t* marks,
                              std::uint8_t missing)
{
    return estimateNoiseModel(image, channel, isa, team, workers, scratch, tiles, tileStride, marks, missing, nullptr);
}

namespace {

// What the reading of a channel leaves: the model where it is decided (a
// line, a JPEG file, a flat image), else the image's extremes for the fit.
struct BlockReading {
    bool decided;
    NoiseModel model;
    double lo;
    double hi;
};

// The part of the model that reads the image, on the team: the blocks'
// energies and statistics into the scratch, the JPEG test, the extremes.
BlockReading readBlocks(const PixelImage& image, std::int32_t channel, Isa isa, WorkerTeam& team, int workers,
                        double* scratch, double* tiles, Index tileStride, const std::uint8_t* marks,
                        std::uint8_t missing, NoiseModelTrace& t, JpegGrid* luminanceGrid)
{
    t = NoiseModelTrace{};
    if (image.rows < 8 || image.cols < 8) {
        const double sigma =
            estimateNoise(image, channel, isa, team, workers, scratch, tiles, tileStride, marks, missing);
        t.kind = NoiseModelTrace::Kind::today;
        return BlockReading{true, NoiseModel{0.0, sigma * sigma}, 0.0, 0.0};
    }
    const Index M = image.rows;
    const Index blockRows = M / 8;
    const Index nB = blockRows * (image.cols / 8);
    const Scratch s = scratchOf(scratch, nB);
    const bool integer = !isFloating(image.cls);  // every value finite, in [0, 1]

    // One pass: the kernel's energies, means and extremes, each incomplete
    // block's own statistics where a pixel may be missing or not finite,
    // and the tallies of the complete blocks that reach the image's
    // extremes, read first where no mark hides them. Those the marks left
    // wait for the image's extremes (lowCount -1 until taken).
    std::fill(s.stats.relVar, s.stats.relVar + nB, 2.0 / 9.0);
    std::fill(s.stats.lowCount, s.stats.lowCount + nB, -1.0);
    const FrontEndKernels& kernels = frontEndKernelsFor(isa);
    const bool screened = marks != nullptr || !integer;
    double imageLow = kInf, imageHigh = -kInf;
    if (marks == nullptr) {
        coveredExtent(image, channel, team, workers, imageLow, imageHigh);
    }
    const BlockColumnVisitor visit = [&](int, const double* values, Index height, Index row0, Index row1, Index col0) {
        Index which[kTileSide / 8];
        for (Index r = row0; r < row1; r += 8) {
            const Index b = r / 8 + blockRows * (col0 / 8);
            which[(r - row0) / 8] = b;
            bool present[8][8];
            bool complete = true;
            if (screened) {
                presentOf(values + (r - row0), height, marks, missing, M, r, col0, present, complete);
            }
            if (!complete) {
                blockStats(values + (r - row0), height, present, b, s.T[b], s.H[b], s.stats);
            }
        }
        talliesOfColumn(values, height, (row1 - row0) / 8, which, kernels, imageLow, imageHigh, s.stats);
    };
    planeBlockEnergies(image, channel, isa, team, workers,
                       BlockEnergies{s.T, s.H, tiles, tileStride, nullptr, 0, s.stats.mean, s.stats.low,
                                     s.stats.high},
                       &visit);

    const bool shared = luminanceGrid != nullptr && image.channels == 3;
    if (!shared || !luminanceGrid->tested) {
        const JpegGrid tested = findJpegGrid(image, channel, team, workers, s.onGrid, s.offGrid);
        if (shared) {
            *luminanceGrid = tested;
        }
        t.jpeg = tested;
    } else {
        t.jpeg = *luminanceGrid;
    }
    const JpegGrid& jpeg = t.jpeg;
    if (jpeg.found) {
        t.kind = NoiseModelTrace::Kind::jpeg;
        return BlockReading{true, NoiseModel{0.0, jpeg.deviation * jpeg.deviation}, 0.0, 0.0};
    }

    // The image's own extremes: where a block has more than a few pixels at
    // one, the values were clipped there (an integer class's ends, or a
    // floating picture's cut), and the block is left out; the bins span
    // them too. Read from the values alone, a class and its unit doubles
    // come out alike.
    double lo = kInf, hi = -kInf;
    for (Index b = 0; b < nB; ++b) {
        if (std::isfinite(s.stats.mean[b])) {
            lo = std::min(lo, s.stats.low[b]);
            hi = std::max(hi, s.stats.high[b]);
        }
    }
    if (!(hi > lo)) {
        t.kind = NoiseModelTrace::Kind::none;
        return BlockReading{true, NoiseModel{0.0, 0.0}, 0.0, 0.0};
    }
    if (marks != nullptr) {
        takeTallies(image, channel, isa, lo, hi, s.stats, nB, team, workers);
    }
    return BlockReading{false, NoiseModel{0.0, 0.0}, lo, hi};
}

// The part that fits, from the blocks read: the bins' medians of T side by
// side on `workers` members of the team, the rest on the calling thread
// (one member: the fit runs on a member while others fit other channels).
// Each median is its bin's alone, so the same bits on any count; splitting
// the selections over the blocks did not pay (a stage's wake costs as much).
NoiseModel fitBlocks(double* scratch, Index nB, double lo, double hi, NoiseModelTrace& t, WorkerTeam& team,
                     int workers)
{
    const Scratch s = scratchOf(scratch, nB);
    Bins bins{};
    Index usable = 0;
    Index lowTails = 0, highTails = 0;  // into s.rank and s.order
    for (Index b = 0; b < nB; ++b) {
        const double mu = s.stats.mean[b];
        if (!std::isfinite(mu)) {
            s.T[b] = kInf;
            continue;
        }
        const bool atLow = s.stats.low[b] <= lo && s.stats.lowCount[b] > kClippedPixels;
        const bool atHigh = s.stats.high[b] >= hi && s.stats.highCount[b] > kClippedPixels;
        const int k = binOf(mu, lo, hi);
        s.bin[b] = static_cast<std::uint8_t>(k);
        bins.all[k] = bins.all[k] + 1.0;
        if (atLow || atHigh) {
            bins.clipped[k] = bins.clipped[k] + 1.0;
            s.T[b] = kInf;
            // A complete block a quarter to three quarters clipped at one
            // limit: its noise seen in the tail that was not cut off.
            const double count = atLow ? s.stats.lowCount[b] : s.stats.highCount[b];
            if (s.stats.relVar[b] == 2.0 / 9.0 && readFromTail(atLow, atHigh, count)) {
                const double v = (atLow ? s.stats.lowTail[b] : s.stats.highTail[b]) / (64.0 - count) /
                                 kClippedMoment[static_cast<int>(count) - 16];
                if (atLow) {
                    s.rank[lowTails++] = v;
                } else {
                    s.order[highTails++] = v;
                }
            }
        } else if (std::isfinite(s.T[b]) && std::isfinite(s.H[b])) {
            ++usable;
        }
    }
    const Index tails = lowTails + highTails;
    t.usableBlocks = usable;
    t.tailBlocks = tails;
    if (tails > usable && tails >= kFewestInBin) {
        // Every flat area at a limit: the median of the clipped blocks'
        // variances, each from its tail and its share clipped; a slope
        // where both limits hold enough and the median at the high one is
        // above the low one's beyond their errors (a median of n blocks'
        // variances from 32 pixels or so: 1.25 sqrt(2 / 32) v / sqrt(n)).
        t.kind = NoiseModelTrace::Kind::tail;
        if (lowTails >= kFewestInBin && highTails >= kFewestInBin) {
            std::nth_element(s.rank, s.rank + lowTails / 2, s.rank + lowTails);
            std::nth_element(s.order, s.order + highTails / 2, s.order + highTails);
            const double vLow = s.rank[lowTails / 2];
            const double vHigh = s.order[highTails / 2];
            const double seLow = 0.3125 * vLow / std::sqrt(static_cast<double>(lowTails));
            const double seHigh = 0.3125 * vHigh / std::sqrt(static_cast<double>(highTails));
            if (vHigh - vLow > kSlopeTest * std::sqrt(seLow * seLow + seHigh * seHigh) && vHigh > 1.2 * vLow) {
                const double a = (vHigh - vLow) / (hi - lo);
                return NoiseModel{a, std::max(0.0, vLow - a * lo)};
            }
        }
        std::copy(s.order, s.order + highTails, s.rank + lowTails);
        std::nth_element(s.rank, s.rank + tails / 2, s.rank + tails);
        return NoiseModel{0.0, s.rank[tails / 2]};
    }
    // Today's estimate over the blocks left: the same bits as estimateNoise
    // where nothing is clipped or missing.
    const double sigma = flattestDeviation(s.T, s.H, nB, s.order, 9);
    const double flat = sigma * sigma;
    t.kind = NoiseModelTrace::Kind::today;
    if (usable < 3 * kFewestInBin) {
        return NoiseModel{0.0, flat};
    }

    // The fit: the flattest blocks relative to the model at their mean
    // (at first a constant, so the flattest of the whole picture), binned
    // by their mean.
    double a = 0.0, b = flat;
    bool sloped = false;
    const Index chosen = std::min(usable, std::max(kFewestSelected, usable / kSelectedShare));
    // The first round's model of T: its median in the block's bin.
    double binT[kBins];
    {
        Index start[kBins + 1] = {};
        for (Index k = 0; k < nB; ++k) {
            if (std::isfinite(s.T[k]) && std::isfinite(s.H[k])) {
                ++start[s.bin[k] + 1];
            }
        }
        for (int k = 0; k < kBins; ++k) {
            start[k + 1] = start[k + 1] + start[k];
        }
        Index fill[kBins];
        std::copy(start, start + kBins, fill);
        for (Index k = 0; k < nB; ++k) {
            if (std::isfinite(s.T[k]) && std::isfinite(s.H[k])) {
                s.rank[fill[s.bin[k]]++] = s.T[k];
            }
        }
        const auto median = [&](int, Index k) {
            const Index n = start[k + 1] - start[k];
            binT[k] = 0.0;
            if (n > 0) {
                std::nth_element(s.rank + start[k], s.rank + start[k] + n / 2, s.rank + start[k + 1]);
                binT[k] = s.rank[start[k] + n / 2];
            }
        };
        if (workers > 1) {
            team.forEach(std::min(workers, kBins), kBins, median);
        } else {
            for (int k = 0; k < kBins; ++k) {
                median(0, k);
            }
        }
    }
    for (int round = 0; round < 3; ++round) {
        // The `chosen` least by (rank, index): below the chosen-th least
        // rank, then the first at it; summed by index.
        Index n = 0;
        for (Index k = 0; k < nB; ++k) {
            if (std::isfinite(s.T[k]) && std::isfinite(s.H[k])) {
                const double m = round == 0 ? binT[s.bin[k]] : a * s.stats.mean[k] + b;
                s.rank[k] = m > 0.0 ? s.T[k] / m : s.T[k];
                s.order[n++] = s.rank[k];
            }
        }
        std::nth_element(s.order, s.order + (chosen - 1), s.order + n);
        const double bound = s.order[chosen - 1];
        Index ties = chosen - static_cast<Index>(std::count_if(s.order, s.order + (chosen - 1),
                                                               [bound](double r) { return r < bound; }));
        for (int k = 0; k < kBins; ++k) {
            bins.mu[k] = 0.0;
            bins.v[k] = 0.0;
            bins.relVar[k] = 0.0;
            bins.count[k] = 0.0;
        }
        for (Index k = 0; k < nB; ++k) {
            if (!std::isfinite(s.T[k]) || !std::isfinite(s.H[k]) ||
                !(s.rank[k] < bound || (s.rank[k] == bound && ties-- > 0))) {
                continue;
            }
            const int bin = s.bin[k];
            bins.mu[bin] = bins.mu[bin] + s.stats.mean[k];
            bins.v[bin] = bins.v[bin] + s.H[k] / 9.0;
            bins.relVar[bin] = bins.relVar[bin] + s.stats.relVar[k];
            bins.count[bin] = bins.count[bin] + 1.0;
        }
        for (int k = 0; k < kBins; ++k) {
            if (bins.count[k] > 0.0) {
                bins.mu[k] = bins.mu[k] / bins.count[k];
                bins.v[k] = bins.v[k] / bins.count[k];
                bins.relVar[k] = bins.relVar[k] / (bins.count[k] * bins.count[k]);
            }
        }
        // The slope must pass on the bins' own selection and on the first
        // relative to the model; a last round whose selection lost the span
        // keeps the one before.
        double fa, fb;
        if (!fitBins(bins, fa, fb)) {
            break;
        }
        sloped = round >= 1;
        a = fa;
        b = fb;
    }
    for (int k = 0; k < kBins; ++k) {
        t.bins += bins.count[k] >= kFewestInBin ? 1 : 0;
    }
    if (!sloped) {
        return NoiseModel{0.0, flat};
    }
    t.kind = NoiseModelTrace::Kind::fitted;
    return NoiseModel{a, b};
}

}  // namespace

NoiseModel estimateNoiseModel(const PixelImage& image, std::int32_t channel, Isa isa, WorkerTeam& team, int workers,
                              double* scratch, double* tiles, Index tileStride, const std::uint8_t* marks,
                              std::uint8_t missing, NoiseModelTrace* trace, JpegGrid* luminanceGrid)
{
    NoiseModelTrace local{};
    NoiseModelTrace& t = trace != nullptr ? *trace : local;
    const BlockReading read =
        readBlocks(image, channel, isa, team, workers, scratch, tiles, tileStride, marks, missing, t, luminanceGrid);
    if (read.decided) {
        return read.model;
    }
    return fitBlocks(scratch, static_cast<Index>(image.rows / 8) * (image.cols / 8), read.lo, read.hi, t, team,
                     workers);
}

Index noiseModelsScratchCount(std::int32_t rows, std::int32_t cols, std::int32_t channels)
{
    return channels * noiseScratchCount(rows, cols);
}

void estimateNoiseModels(const PixelImage& image, Isa isa, WorkerTeam& team, int workers, double* scratch,
                         double* tiles, Index tileStride, const std::uint8_t* marks, std::uint8_t missing,
                         NoiseModel* models, NoiseModelTrace* traces)
{
    const std::int32_t C = image.channels;
    const Index each = noiseScratchCount(image.rows, image.cols);
    std::unique_ptr<BlockReading[]> read(new BlockReading[static_cast<std::size_t>(C)]);
    std::unique_ptr<NoiseModelTrace[]> local(
        traces == nullptr ? new NoiseModelTrace[static_cast<std::size_t>(C)] : nullptr);
    NoiseModelTrace* t = traces != nullptr ? traces : local.get();
    JpegGrid luminance{};  // tested by the first channel of three, read by the rest
    for (std::int32_t c = 0; c < C; ++c) {
        read[c] = readBlocks(image, c, isa, team, workers, scratch + c * each, tiles, tileStride, marks, missing, t[c],
                             &luminance);
    }
    const Index nB = static_cast<Index>(image.rows / 8) * (image.cols / 8);
    // One channel fits on the team, more side by side, a channel a member.
    if (C == 1) {
        models[0] =
            read[0].decided ? read[0].model : fitBlocks(scratch, nB, read[0].lo, read[0].hi, t[0], team, workers);
        return;
    }
    team.forEach(std::min<int>(workers, std::min<int>(C, kMostWorkers)), C, [&](int, Index c) {
        models[c] = read[c].decided ? read[c].model
                                    : fitBlocks(scratch + c * each, nB, read[c].lo, read[c].hi, t[c], team, 1);
    });
}

}  // namespace edgesmooth

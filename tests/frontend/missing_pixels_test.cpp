// Missing pixels filled by the whole call, against the plain normalised
// filter: the guide completed at its missing pixels (its own normalised
// filtering, then the side of an edge each takes), the confidence and the
// confidence-weighted channels through the same passes under it, the
// pixels beyond the filter's reach filled harmonically.
#include "frontend/front_end_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace edgesmooth {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The link of map m at (i, j) touches a missing pixel: H1 joins columns
// j-1 and j, H2 j-1 and j+1, H3 j-2 and j+1; V1, V2, V3 the same along
// the column.
bool linkMissing(const std::vector<std::uint8_t>& missing, int m, int i, int j, int M, int N)
{
    const int behind[3] = {1, 1, 2};
    const int ahead[3] = {0, 1, 1};
    const int k = m / 2;
    const bool rows = m % 2 == 0;
    const int along = rows ? j : i;
    const int extent = rows ? N : M;
    if (along - behind[k] < 0 || along + ahead[k] > extent - 1) {
        return false;
    }
    const auto at = [&](int d) { return rows ? i + (j + d) * M : (i + d) + j * M; };
    return missing[at(-behind[k])] != 0 || missing[at(ahead[k])] != 0;
}

// The smoothed maps of guide planes `ref` (K of them) combined as `guide`
// says, their links at `cleared` pixels (if any) carrying no edge.
Guides plainSmoothedMaps(const Job& j, const Plane& ref, int K, ColourGuide guide,
                         const std::vector<std::uint8_t>& cleared, int M, int N)
{
    const std::size_t P = static_cast<std::size_t>(M) * N;
    std::vector<Plane> maps = plainMaps(plainGuides(ref, K, P, guide, 0, false), M, N);
    for (int m = 0; m < 6 && !cleared.empty(); ++m) {
        for (int jj = 0; jj < N; ++jj) {
            for (int i = 0; i < M; ++i) {
                if (linkMissing(cleared, m, i, jj, M, N)) {
                    maps[m][i + jj * M] = 0.0;
                }
            }
        }
    }
    Guides smoothed;
    for (int k = 0; k < describe(j.order).lags; ++k) {
        smoothed.rows[k] = plainSeparable(maps[2 * k], M, N, j.guide_sigma);
        smoothed.columns[k] = plainSeparable(maps[2 * k + 1], M, N, j.guide_sigma);
    }
    return smoothed;
}

SmoothingProblem plainSettings(const Job& j, int channels)
{
    SmoothingProblem settings{};
    settings.order = j.order;
    settings.a = kTaps;
    settings.sigma_s = j.sigma_s;
    settings.sigma_r = j.sigma_r;
    settings.threshold = j.threshold;
    settings.iterations = j.iterations;
    settings.M = j.image.M;
    settings.N = j.image.N;
    settings.channels = channels;
    return settings;
}

// Laplace's equation on the NaN elements of u (M x N) with the others as
// its border: each level's unknowns started from the next coarser level
// (the mean of the known of each 2 x 2, while the levels fit in `room`
// doubles, a level's marks 8 to a double), then 4 red-black Gauss-Seidel
// sweeps, and more while one reaches an element still NaN.
void plainHarmonic(Plane& u, std::vector<std::uint8_t> unknown, long M, long N, long room)
{
    const long R = (M + 1) / 2, C = (N + 1) / 2;
    const long need = R * C + (R * C + 7) / 8;
    if ((M > 1 || N > 1) && need <= room) {
        Plane coarse(R * C);
        std::vector<std::uint8_t> coarseUnknown(R * C);
        bool any = false;
        for (long J = 0; J < C; ++J) {
            for (long I = 0; I < R; ++I) {
                double sum = 0.0, count = 0.0;
                for (long dj = 0; dj < 2; ++dj) {
                    for (long di = 0; di < 2; ++di) {
                        const long i = 2 * I + di, jj = 2 * J + dj;
                        if (i < M && jj < N && unknown[jj * M + i] == 0) {
                            sum = sum + u[jj * M + i];
                            count = count + 1.0;
                        }
                    }
                }
                coarse[J * R + I] = count > 0.0 ? sum / count : kNaN;
                coarseUnknown[J * R + I] = count == 0.0;
                any = any || count == 0.0;
            }
        }
        if (any) {
            plainHarmonic(coarse, coarseUnknown, R, C, room - need);
        }
        for (long p = 0; p < M * N; ++p) {
            if (unknown[p] != 0) {
                u[p] = coarse[(p / M / 2) * R + (p % M) / 2];
            }
        }
    }
    bool reaching = true;
    for (int s = 0; s < 4 || reaching; ++s) {
        reaching = false;
        for (int colour = 0; colour < 2; ++colour) {
            for (long p = 0; p < M * N; ++p) {
                const long i = p % M, jj = p / M;
                if (unknown[p] == 0 || (i + jj) % 2 != colour) {
                    continue;
                }
                double sum = 0.0, count = 0.0;
                for (const long q : {i > 0 ? p - 1 : -1, i + 1 < M ? p + 1 : -1, jj > 0 ? p - M : -1,
                                     jj + 1 < N ? p + M : -1}) {
                    if (q >= 0 && !std::isnan(u[q])) {
                        sum = sum + u[q];
                        count = count + 1.0;
                    }
                }
                if (count > 0.0) {
                    reaching = reaching || std::isnan(u[p]);
                    u[p] = sum / count;
                }
            }
        }
    }
}

// The Laplacian of v at p: its neighbours within the image, up, down,
// left, right, less it as many times.
double plainLaplacian(const Plane& v, long p, long M, long N)
{
    const long i = p % M, jj = p / M;
    double sum = 0.0, degree = 0.0;
    for (const long q : {i > 0 ? p - 1 : -1, i + 1 < M ? p + 1 : -1, jj > 0 ? p - M : -1, jj + 1 < N ? p + M : -1}) {
        if (q >= 0) {
            sum = sum + v[q];
            degree = degree + 1.0;
        }
    }
    return sum - degree * v[p];
}

// The unknowns (not NaN) of u moved to the least sum of squared Laplacians
// over the image: conjugate gradients on L^2 u = 0 from u, 2000 steps at
// most, until the residual's sum of squares is at most 1e-26 per unknown;
// then held within the known elements' least and greatest.
void plainThinPlate(Plane& u, const std::vector<std::uint8_t>& unknown, long M, long N)
{
    std::vector<long> at;
    for (long p = 0; p < M * N; ++p) {
        if (unknown[p] != 0 && !std::isnan(u[p])) {
            at.push_back(p);
        }
    }
    const auto squared = [&](const Plane& v) {
        Plane l(M * N), out;
        for (long p = 0; p < M * N; ++p) {
            l[p] = std::isnan(v[p]) ? 0.0 : plainLaplacian(v, p, M, N);
        }
        for (const long p : at) {
            out.push_back(plainLaplacian(l, p, M, N));
        }
        return out;
    };
    Plane residual = squared(u), direction(M * N, 0.0);
    double squares = 0.0;
    for (std::size_t k = 0; k < at.size(); ++k) {
        residual[k] = -residual[k];
        direction[at[k]] = residual[k];
        squares = squares + residual[k] * residual[k];
    }
    for (int step = 0; step < 2000 && squares > 1e-26 * static_cast<double>(at.size()); ++step) {
        const Plane applied = squared(direction);
        double curvature = 0.0;
        for (std::size_t k = 0; k < at.size(); ++k) {
            curvature = curvature + direction[at[k]] * applied[k];
        }
        if (!(curvature > 0.0)) {
            break;
        }
        const double alpha = squares / curvature;
        double next = 0.0;
        for (std::size_t k = 0; k < at.size(); ++k) {
            u[at[k]] = u[at[k]] + alpha * direction[at[k]];
            residual[k] = residual[k] - alpha * applied[k];
            next = next + residual[k] * residual[k];
        }
        const double beta = next / squares;
        for (std::size_t k = 0; k < at.size(); ++k) {
            direction[at[k]] = residual[k] + beta * direction[at[k]];
        }
        squares = next;
    }
    double low = INFINITY, high = -INFINITY;
    for (long p = 0; p < M * N; ++p) {
        if (unknown[p] == 0 && !std::isnan(u[p])) {
            low = std::min(low, u[p]);
            high = std::max(high, u[p]);
        }
    }
    for (const long p : at) {
        u[p] = std::min(std::max(u[p], low), high);
    }
}

// The normalised filter of `values` (n planes; present where `present`)
// under `maps`: the ratio where the confidence is at least 0.5 or the
// pixel present; each run of missing pixels with one below it filled by
// Laplace's equation, then refined to the thin plate's; NaN where nothing
// connects.
Plane plainNormalised(const Job& j, const Plane& values, int n, const std::vector<std::uint8_t>& present,
                      const Guides& maps)
{
    const int M = j.image.M, N = j.image.N;
    const std::size_t P = static_cast<std::size_t>(M) * N;
    Plane weighted((n + 1) * P);
    for (std::size_t p = 0; p < P; ++p) {
        for (int c = 0; c < n; ++c) {
            weighted[c * P + p] = present[p] != 0 ? values[c * P + p] : 0.0;
        }
        weighted[n * P + p] = present[p] != 0 ? 1.0 : 0.0;
    }
    const Plane f = filtered(plainSettings(j, n + 1), weighted, maps, Isa::scalar);
    std::vector<std::uint8_t> deep(P);
    for (std::size_t p = 0; p < P; ++p) {
        deep[p] = present[p] == 0 && !(f[n * P + p] >= 0.5);
    }
    // Each run of missing pixels with one beyond the reach, whole.
    for (bool grown = true; grown;) {
        grown = false;
        for (std::size_t p = 0; p < P; ++p) {
            const std::size_t i = p % M, jj = p / M;
            const bool besideDeep = (i > 0 && deep[p - 1]) || (i + 1 < static_cast<std::size_t>(M) && deep[p + 1]) ||
                                    (jj > 0 && deep[p - M]) || (jj + 1 < static_cast<std::size_t>(N) && deep[p + M]);
            if (present[p] == 0 && deep[p] == 0 && besideDeep) {
                deep[p] = 1;
                grown = true;
            }
        }
    }
    Plane out(n * P);
    for (int c = 0; c < n; ++c) {
        Plane u(P);
        for (std::size_t p = 0; p < P; ++p) {
            const double reach = f[n * P + p];
            u[p] = deep[p] != 0 || !(reach > 0.0) ? kNaN : f[c * P + p] / reach;
        }
        if (std::any_of(deep.begin(), deep.end(), [](std::uint8_t d) { return d != 0; })) {
            plainHarmonic(u, deep, M, N, static_cast<long>(P));
            plainThinPlate(u, deep, M, N);
        }
        std::copy(u.begin(), u.end(), out.begin() + static_cast<long>(c * P));
    }
    return out;
}

// The side each missing pixel of a guide takes: of the eight around it,
// the medoid (least sum of absolute differences to the others and to the
// pixel's estimate, the first in column-major order), then their mean
// weighted by exp(-sqrt(2) |difference to the medoid| / sigma_r).
Plane plainSides(const Plane& g, int K, const std::vector<std::uint8_t>& missing, int M, int N, double sigma_r)
{
    const std::size_t P = static_cast<std::size_t>(M) * N;
    const auto d = [&](std::size_t a, std::size_t b) {
        double s = 0.0;
        for (int k = 0; k < K; ++k) {
            s = s + std::fabs(g[k * P + a] - g[k * P + b]);
        }
        return s;
    };
    Plane out = g;
    for (int jj = 0; jj < N; ++jj) {
        for (int i = 0; i < M; ++i) {
            const std::size_t p = i + static_cast<std::size_t>(jj) * M;
            if (missing[p] == 0) {
                continue;
            }
            std::vector<std::size_t> around;
            for (int dj = -1; dj <= 1; ++dj) {
                for (int di = -1; di <= 1; ++di) {
                    if ((di != 0 || dj != 0) && i + di >= 0 && i + di < M && jj + dj >= 0 && jj + dj < N) {
                        around.push_back(p + dj * M + di);
                    }
                }
            }
            std::size_t medoid = p;
            double least = INFINITY;
            for (const std::size_t a : around) {
                double s = d(a, p);
                for (const std::size_t b : around) {
                    s = s + d(a, b);
                }
                if (s < least) {
                    least = s;
                    medoid = a;
                }
            }
            for (int k = 0; k < K; ++k) {
                double s = 0.0, n = 0.0;
                for (const std::size_t b : around) {
                    const double w = edgesmooth::exp(-(1.4142135623730951 * d(b, medoid)) / sigma_r);
                    s = s + w * g[k * P + b];
                    n = n + w;
                }
                out[k * P + p] = s / n;
            }
        }
    }
    return out;
}

// The whole call in plain code: per group (each channel under its own
// reference channel with 'each', else all), the guide completed where some
// but not all of its pixels miss, the image's missing pixels filled under
// it, the rest smoothed ('fill') or kept as they came ('inpaint'); NaN
// (floating) or the value as it came where nothing connects.
Result plainFilling(const Job& j, const std::vector<std::uint8_t>& mask, bool keepKnown = false)
{
    const int M = j.image.M, N = j.image.N, C = j.image.C;
    const std::size_t P = static_cast<std::size_t>(M) * N;
    const Plane x = unitsOf(j.image);
    const Image& refImage = j.ownReference ? j.image : j.reference;
    const Plane ref = unitsOf(refImage);
    const int K = refImage.C;
    const bool splits = j.guide == ColourGuide::each && K > 1;
    std::vector<std::uint8_t> missing(P, 0);
    for (std::size_t p = 0; p < P; ++p) {
        missing[p] = !mask.empty() && mask[p] != 0;
        for (int c = 0; c < C; ++c) {
            missing[p] = missing[p] || !std::isfinite(x[c * P + p]);
        }
    }
    const auto count = [](const std::vector<std::uint8_t>& v) {
        return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](std::uint8_t b) { return b != 0; }));
    };
    Plane out(x.size());
    std::vector<std::uint8_t> unfilled(P, 0);
    for (int g = 0; g < (splits ? C : 1); ++g) {
        const int first = splits ? g : 0, channels = splits ? 1 : C, guides = splits ? 1 : K;
        const ColourGuide kind = splits ? ColourGuide::joint : j.guide;
        const Plane source(ref.begin() + static_cast<long>(first * P),
                           ref.begin() + static_cast<long>((first + guides) * P));
        std::vector<std::uint8_t> guideMissing(P, 0), guidePresent(P);
        for (std::size_t p = 0; p < P; ++p) {
            for (int k = 0; k < guides; ++k) {
                guideMissing[p] = guideMissing[p] || !std::isfinite(source[k * P + p]);
            }
            guideMissing[p] = j.ownReference ? missing[p] : guideMissing[p];
            guidePresent[p] = !guideMissing[p];
        }
        Guides maps;
        if (count(guideMissing) > 0 && count(guideMissing) < P) {
            const Plane estimate = plainNormalised(j, source, guides, guidePresent,
                                                   plainSmoothedMaps(j, source, guides, kind, guideMissing, M, N));
            Plane completed = source;
            for (std::size_t i = 0; i < completed.size(); ++i) {
                completed[i] = guideMissing[i % P] != 0 ? estimate[i] : source[i];
            }
            maps = plainSmoothedMaps(j, plainSides(completed, guides, guideMissing, M, N, j.sigma_r), guides, kind, {}, M, N);
        } else {
            maps = plainSmoothedMaps(j, source, guides, kind, guideMissing, M, N);
        }
        const Plane values(x.begin() + static_cast<long>(first * P),
                           x.begin() + static_cast<long>((first + channels) * P));
        std::vector<std::uint8_t> present(P);
        for (std::size_t p = 0; p < P; ++p) {
            present[p] = !missing[p];
        }
        const Plane f = count(missing) > 0 ? plainNormalised(j, values, channels, present, maps)
                                           : filtered(plainSettings(j, channels), values, maps, Isa::scalar);
        for (std::size_t i = 0; i < f.size(); ++i) {
            out[first * P + i] = f[i];
            unfilled[i % P] = unfilled[i % P] || (missing[i % P] != 0 && std::isnan(f[i]));
        }
    }
    Result r;
    r.refused = -1;
    r.unfilled = static_cast<Index>(count(unfilled));
    r.out = bytesOf(out, j.image.cls);
    // The input's own elements where the result is the input.
    const std::size_t bytes = elementBytes(j.image.cls);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t p = i % P;
        if ((keepKnown && missing[p] == 0) || (!isFloating(j.image.cls) && unfilled[p] != 0)) {
            std::memcpy(r.out.data() + i * bytes, j.image.bytes.data() + i * bytes, bytes);
        }
    }
    return r;
}

EDGESMOOTH_EVERY_ISA(WholeCall);

TEST_P(WholeCall, FillsMissingPixelsAsThePlainNormalisedFilter)
{
    const int M = 36, N = 45;
    const std::size_t P = static_cast<std::size_t>(M) * N;
    // A noisy picture with an edge down column 22: where pixels are
    // missing, NaN in a double image (in one channel of three), or the
    // mask's on a uint8 one.
    const auto isolated = [&](int i, int j) { return (i * 7 + j * 3) % 29 == 0; };
    const auto onTheEdge = [&](int i, int j) { return (j == 21 || j == 22) && i % 4 == 1; };
    const auto holeOnTheEdge = [&](int i, int j) { return i >= 12 && i < 18 && j >= 19 && j < 25; };
    const auto line = [&](int i, int) { return i == 17; };
    const auto scratch = [&](int i, int j) { return std::abs(i - (j * 2) / 3 - 3) <= 1; };
    const auto block = [&](int i, int j) { return i >= 10 && i < 22 && j >= 12 && j < 30; };
    const auto large = [&](int i, int j) { return i >= 3 && i < 33 && j >= 4 && j < 42; };
    const auto border = [&](int i, int j) { return i < 2 || j >= N - 3; };
    const auto allButOne = [&](int i, int j) { return !(i == 20 && j == 25); };
    const auto all = [&](int, int) { return true; };
    const auto none = [&](int, int) { return false; };
    const struct {
        const char* name;
        std::function<bool(int, int)> where;
        bool unfilledExpected;
    } masks[] = {{"isolated pixels", isolated, false},     {"isolated pixels on the edge", onTheEdge, false},
                 {"a hole on the edge", holeOnTheEdge, false}, {"a line", line, false},
                 {"a scratch", scratch, false},            {"a block", block, false},
                 {"a hole beyond the reach", large, false}, {"a border", border, false},
                 {"all but one", allButOne, false},        {"all", all, true},
                 {"none", none, false}};
    for (const auto& m : masks) {
        for (const bool viaMask : {false, true}) {
            for (const bool keepKnown : {false, true}) {
                for (Order order : {Order::first, Order::third}) {
                    Job j{};
                    const PixelClass cls = viaMask ? PixelClass::uint8 : PixelClass::double_;
                    const int C = viaMask ? 1 : 3;
                    Plane x = randomPlane(P * C, 0, 0.2, 53);
                    std::vector<std::uint8_t> mask;
                    for (std::size_t p = 0; p < P * C; ++p) {
                        x[p] = x[p] + (p % P >= 22 * static_cast<std::size_t>(M) ? 0.7 : 0.1);
                    }
                    for (std::size_t p = 0; p < P; ++p) {
                        const bool here = m.where(static_cast<int>(p % M), static_cast<int>(p / M));
                        if (viaMask) {
                            mask.push_back(here);
                        } else if (here) {
                            x[(p % 3) * P + p] = p % 2 == 0 ? NAN : INFINITY;
                        }
                    }
                    j.image = imageOf(cls, x, M, N, C);
                    j.ownReference = true;
                    j.guide = ColourGuide::joint;
                    j.order = order;
                    j.sigma_r = 0.2;
                    Filling filling;
                    filling.fill = true;
                    filling.keepKnown = keepKnown;
                    filling.mask = mask;
                    const Result want = plainFilling(j, mask, keepKnown);
                    const std::string what = std::string(m.name) + (viaMask ? " (mask)" : " (not finite)") +
                                             (keepKnown ? ", inpaint, " : ", fill, ") + describe(order).name;
                    for (int threads : {1, 3}) {
                        const Result got = runJob(j, threads, isa(), filling);
                        EXPECT_TRUE(got.out == want.out) << what << ", " << threads << " threads";
                        EXPECT_EQ(got.unfilled, want.unfilled) << what;
                    }
                    EXPECT_EQ(want.unfilled > 0, m.unfilledExpected) << what;
                    if (!viaMask && !m.unfilledExpected) {
                        const Plane out = unitsOf(Image{cls, want.out, M, N, C});
                        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); }))
                            << what << ": a pixel within reach is not finite";
                    }
                }
            }
        }
    }
}

TEST_P(WholeCall, InpaintingWritesTheKnownPixelsAsTheyCame)
{
    // Every class, the 64-bit ones at values a double does not hold, the
    // missing pixels named by the mask (and NaN in the floating ones).
    for (const Case& c : {kCases[1], kCases[3], kCases[5], kCases[6], kCases[4]}) {
        Job j = jobOf(c, Order::third, 71);
        const std::size_t P = static_cast<std::size_t>(c.M) * c.N;
        Filling filling;
        filling.fill = true;
        filling.keepKnown = true;
        filling.mask.assign(P, 0);
        for (std::size_t p = 0; p < P; p += 7) {
            filling.mask[p] = 1;
        }
        const std::size_t bytes = elementBytes(c.cls);
        for (std::size_t b = 0; b < j.image.bytes.size(); ++b) {
            j.image.bytes[b] = static_cast<unsigned char>(j.image.bytes[b] ^ (b % bytes == 0 ? 0x5A : 0));
        }
        const Result got = runJob(j, 3, isa(), filling);
        const Result want = plainFilling(j, filling.mask, true);
        EXPECT_TRUE(got.out == want.out) << c.name;
        for (std::size_t i = 0; i < j.image.bytes.size() / bytes; ++i) {
            if (filling.mask[i % P] == 0) {
                ASSERT_EQ(std::memcmp(got.out.data() + i * bytes, j.image.bytes.data() + i * bytes, bytes), 0)
                    << c.name << ": element " << i;
            }
        }
        // Nothing missing: the image as it came.
        filling.mask.assign(P, 0);
        EXPECT_TRUE(runJob(j, 2, isa(), filling).out == j.image.bytes) << c.name;
    }
}

TEST_P(WholeCall, AHoleOfAThinImageIsFilledWhole)
{
    // One row or one column with a hole of most of it: the pyramid's levels
    // outgrow their scratch before they reach one element, and the sweeps
    // go on until the hole is filled.
    for (const Case& c : {kCases[9], kCases[10]}) {
        const Job j = jobOf(c, Order::first, 83);
        const std::size_t P = static_cast<std::size_t>(c.M) * c.N;
        Filling filling;
        filling.fill = true;
        filling.mask.assign(P, 0);
        std::fill(filling.mask.begin() + 7, filling.mask.end() - 5, 1);
        for (const bool keepKnown : {false, true}) {
            filling.keepKnown = keepKnown;
            const Result got = runJob(j, 2, isa(), filling);
            const Result want = plainFilling(j, filling.mask, keepKnown);
            EXPECT_TRUE(got.out == want.out) << c.name;
            EXPECT_EQ(got.unfilled, 0) << c.name;
            EXPECT_EQ(want.unfilled, 0) << c.name;
        }
    }
}

TEST_P(WholeCall, EachChannelUnderItsOwnReferenceChannelMissesOnlyItsPixels)
{
    // NaN in channel 0 of the reference alone: channel 1 is what it is
    // smoothed alone under its own reference channel (before, the marks
    // of every channel were every group's and its links there lost their
    // edge).
    const int M = 30, N = 34;
    const std::size_t P = static_cast<std::size_t>(M) * N;
    Plane ref = randomPlane(2 * P, 0, 0.1, 73);
    for (std::size_t p = 0; p < P; ++p) {
        ref[P + p] = ref[P + p] + (p % M > 14 ? 0.8 : 0.0);  // channel 1's edge along row 15
        if ((p % M == 15 || p % M == 14) && p % 3 == 0) {
            ref[p] = NAN;
        }
    }
    const Plane x = randomPlane(2 * P, 0, 1, 79);
    Job j{};
    j.image = imageOf(PixelClass::double_, x, M, N, 2);
    j.reference = imageOf(PixelClass::double_, ref, M, N, 2);
    j.ownReference = false;
    j.guide = ColourGuide::each;
    j.order = Order::third;
    Filling filling;
    filling.fill = true;
    const Result got = runJob(j, 3, isa(), filling);
    EXPECT_TRUE(got.out == plainFilling(j, {}).out);
    for (int c : {0, 1}) {
        Job alone = j;
        alone.image = imageOf(PixelClass::double_, planeOf(x, c, P), M, N, 1);
        alone.reference = imageOf(PixelClass::double_, planeOf(ref, c, P), M, N, 1);
        const Result one = runJob(alone, 1, isa(), filling);
        EXPECT_EQ(std::memcmp(got.out.data() + c * P * 8, one.out.data(), P * 8), 0) << "channel " << c;
    }
}

TEST_P(WholeCall, WithoutMissingPixelsFillingChangesNoBit)
{
    for (const Case& c : {kCases[0], kCases[1], kCases[4], kCases[5]}) {
        const Job j = jobOf(c, Order::third, 59);
        Filling filling;
        filling.fill = true;
        EXPECT_TRUE(runJob(j, 3, isa(), filling).out == runJob(j, 3, isa()).out) << c.name;
    }
}

TEST_P(WholeCall, AMissingPixelOfASeparateReferenceIsCompleted)
{
    const Case& c = kCases[4];  // grey single under an int8 reference: made double below
    const std::size_t P = static_cast<std::size_t>(c.M) * c.N;
    // The image's own missing pixels, if any, are what is filled: at other
    // pixels than the reference's, at the same, or named by the mask of an
    // integer image.
    const struct {
        const char* name;
        std::vector<std::size_t> missing;
        bool viaMask;
    } rows[] = {{"the reference's alone", {}, false},
                {"the image's elsewhere", {17, 800, P - 1}, false},
                {"the image's at the same pixels", {5, 300}, false},
                {"the mask's elsewhere, uint8", {17, 800, P - 1}, true}};
    for (const auto& row : rows) {
        Job j = jobOf(c, Order::first, 61);
        Plane ref = randomPlane(P * 2, 0, 1, 67);
        ref[5] = NAN;
        ref[P + 300] = -INFINITY;
        j.reference = imageOf(PixelClass::double_, ref, c.M, c.N, 2);
        Plane x = unitsOf(j.image);
        Filling filling;
        filling.fill = true;
        filling.mask.assign(row.viaMask ? P : 0, 0);
        for (const std::size_t p : row.missing) {
            if (row.viaMask) {
                filling.mask[p] = 1;
            } else {
                x[p] = NAN;
            }
        }
        const PixelClass cls = row.viaMask ? PixelClass::uint8 : c.cls;
        j.image = imageOf(cls, x, c.M, c.N, 1);
        const Result want = plainFilling(j, filling.mask);
        const Result got = runJob(j, 2, isa(), filling);
        EXPECT_TRUE(got.out == want.out) << row.name;
        EXPECT_EQ(got.unfilled, 0) << row.name;
        EXPECT_EQ(want.unfilled, 0) << row.name;
        const Plane out = unitsOf(Image{cls, got.out, c.M, c.N, 1});
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); }))
            << row.name;
    }
}

}  // namespace
}  // namespace edgesmooth

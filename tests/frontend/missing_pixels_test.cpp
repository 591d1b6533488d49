// Missing pixels filled by the whole call, against the plain normalised
// filter: the confidence and the confidence-weighted channels through the
// same passes, the guide's links at missing samples carrying no edge.
#include "frontend/front_end_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace edgesmooth {
namespace {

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

// Channels weighted by the confidence and the confidence, through the
// filter under the guide whose missing links carry no edge, then divided;
// NaN (floating) or the value as it was where no present pixel reaches.
Result plainFilling(const Job& j, const std::vector<std::uint8_t>& mask)
{
    const int M = j.image.M, N = j.image.N, C = j.image.C;
    const std::size_t P = static_cast<std::size_t>(M) * N;
    const Plane x = unitsOf(j.image);
    const Image& refImage = j.ownReference ? j.image : j.reference;
    const Plane ref = unitsOf(refImage);
    const int K = refImage.C;
    std::vector<std::uint8_t> missing(P, 0), guideMissing(P, 0);
    for (std::size_t p = 0; p < P; ++p) {
        missing[p] = !mask.empty() && mask[p] != 0;
        for (int c = 0; c < C; ++c) {
            missing[p] = missing[p] || !std::isfinite(x[c * P + p]);
        }
        for (int k = 0; k < K; ++k) {
            guideMissing[p] = guideMissing[p] || !std::isfinite(ref[k * P + p]);
        }
        guideMissing[p] = j.ownReference ? missing[p] : guideMissing[p];
    }
    const bool anyMissing = std::any_of(missing.begin(), missing.end(), [](std::uint8_t b) { return b != 0; });
    const std::vector<Plane> guides = plainGuides(ref, K, P, j.guide, 0, false);
    std::vector<Plane> maps = plainMaps(guides, M, N);
    for (int m = 0; m < 6; ++m) {
        for (int jj = 0; jj < N; ++jj) {
            for (int i = 0; i < M; ++i) {
                if (linkMissing(guideMissing, m, i, jj, M, N)) {
                    maps[m][i + jj * M] = 0.0;
                }
            }
        }
    }
    const int lags = describe(j.order).lags;
    Guides smoothed;
    for (int k = 0; k < lags; ++k) {
        smoothed.rows[k] = plainSeparable(maps[2 * k], M, N, j.guide_sigma);
        smoothed.columns[k] = plainSeparable(maps[2 * k + 1], M, N, j.guide_sigma);
    }
    SmoothingProblem settings{};
    settings.order = j.order;
    settings.a = kTaps;
    settings.sigma_s = j.sigma_s;
    settings.sigma_r = j.sigma_r;
    settings.threshold = j.threshold;
    settings.iterations = j.iterations;
    settings.M = M;
    settings.N = N;
    Result r;
    r.refused = -1;
    if (!anyMissing) {
        settings.channels = C;
        r.out = bytesOf(filtered(settings, x, smoothed, Isa::scalar), j.image.cls);
        return r;
    }
    Plane weighted(x.size() + P);
    for (std::size_t p = 0; p < P; ++p) {
        for (int c = 0; c < C; ++c) {
            weighted[c * P + p] = missing[p] ? 0.0 : x[c * P + p];
        }
        weighted[C * P + p] = missing[p] ? 0.0 : 1.0;
    }
    settings.channels = C + 1;
    const Plane f = filtered(settings, weighted, smoothed, Isa::scalar);
    Plane out(x.size());
    for (std::size_t p = 0; p < P; ++p) {
        const double reach = f[C * P + p];
        r.unfilled += reach > 0.0 ? 0 : 1;
        for (int c = 0; c < C; ++c) {
            out[c * P + p] = reach > 0.0 ? f[c * P + p] / reach
                             : isFloating(j.image.cls) ? std::numeric_limits<double>::quiet_NaN()
                                                       : x[c * P + p];
        }
    }
    r.out = bytesOf(out, j.image.cls);
    return r;
}

EDGESMOOTH_EVERY_ISA(WholeCall);

TEST_P(WholeCall, FillsMissingPixelsAsThePlainNormalisedFilter)
{
    const int M = 36, N = 45;
    const std::size_t P = static_cast<std::size_t>(M) * N;
    // Where pixels are missing: NaN in a double image (in one channel of
    // three), or the mask's on a uint8 one.
    const auto isolated = [&](int i, int j) { return (i * 7 + j * 3) % 29 == 0; };
    const auto line = [&](int i, int) { return i == 17; };
    const auto block = [&](int i, int j) { return i >= 10 && i < 22 && j >= 12 && j < 30; };
    const auto border = [&](int i, int j) { return i < 2 || j >= N - 3; };
    const auto allButOne = [&](int i, int j) { return !(i == 20 && j == 25); };
    const auto all = [&](int, int) { return true; };
    const auto none = [&](int, int) { return false; };
    const struct {
        const char* name;
        std::function<bool(int, int)> where;
        bool unfilledExpected;
    } masks[] = {{"isolated pixels", isolated, false}, {"a line", line, false}, {"a block", block, false},
                 {"a border", border, false},          {"all but one", allButOne, false}, {"all", all, true},
                 {"none", none, false}};
    for (const auto& m : masks) {
        for (const bool viaMask : {false, true}) {
            for (Order order : {Order::first, Order::third}) {
                Job j{};
                const PixelClass cls = viaMask ? PixelClass::uint8 : PixelClass::double_;
                const int C = viaMask ? 1 : 3;
                Plane x = randomPlane(P * C, 0, 1, 53);
                std::vector<std::uint8_t> mask;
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
                Filling filling;
                filling.fill = true;
                filling.mask = mask;
                const Result want = plainFilling(j, mask);
                const std::string what = std::string(m.name) + (viaMask ? " (mask)" : " (not finite)") + ", " +
                                         describe(order).name;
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

TEST_P(WholeCall, WithoutMissingPixelsFillingChangesNoBit)
{
    for (const Case& c : {kCases[0], kCases[1], kCases[4], kCases[5]}) {
        const Job j = jobOf(c, Order::third, 59);
        Filling filling;
        filling.fill = true;
        EXPECT_TRUE(runJob(j, 3, isa(), filling).out == runJob(j, 3, isa()).out) << c.name;
    }
}

TEST_P(WholeCall, AMissingPixelOfASeparateReferenceCarriesNoEdge)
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

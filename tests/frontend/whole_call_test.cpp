// The front end's whole call (runImageJob) against plain code written from
// the formulas: the image and the reference read as unit doubles, the guide
// maps of every channel summed in order, smoothed along columns then rows
// with the borders replicated, the driver on doubles, and the result
// written back in the image's class. Bit for bit, for every class, guide,
// order, thread count and instruction set.
#include "frontend/front_end_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace edgesmooth {
namespace {

// The oracle: the same job in plain code around the driver on doubles.
Result plainJob(const Job& j)
{
    const int M = j.image.M, N = j.image.N, C = j.image.C;
    const std::size_t P = static_cast<std::size_t>(M) * N;
    const Plane x = unitsOf(j.image);
    const Image& refImage = j.ownReference ? j.image : j.reference;
    const Plane ref = unitsOf(refImage);
    const int K = refImage.C;
    // Groups are separate only when the reference has several channels to tell apart; a
    // one-channel reference guides all image channels as one group, even under ColourGuide::each.
    const bool splits = j.guide == ColourGuide::each && K > 1;
    const int groups = splits ? C : 1;
    const int lags = describe(j.order).lags;
    Plane out(x.size());
    Result r;
    r.refused = -1;
    for (int g = 0; g < groups; ++g) {
        const std::vector<Plane> guides = plainGuides(ref, K, P, j.guide, g, splits);
        const std::vector<Plane> maps = plainMaps(guides, M, N);
        double span = 0.0;
        for (const Plane& q : guides) {
            // Values that are not finite are skipped, so 0.2, NaN and 0.9 span 0.7. A plane
            // without a finite value leaves lo above hi and adds nothing, where hi - lo would have
            // added minus infinity.
            double lo = INFINITY, hi = -INFINITY;
            for (double v : q) {
                if (std::isfinite(v)) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
            if (lo <= hi) {
                // The spans are added in guide order because floating-point sums depend on it and
                // the result is compared exactly.
                span = span + (hi - lo);
            }
        }
        const double rangeSigma = j.sigma_r;
        r.rangeSigma.push_back(rangeSigma);
        r.span.push_back(span);
        // Only the first refused group is recorded. The loop still runs on, so the scales and
        // spans of every group are there to compare.
        if (r.refused < 0 && !settingsLeaveAnImage(j.sigma_s, rangeSigma, span, j.iterations)) {
            r.refused = g;
        }
        Guides smoothed;
        // The maps come in pairs, one pair per lag: entry 2k is for the rows and entry 2k + 1 for
        // the columns.
        for (int k = 0; k < lags; ++k) {
            smoothed.rows[k] = plainSeparable(maps[2 * k], M, N, j.guide_sigma);
            smoothed.columns[k] = plainSeparable(maps[2 * k + 1], M, N, j.guide_sigma);
        }
        const int first = splits ? g : 0;
        const int channels = splits ? 1 : C;
        SmoothingProblem settings{};
        settings.order = j.order;
        settings.a = kTaps;
        settings.sigma_s = j.sigma_s;
        settings.sigma_r = rangeSigma;
        settings.threshold = j.threshold;
        settings.iterations = j.iterations;
        settings.M = M;
        settings.N = N;
        settings.channels = channels;
        // Channels lie one after another, P values each: with P = 6000, split group 2 takes values
        // 12000 up to 18000, and an unsplit job takes the whole image.
        const Plane mine(x.begin() + static_cast<long>(first * P), x.begin() + static_cast<long>((first + channels) * P));
        // The scalar driver is used whatever set is under test, so all sets are held to one and
        // the same result.
        const Plane smoothedOut = filtered(settings, mine, smoothed, Isa::scalar);
        std::copy(smoothedOut.begin(), smoothedOut.end(), out.begin() + static_cast<long>(first * P));
    }
    r.out = bytesOf(out, j.image.cls);
    return r;
}

void expectSame(const Result& got, const Result& want, const std::string& what)
{
    EXPECT_EQ(got.refused, want.refused) << what;
    EXPECT_EQ(got.rangeSigma, want.rangeSigma) << what;
    EXPECT_EQ(got.span, want.span) << what;
    // For a refused job the oracle has still computed an image, which the call is not expected to
    // produce, so the bytes are compared only when the job was accepted.
    if (want.refused < 0) {
        EXPECT_TRUE(got.out == want.out) << what;
    }
}

EDGESMOOTH_EVERY_ISA(WholeCall);

TEST_P(WholeCall, IsThePlainCodeBitForBitForEveryThreadCountAndInstructionSet)
{
    for (const Case& c : kCases) {
        for (Order order : {Order::first, Order::third}) {
            const Job j = jobOf(c, order, 17);
            // The expected result is computed once per job, since neither the thread count nor the
            // instruction set may change it.
            const Result want = plainJob(j);
            for (int threads : {1, 3, 16}) {
                const long before = threadsStarted();
                const Result got = runJob(j, threads, isa());
                expectSame(got, want, std::string(c.name) + ", " + describe(order).name + ", " + isaName(isa()) +
                                          ", " + std::to_string(threads) + " threads");
                // Images under 4096 pixels are not required to start a thread: 64 by 64 just
                // reaches the limit, 60 by 60 does not.
                if (threads > 1 && c.M * c.N >= 4096) {
                    EXPECT_GT(threadsStarted(), before) << c.name << ": no thread was started";
                }
            }
        }
    }
}

TEST_P(WholeCall, ZeroIterationsWriteEveryChannelThroughTheClass)
{
    for (const Case& c : {kCases[1], kCases[5], kCases[9]}) {
        Job j = jobOf(c, Order::first, 23);
        j.iterations = 0;
        const Result got = runJob(j, 3, isa());
        // Without iterations the output must equal the input read as units and written back in its
        // class, so a channel skipped for lack of work would show.
        EXPECT_TRUE(got.out == bytesOf(unitsOf(j.image), c.cls)) << c.name;
    }
}

TEST_P(WholeCall, SettingsThatLeaveNoImageAreRefusedBeforeTheOutputIsTouched)
{
    Job j = jobOf(kCases[3], Order::first, 29);
    j.sigma_s = 1e308;
    j.sigma_r = 1e-300;  // the ratio overflows
    const Result got = runJob(j, 2, isa());
    EXPECT_EQ(got.refused, 0);
    // Every byte must still hold the 0xA5 fill, so even a partial write ahead of the refusal fails
    // the test.
    EXPECT_TRUE(std::all_of(got.out.begin(), got.out.end(), [](unsigned char b) { return b == 0xA5; }));
}

}  // namespace
}  // namespace edgesmooth

// Several channels smoothed with one set of guide maps, and the bands of each
// pass split across worker threads: every channel must get the bits a call
// on it alone gets, whatever the number of threads; the joint guide maps are
// the channels' maps summed in order.
#include "core/test_support.h"
#include "common/recursive_filter.h"
#include "single/guide_gradients.h"
#include "triple/guide_gradients_multilag.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace edgesmooth {
namespace {

using Plane = std::vector<double>;

struct Shape {
    std::int32_t M;
    std::int32_t N;
};

const double kA[3] = {-0.6, -0.25, -0.1};

Guides randomGuides(std::size_t count, std::uint64_t seed)
{
    Guides g;
    for (int k = 0; k < 3; ++k) {
        g.rows[k] = randomPlane(count, 0.0, 0.6, seed + 2 * k);
        g.columns[k] = randomPlane(count, 0.0, 0.6, seed + 2 * k + 1);
    }
    return g;
}

// The filter on `channels` planes of `noisy`, lines chunked at `longestChunk`
// (0: the driver's own).
Plane run(Order order, const Plane& noisy, std::int32_t channels, const Guides& maps, Shape s,
          int threads, Isa isa, Index longestChunk = 0)
{
    SmoothingProblem problem{};
    problem.order = order;
    problem.a = kA;
    problem.sigma_s = 5.0;
    problem.sigma_r = 0.3;
    problem.threshold = 0.02;
    problem.iterations = 2;
    problem.M = s.M;
    problem.N = s.N;
    problem.channels = channels;
    problem.threads = threads;
    return filtered(problem, noisy, maps, isa, longestChunk);
}

Plane channel(const Plane& planes, std::int32_t c, Shape s)
{
    const std::size_t count = static_cast<std::size_t>(s.M) * static_cast<std::size_t>(s.N);
    return Plane(planes.begin() + c * count, planes.begin() + (c + 1) * count);
}

// Large enough for several threads (a thread takes at least 2^16 pixels),
// odd sizes and a partial last band; a thin one with fewer row bands than
// threads.
const Shape kShapes[] = {{300, 333}, {517, 130}, {5, 40000}};
constexpr std::int32_t kChannels = 3;

TEST(Colour, EveryChannelGetsTheBitsOfItsOwnCallForEveryThreadCount)
{
    for (const Shape s : kShapes) {
        const std::size_t count = static_cast<std::size_t>(s.M) * static_cast<std::size_t>(s.N);
        const Plane noisy = randomPlane(count * kChannels, -1.0, 2.0, 7);
        const Guides maps = randomGuides(count, 11);
        for (Order order : {Order::first, Order::third}) {
            std::vector<Plane> alone;
            for (std::int32_t c = 0; c < kChannels; ++c) {
                alone.push_back(run(order, channel(noisy, c, s), 1, maps, s, 1, Isa::scalar));
            }
            for (const Isa isa : compiledIsas()) {
                if (!isaSupported(isa)) {
                    continue;
                }
                for (int threads : {1, 2, 3, 7, 1000}) {
                    const Plane together = run(order, noisy, kChannels, maps, s, threads, isa);
                    for (std::int32_t c = 0; c < kChannels; ++c) {
                        EXPECT_TRUE(sameBits(channel(together, c, s), alone[c]))
                            << s.M << "x" << s.N << ", " << describe(order).name << ", "
                            << isaName(isa) << ", " << threads << " threads, channel " << c;
                    }
                }
            }
        }
    }
}

TEST(Colour, ChunkedLinesOfSeveralChannelsKeepTheirBits)
{
    const Shape s{37, 29};
    const std::size_t count = static_cast<std::size_t>(s.M) * static_cast<std::size_t>(s.N);
    const Plane noisy = randomPlane(count * kChannels, -1.0, 2.0, 3);
    const Guides maps = randomGuides(count, 5);
    for (Order order : {Order::first, Order::third}) {
        const Plane want = run(order, noisy, kChannels, maps, s, 1, Isa::scalar);
        for (const Isa isa : compiledIsas()) {
            if (!isaSupported(isa)) {
                continue;
            }
            for (Index chunk : {1, 4, 7}) {
                EXPECT_TRUE(sameBits(run(order, noisy, kChannels, maps, s, 3, isa, chunk), want))
                    << describe(order).name << ", " << isaName(isa) << ", chunks of " << chunk;
            }
        }
    }
}

// A sweep carries a few channels at once, the first group forming the
// weights and the others reusing them: counts that fill one group, leave a
// partial last one or take several, whole lines or chunked, each channel
// against its own call.
TEST(Colour, ChannelsSweptInGroupsKeepTheBitsOfTheirOwnCalls)
{
    const Shape s{37, 29};
    const std::size_t count = static_cast<std::size_t>(s.M) * static_cast<std::size_t>(s.N);
    const Guides maps = randomGuides(count, 17);
    for (const std::int32_t channels : {2, 4, 5, 9}) {
        const Plane noisy = randomPlane(count * channels, -1.0, 2.0, 19 + channels);
        for (Order order : {Order::first, Order::third}) {
            std::vector<Plane> alone;
            for (std::int32_t c = 0; c < channels; ++c) {
                alone.push_back(run(order, channel(noisy, c, s), 1, maps, s, 1, Isa::scalar));
            }
            for (const Isa isa : compiledIsas()) {
                if (!isaSupported(isa)) {
                    continue;
                }
                for (Index chunk : {0, 6}) {
                    const Plane together = run(order, noisy, channels, maps, s, 2, isa, chunk);
                    for (std::int32_t c = 0; c < channels; ++c) {
                        EXPECT_TRUE(sameBits(channel(together, c, s), alone[c]))
                            << channels << " channels, " << describe(order).name << ", "
                            << isaName(isa) << ", chunks of " << chunk << ", channel " << c;
                    }
                }
            }
        }
    }
}

// On a small image and on one large enough to split its columns over the
// threads, which must not change a bit.
TEST(Colour, JointMapsAreTheChannelsMapsSummedInOrder)
{
    for (const Shape s : {Shape{9, 11}, Shape{256, 300}}) {
        const std::size_t count = static_cast<std::size_t>(s.M) * static_cast<std::size_t>(s.N);
        const Plane reference = randomPlane(count * kChannels, -1.0, 2.0, 13);
        std::vector<Plane> single(2 * kChannels, Plane(count)), multi(6 * kChannels, Plane(count));
        for (std::int32_t c = 0; c < kChannels; ++c) {
            const Plane r = channel(reference, c, s);
            guideGradients(single[2 * c].data(), single[2 * c + 1].data(), r.data(), s.M, s.N);
            Plane* m = &multi[6 * c];
            guideGradientsMultiLag(m[0].data(), m[1].data(), m[2].data(), m[3].data(), m[4].data(),
                                   m[5].data(), r.data(), s.M, s.N);
        }
        for (int threads : {1, 3, 7}) {
            std::vector<Plane> joint(6, Plane(count));
            guideGradientsMultiLagJoint(joint[0].data(), joint[1].data(), joint[2].data(),
                                        joint[3].data(), joint[4].data(), joint[5].data(),
                                        reference.data(), kChannels, s.M, s.N, threads);
            // Each map made on its own: H1, V1, H2, V2, H3, V3.
            std::vector<Plane> alone(6, Plane(count));
            for (int m = 0; m < 6; ++m) {
                guideMapJoint(alone[m].data(), GuideMap{m % 2 == 0, m / 2 + 1}, reference.data(), kChannels,
                              s.M, s.N, threads);
            }
            int wrong = 0;
            for (std::size_t i = 0; i < count; ++i) {
                for (int m = 0; m < 6; ++m) {
                    const double sum = (multi[m][i] + multi[6 + m][i]) + multi[12 + m][i];
                    wrong += !sameValue(joint[m][i], sum) + !sameValue(alone[m][i], sum);
                }
                // Lag 1 is the first-order filter's map.
                for (int m = 0; m < 2; ++m) {
                    const double sum = (single[m][i] + single[2 + m][i]) + single[4 + m][i];
                    wrong += !sameValue(alone[m][i], sum);
                }
            }
            EXPECT_EQ(wrong, 0) << s.M << "x" << s.N << ", " << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace edgesmooth

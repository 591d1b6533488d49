// Several channels smoothed with one set of guide maps, and the bands of each
// pass split across worker threads: every channel must get the bits a call
// on it alone gets, whatever the number of threads.
#include "core/test_support.h"
#include "common/recursive_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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

class Colour : public EveryIsa {};
EDGESMOOTH_EVERY_ISA(Colour);

TEST_P(Colour, EveryChannelGetsTheBitsOfItsOwnCallForEveryThreadCount)
{
    static ReferenceResults references;
    for (const Shape s : kShapes) {
        const std::size_t count = static_cast<std::size_t>(s.M) * static_cast<std::size_t>(s.N);
        const Plane noisy = randomPlane(count * kChannels, -1.0, 2.0, 7);
        const Guides maps = randomGuides(count, 11);
        for (Order order : {Order::first, Order::third}) {
            std::vector<Plane> alone;
            for (std::int32_t c = 0; c < kChannels; ++c) {
                const std::string inputs = std::to_string(s.M) + "x" + std::to_string(s.N) + ", " +
                                           describe(order).name + ", channel " + std::to_string(c);
                alone.push_back(references(inputs, [&] {
                    return run(order, channel(noisy, c, s), 1, maps, s, 1, Isa::scalar);
                }));
            }
            for (int threads : {1, 2, 3, 7, 1000}) {
                const Plane together = run(order, noisy, kChannels, maps, s, threads, isa());
                for (std::int32_t c = 0; c < kChannels; ++c) {
                    EXPECT_TRUE(sameBits(channel(together, c, s), alone[c]))
                        << s.M << "x" << s.N << ", " << describe(order).name << ", "
                        << isaName(isa()) << ", " << threads << " threads, channel " << c;
                }
            }
        }
    }
}

TEST_P(Colour, ChunkedLinesOfSeveralChannelsKeepTheirBits)
{
    const Shape s{37, 29};
    const std::size_t count = static_cast<std::size_t>(s.M) * static_cast<std::size_t>(s.N);
    const Plane noisy = randomPlane(count * kChannels, -1.0, 2.0, 3);
    const Guides maps = randomGuides(count, 5);
    for (Order order : {Order::first, Order::third}) {
        const Plane want = run(order, noisy, kChannels, maps, s, 1, Isa::scalar);
        for (Index chunk : {1, 4, 7}) {
            EXPECT_TRUE(sameBits(run(order, noisy, kChannels, maps, s, 3, isa(), chunk), want))
                << describe(order).name << ", " << isaName(isa()) << ", chunks of " << chunk;
        }
    }
}

// A sweep carries a few channels at once, the first group forming the
// weights and the others reusing them: counts that fill one group, leave a
// partial last one or take several, whole lines or chunked, each channel
// against its own call.
TEST_P(Colour, ChannelsSweptInGroupsKeepTheBitsOfTheirOwnCalls)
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
            for (Index chunk : {0, 6}) {
                const Plane together = run(order, noisy, channels, maps, s, 2, isa(), chunk);
                for (std::int32_t c = 0; c < channels; ++c) {
                    EXPECT_TRUE(sameBits(channel(together, c, s), alone[c]))
                        << channels << " channels, " << describe(order).name << ", "
                        << isaName(isa()) << ", chunks of " << chunk << ", channel " << c;
                }
            }
        }
    }
}

}  // namespace
}  // namespace edgesmooth

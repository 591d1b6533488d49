// The module's own smoothing of a guide map (each set's smoothRegion)
// against the separable plain code bit for bit, and within a few units in
// the last place of a plain 2-D correlation.
#include "frontend/front_end_support.h"

#include "frontend/guide_smoothing.h"
#include "frontend/kernels/front_end_kernels.h"

#include <gtest/gtest.h>

#include <vector>

namespace edgesmooth {
namespace {

// The 2-D correlation with the outer product of the weights, summed over
// the whole kernel in one sum.
Plane plainCorrelation(const Plane& map, int M, int N, double sigma)
{
    const int r = static_cast<int>(guideKernelRadius(sigma));
    const std::vector<double> w = plainWeights(sigma, r);
    Plane out(map.size());
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < M; ++i) {
            double acc = 0.0;
            for (int s = -r; s <= r; ++s) {
                for (int t = -r; t <= r; ++t) {
                    acc += (w[r + t] * w[r + s]) * map[clampTo(i + t, M) + clampTo(j + s, N) * M];
                }
            }
            out[i + j * M] = acc;
        }
    }
    return out;
}

class GuideSmoothing : public EveryIsa {};
EDGESMOOTH_EVERY_ISA(GuideSmoothing);

TEST_P(GuideSmoothing, IsWithinAFewUlpOfThe2DCorrelationOnOddShapes)
{
    const struct {
        int M, N;
        double sigma;
    } shapes[] = {{1, 40, 0.5}, {40, 1, 1}, {2, 2, 0.5}, {3, 50, 5}, {9, 7, 10}, {64, 37, 2}, {130, 140, 0.75}};
    for (const auto& s : shapes) {
        const std::size_t P = static_cast<std::size_t>(s.M) * s.N;
        const Plane map = randomPlane(P, 0, 1, 31);
        const Plane want = plainCorrelation(map, s.M, s.N, s.sigma);
        const Plane separable = plainSeparable(map, s.M, s.N, s.sigma);
        GuideKernel kernel;
        guideKernel(kernel, static_cast<int>(guideKernelRadius(s.sigma)), s.sigma);
        // The module's routine over the whole image in one region.
        const Region whole{0, s.M, 0, s.N};
        Plane got(P), columnPass(P);
        frontEndKernelsFor(isa()).smoothRegion(
            RegionSmoothing{got.data(), s.M, whole, map.data(), s.M, whole, &kernel, s.M, s.N, columnPass.data()});
        EXPECT_TRUE(sameBits(got, separable)) << s.M << "x" << s.N << ", " << isaName(isa());
        for (std::size_t i = 0; i < P; ++i) {
            ASSERT_NEAR(got[i], want[i], 1e-13) << s.M << "x" << s.N << " at " << i;
        }
    }
}

}  // namespace
}  // namespace edgesmooth

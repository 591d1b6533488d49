#include "core/test_support.h"

#include "common/kernel_radius.h"
#include "single/guide_gradients.h"

#include <gtest/gtest.h>

#include <limits>

namespace edgesmooth {

namespace {

TEST(KernelRadius, FollowsTheTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double sigma;
        double radius;
    } table[] = {{0, 1},    {nan, 1},   {inf, 1},  {-inf, 1}, {0.25, 1}, {0.3, 2},
                 {0.5, 2},  {0.75, 3},  {1, 4},    {-1, 4},   {2, 7},    {3, 10},
                 {5, 15},   {10, 28},   {100, 167}, {240, 242}, {300, 227}, {400, 1}};
    for (const auto& row : table) {
        EXPECT_EQ(guideKernelRadius(row.sigma), row.radius) << row.sigma;
        EXPECT_EQ(guideKernelWidth(row.sigma), 2 * static_cast<int>(row.radius) + 1) << row.sigma;
    }
}

struct Maps {
    std::vector<double> h, v;
};

Maps gradients(const std::vector<double>& reference, int M, int N)
{
    Maps m{std::vector<double>(reference.size(), -7.0), std::vector<double>(reference.size(), -7.0)};
    guideGradients(m.h.data(), m.v.data(), reference.data(), M, N);
    return m;
}

TEST(GuideGradients, TwoByTwoExample)
{
    // rows (1, 3) and (2, 5), stored column-major
    const Maps m = gradients({1, 2, 3, 5}, 2, 2);
    EXPECT_EQ(m.h, (std::vector<double>{0, 0, 2, 3}));
    EXPECT_EQ(m.v, (std::vector<double>{0, 1, 0, 2}));
}

TEST(GuideGradients, LinesAndSigns)
{
    const Maps row = gradients({1, 4, 2}, 1, 3);
    EXPECT_EQ(row.h, (std::vector<double>{0, 3, 2}));
    EXPECT_EQ(row.v, (std::vector<double>{0, 0, 0}));
    const Maps column = gradients({1, 4, 2}, 3, 1);
    EXPECT_EQ(column.h, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(column.v, (std::vector<double>{0, 3, 2}));
    const Maps one = gradients({5}, 1, 1);
    EXPECT_EQ(bitsOf(one.h[0]), 0u);
    EXPECT_EQ(bitsOf(one.v[0]), 0u);
    // -0 - (+0) is -0; the magnitude is +0. A NaN stays NaN.
    const Maps special = gradients({0.0, -0.0, std::numeric_limits<double>::quiet_NaN()}, 1, 3);
    EXPECT_EQ(bitsOf(special.h[1]), 0u);
    EXPECT_TRUE(std::isnan(special.h[2]));
}

TEST(GuideGradients, ConstantReferenceGivesZeroMaps)
{
    const Maps m = gradients(std::vector<double>(12, 0.25), 3, 4);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(bitsOf(m.h[i]), 0u);
        EXPECT_EQ(bitsOf(m.v[i]), 0u);
    }
}

}  // namespace

}  // namespace edgesmooth

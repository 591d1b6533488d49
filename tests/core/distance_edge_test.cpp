// The distance of a link at its edges: a guide value enters as its magnitude,
// and an excess over the threshold that is not positive, NaN included, gives
// the tap's base distance. Only the filters' public entry points and the
// plain references are used.
#include "core/test_support.h"

#include "reference/reference_filters.h"
#include "single/smooth_first_order.h"
#include "triple/smooth_third_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace edgesmooth {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Odd sizes, so that whole vector blocks and their remainders both occur.
constexpr int kM = 19;
constexpr int kN = 23;
constexpr std::size_t kCount = static_cast<std::size_t>(kM) * kN;
constexpr double kSigmaS = 4.0;
constexpr double kSigmaR = 0.3;
constexpr std::int32_t kIterations = 2;
const double kA[3] = {-0.5, -0.3, -0.1};

using Maps = std::vector<std::vector<double>>;  // one horizontal, one vertical; or H1, V1, ..., V3

std::vector<double> noisy() { return randomPlane(kCount, 0, 1, 11); }

Maps randomMaps(int count, double lo, double hi)
{
    Maps maps;
    for (int m = 0; m < count; ++m) {
        maps.push_back(randomPlane(kCount, lo, hi, 20 + m));
    }
    return maps;
}

// Each map with every element for which `pick` holds replaced by `value`.
template <class Pick>
Maps replaced(Maps maps, Pick pick, double value)
{
    for (auto& map : maps) {
        for (std::size_t k = 0; k < map.size(); ++k) {
            if (pick(k, map[k])) {
                map[k] = value;
            }
        }
    }
    return maps;
}

std::vector<double> firstOrder(const Maps& g, double threshold)
{
    const std::vector<double> image = noisy();
    std::vector<double> out(kCount, -1234.5);
    Maps spent = g;  // the filter overwrites its maps
    smoothFirstOrder(out.data(), image.data(), spent[0].data(), spent[1].data(), kSigmaS, kSigmaR, threshold,
                     kIterations, kM, kN);
    EXPECT_TRUE(sameBits(out, referenceFirstOrder(image, g[0], g[1], kSigmaS, kSigmaR, threshold,
                                                  kIterations, kM, kN)));
    return out;
}

std::vector<double> thirdOrder(const Maps& g, double threshold)
{
    const std::vector<double> image = noisy();
    std::vector<double> out(kCount, -1234.5);
    Maps spent = g;  // the filter overwrites its maps
    smoothThirdOrder(out.data(), image.data(), spent[0].data(), spent[1].data(), spent[2].data(),
                     spent[3].data(), spent[4].data(), spent[5].data(), kSigmaS, kSigmaR, threshold, kIterations, kA, kM, kN);
    EXPECT_TRUE(sameBits(out, referenceThirdOrder(image, g[0], g[1], g[2], g[3], g[4], g[5], kSigmaS,
                                                  kSigmaR, threshold, kIterations, kA, kM, kN)));
    return out;
}

bool allFinite(const std::vector<double>& v)
{
    for (double x : v) {
        if (!std::isfinite(x)) {
            return false;
        }
    }
    return true;
}

// Runs `filter` on `count` maps for each case whose excess |G| - threshold
// is NaN somewhere; each must give the result of a flat guide there.
template <class Filter>
void nanExcessGivesTheBaseDistance(int count, Filter filter)
{
    const Maps maps = randomMaps(count, 0, 0.5);
    const auto everySeventh = [](std::size_t k, double) { return k % 7 == 3; };
    const auto all = [](std::size_t, double) { return true; };
    const Maps flat = replaced(maps, all, 0.0);

    // A NaN guide value: as a value at or below the threshold.
    const auto nanGuide = filter(replaced(maps, everySeventh, kNaN), 0.05);
    EXPECT_TRUE(allFinite(nanGuide));
    EXPECT_TRUE(sameBits(nanGuide, filter(replaced(maps, everySeventh, 0.0), 0.05)));
    // A NaN threshold: every link as flat.
    EXPECT_TRUE(sameBits(filter(maps, kNaN), filter(flat, 0.0)));
    // inf - inf: an infinite guide value at an infinite threshold.
    EXPECT_TRUE(sameBits(filter(replaced(maps, all, kInf), kInf), filter(flat, 0.0)));
}

TEST(DistanceEdges, FirstOrderTakesANaNExcessAsNone)
{
    nanExcessGivesTheBaseDistance(2, firstOrder);
}

TEST(DistanceEdges, ThirdOrderTakesANaNExcessAsNone)
{
    nanExcessGivesTheBaseDistance(6, thirdOrder);
}

// A guide value enters by its magnitude: negative maps smooth as their
// absolute values do, and not as a flat guide.
template <class Filter>
void guideValuesEnterByTheirMagnitude(int count, Filter filter)
{
    const Maps maps = randomMaps(count, 0.1, 1.0);
    const auto all = [](std::size_t, double) { return true; };
    Maps negative = maps;
    for (auto& map : negative) {
        for (double& g : map) {
            g = -g;
        }
    }
    const auto got = filter(negative, 0.05);
    EXPECT_TRUE(sameBits(got, filter(maps, 0.05)));
    EXPECT_NE(firstDifference(got, filter(replaced(maps, all, 0.0), 0.05)), -1);
}

TEST(DistanceEdges, FirstOrderUsesTheGuidesMagnitude)
{
    guideValuesEnterByTheirMagnitude(2, firstOrder);
}

TEST(DistanceEdges, ThirdOrderUsesTheGuidesMagnitude)
{
    guideValuesEnterByTheirMagnitude(6, thirdOrder);
}

}  // namespace

}  // namespace edgesmooth

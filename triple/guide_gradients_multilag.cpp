#include "triple/guide_gradients_multilag.h"

#include "common/parallel.h"
#include "common/recursive_filter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace edgesmooth {

namespace {

// out[i] = |later[i] - earlier[i]| for i < n, or that added to out[i].
template <bool kAdd>
inline void absDifferences(double* __restrict out, const double* __restrict later,
                           const double* __restrict earlier, Index n)
{
    for (Index i = 0; i < n; ++i) {
        const double d = std::fabs(later[i] - earlier[i]);
        out[i] = kAdd ? out[i] + d : d;
    }
}

// out[i] = +0 for i < n; adding +0 to a sum of magnitudes leaves it as it is.
template <bool kAdd>
inline void zeros(double* __restrict out, Index n)
{
    if constexpr (!kAdd) {
        for (Index i = 0; i < n; ++i) {
            out[i] = +0.0;
        }
    }
}

// One column of a vertical map whose element at row r is
// |col[r + ahead] - col[r - behind]| for behind <= r <= M-1-ahead and +0
// elsewhere. The range is clamped to the column first, so that a short column
// is all zeros and no address outside it is formed.
template <bool kAdd>
inline void verticalLag(double* __restrict out, const double* __restrict col, Index M, Index behind,
                        Index ahead)
{
    const Index begin = std::min(behind, M);
    const Index end = std::max(begin, M - ahead);
    zeros<kAdd>(out, begin);
    if (end > begin) {
        absDifferences<kAdd>(out + begin, col + begin + ahead, col + begin - behind, end - begin);
    }
    zeros<kAdd>(out + end, M - end);
}

// The sample pairs of the lags: lag k + 1 differences the sample `ahead`
// after an element and the one `behind` it.
struct LagPair {
    Index behind;
    Index ahead;
};
constexpr LagPair kLagPairs[3] = {{1, 0}, {1, 1}, {2, 1}};

// Column c of one map of one channel, stored, or added to what the map holds.
// An H map's column c reads whole neighbouring columns and a V map's runs
// down column c itself, so every inner loop walks contiguous memory.
template <bool kAdd>
void lagColumn(double* map, GuideMap which, const double* reference, Index rows, Index N, Index c)
{
    const LagPair pair = kLagPairs[which.lag - 1];
    const Index at = c * rows;
    const double* col = reference + at;
    if (which.alongRows) {
        if (c >= pair.behind && c <= N - 1 - pair.ahead) {
            absDifferences<kAdd>(map + at, col + pair.ahead * rows, col - pair.behind * rows, rows);
        } else {
            zeros<kAdd>(map + at, rows);
        }
    } else {
        verticalLag<kAdd>(map + at, col, rows, pair.behind, pair.ahead);
    }
}

// Columns a worker claims at a time.
constexpr Index kColumnsPerClaim = 32;

// The maps of the lags in the order H1, V1, H2, V2, H3, V3.
constexpr GuideMap kMultiLagMaps[6] = {{true, 1}, {false, 1}, {true, 2}, {false, 2}, {true, 3}, {false, 3}};

// The `count` maps `which` of the joint guide, column by column, every map
// and channel of a column before the next column, so a column's sums stay in
// cache; the columns are independent, and split over the threads.
void jointMaps(double* const* maps, const GuideMap* which, int count, const double* reference,
               std::int32_t channels, std::int32_t M, std::int32_t N, int threads)
{
    if (M <= 0 || N <= 0 || channels <= 0) {
        return;
    }
    const Index plane = static_cast<Index>(M) * N;
    const auto columns = [&](Index c0, Index c1) {
        for (Index c = c0; c < c1; ++c) {
            for (int m = 0; m < count; ++m) {
                lagColumn<false>(maps[m], which[m], reference, M, N, c);
                for (std::int32_t ch = 1; ch < channels; ++ch) {
                    lagColumn<true>(maps[m], which[m], reference + ch * plane, M, N, c);
                }
            }
        }
    };
    const Index claims = (N + kColumnsPerClaim - 1) / kColumnsPerClaim;
    runClaimedBlocks(workersFor(threads, plane * channels, claims), N, kColumnsPerClaim, columns);
}

}  // namespace

void guideGradientsMultiLag(double* H1, double* V1, double* H2, double* V2, double* H3, double* V3,
                            const double* reference, std::int32_t M, std::int32_t N)
{
    guideGradientsMultiLagJoint(H1, V1, H2, V2, H3, V3, reference, 1, M, N, 1);
}

void guideGradientsMultiLagJoint(double* H1, double* V1, double* H2, double* V2, double* H3,
                                 double* V3, const double* reference, std::int32_t channels,
                                 std::int32_t M, std::int32_t N, int threads)
{
    double* const maps[6] = {H1, V1, H2, V2, H3, V3};
    jointMaps(maps, kMultiLagMaps, 6, reference, channels, M, N, threads);
}

void guideMapJoint(double* map, GuideMap which, const double* reference, std::int32_t channels,
                   std::int32_t M, std::int32_t N, int threads)
{
    jointMaps(&map, &which, 1, reference, channels, M, N, threads);
}

}  // namespace edgesmooth

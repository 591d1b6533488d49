#include "common/fp_strict.h"

#include "common/noise_estimate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace edgesmooth {
namespace {

// Magnitudes are +0, positive or +Inf, so their bit patterns order as the
// values do; the top 16 bits (the exponent and four bits of the fraction)
// make the buckets of the first selection pass.
constexpr int kBuckets = 1 << 16;
constexpr std::uint32_t kInfinityBucket = 0x7ff0;
constexpr Index kValuesPerClaim = Index{1} << 14;

inline std::uint32_t bucketOf(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return static_cast<std::uint32_t>(bits >> 48);
}

}  // namespace

Index haarBlocks(std::int32_t rows, std::int32_t cols)
{
    return rows < 2 || cols < 2 ? 0 : static_cast<Index>(rows / 2) * (cols / 2);
}

void haarMagnitudes(double* out, const double* values, Index stride, const Region& region, std::int32_t rows)
{
    const Index blockRows = rows / 2;
    for (Index c = region.col0; c + 1 < region.col1; c += 2) {
        const double* left = values + (c - region.col0) * stride;
        const double* right = left + stride;
        double* to = out + (c / 2) * blockRows;
        for (Index r = region.row0; r + 1 < region.row1; r += 2) {
            const Index i = r - region.row0;
            const double d = (((left[i] - left[i + 1]) - right[i]) + right[i + 1]) / 2.0;
            to[r / 2] = std::isfinite(d) ? std::fabs(d) : HUGE_VAL;
        }
    }
}

double noiseFromMagnitudes(const double* magnitudes, Index count, WorkerTeam& team, int workers, double* scratch,
                           double* spare)
{
    if (count == 0) {
        return 0.0;
    }
    const Index claims = (count + kValuesPerClaim - 1) / kValuesPerClaim;
    workers = static_cast<int>(std::max<Index>(1, std::min<Index>(workers, claims)));
    // Each member's histogram of the top 16 bits.
    static_assert(kBuckets * sizeof(std::uint32_t) <= kSelectionScratchPerWorker * sizeof(double), "histogram fits");
    const auto histogram = [&](int w) { return reinterpret_cast<std::uint32_t*>(scratch + w * kSelectionScratchPerWorker); };
    for (int w = 0; w < workers; ++w) {
        std::fill(histogram(w), histogram(w) + kBuckets, 0u);
    }
    team.forEachBlock(workers, count, kValuesPerClaim, [&](int w, Index begin, Index end) {
        std::uint32_t* h = histogram(w);
        for (Index i = begin; i < end; ++i) {
            ++h[bucketOf(magnitudes[i])];
        }
    });
    // The buckets of the middle one or two of the finite magnitudes.
    Index below[2] = {0, 0};
    std::uint32_t bucket[2] = {0, 0};
    Index finite = count;
    {
        Index infinite = 0;
        for (int w = 0; w < workers; ++w) {
            infinite += histogram(w)[kInfinityBucket];
        }
        finite -= infinite;
    }
    if (finite == 0) {
        return 0.0;
    }
    const Index middle = (finite + 1) / 2 - 1;  // 0-based rank of the lower middle
    const int ranksWanted = finite % 2 == 1 ? 1 : 2;
    const Index rank[2] = {middle, middle + 1};
    {
        Index seen = 0;
        int found = 0;
        for (std::uint32_t b = 0; b < kInfinityBucket && found < ranksWanted; ++b) {
            Index inBucket = 0;
            for (int w = 0; w < workers; ++w) {
                inBucket += histogram(w)[b];
            }
            while (found < ranksWanted && rank[found] < seen + inBucket) {
                bucket[found] = b;
                below[found] = seen;
                ++found;
            }
            seen += inBucket;
        }
    }
    // The magnitudes of those buckets gathered into `spare`, in any order.
    std::atomic<Index> gathered{0};
    team.forEachBlock(workers, count, kValuesPerClaim, [&](int w, Index begin, Index end) {
        double* staging = scratch + w * kSelectionScratchPerWorker;
        Index n = 0;
        for (Index i = begin; i < end; ++i) {
            const std::uint32_t b = bucketOf(magnitudes[i]);
            if (b == bucket[0] || b == bucket[ranksWanted - 1]) {
                staging[n++] = magnitudes[i];
            }
        }
        const Index at = gathered.fetch_add(n);
        std::copy(staging, staging + n, spare + at);
    });
    // The first bucket's part of `spare` ahead of the second's.
    double* first = spare;
    Index firstCount = gathered.load();
    if (bucket[ranksWanted - 1] != bucket[0]) {
        double* split = std::partition(spare, spare + firstCount, [&](double v) { return bucketOf(v) == bucket[0]; });
        firstCount = split - spare;
    }
    double* nth = first + (rank[0] - below[0]);
    std::nth_element(first, nth, first + firstCount);
    const double lower = *nth;
    double median = lower;
    if (ranksWanted == 2) {
        double upper;
        if (bucket[1] == bucket[0]) {
            // The next rank is the smallest of those above the lower middle.
            upper = *std::min_element(nth + 1, first + firstCount);
        } else {
            upper = *std::min_element(first + firstCount, spare + gathered.load());
        }
        median = (lower + upper) / 2.0;
    }
    return median / 0.6745;
}

}  // namespace edgesmooth

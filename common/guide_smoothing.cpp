#include "common/fp_strict.h"

#include "common/guide_smoothing.h"

#include "common/exp/exp_log.h"

#include <algorithm>

namespace edgesmooth {
namespace {

// One term of the sums along a line: dst[i] = w * src(clamp(i + t)) for the
// positions [begin, end) of a line of n, where src(j) = line[j - first],
// either stored (the first term) or added. Positions whose neighbour lies
// before the line take its first sample, those past it its last.
inline void addTerm(double* __restrict dst, const double* __restrict line, Index first, Index begin, Index end,
                    Index n, Index t, double w, bool store)
{
    const Index low = std::min(std::max(begin, -t), end);
    const Index high = std::max(low, std::min(end, n - t));
    const double head = low > begin ? w * line[0 - first] : 0.0;
    const double tail = end > high ? w * line[(n - 1) - first] : 0.0;
    if (store) {
        for (Index i = begin; i < low; ++i) {
            dst[i - begin] = head;
        }
        for (Index i = low; i < high; ++i) {
            dst[i - begin] = w * line[i + t - first];
        }
        for (Index i = high; i < end; ++i) {
            dst[i - begin] = tail;
        }
        return;
    }
    for (Index i = begin; i < low; ++i) {
        dst[i - begin] = dst[i - begin] + head;
    }
    for (Index i = low; i < high; ++i) {
        dst[i - begin] = dst[i - begin] + w * line[i + t - first];
    }
    for (Index i = high; i < end; ++i) {
        dst[i - begin] = dst[i - begin] + tail;
    }
}

}  // namespace

void guideKernel(GuideKernel& kernel, int radius, double guide_sigma)
{
    kernel.radius = radius;
    const double twoVariance = 2.0 * (guide_sigma * guide_sigma);
    double sum = 0.0;
    for (int t = -radius; t <= radius; ++t) {
        const double x = static_cast<double>(t);
        kernel.weights[radius + t] = edgesmooth::exp(-(x * x) / twoVariance);
        sum = sum + kernel.weights[radius + t];
    }
    for (int t = -radius; t <= radius; ++t) {
        kernel.weights[radius + t] = kernel.weights[radius + t] / sum;
    }
}

void smoothRegion(double* out, Index outStride, const Region& region, const double* map, Index mapStride,
                  const Region& from, const GuideKernel& kernel, Index rows, Index cols, double* columnPass)
{
    const Index r = kernel.radius;
    const Index height = region.rows();
    // Along columns: every column of `from`, the rows of the region.
    for (Index c = from.col0; c < from.col1; ++c) {
        const double* line = map + (c - from.col0) * mapStride;
        double* dst = columnPass + (c - from.col0) * height;
        for (Index t = -r; t <= r; ++t) {
            addTerm(dst, line, from.row0, region.row0, region.row1, rows, t, kernel.weights[r + t], t == -r);
        }
    }
    // Along rows: column c of the result sums whole columns of that pass,
    // which addTerm walks as one line per row; here the terms go column by
    // column so that every inner loop runs down contiguous rows.
    for (Index c = region.col0; c < region.col1; ++c) {
        double* dst = out + (c - region.col0) * outStride;
        for (Index t = -r; t <= r; ++t) {
            const Index j = std::min(std::max(c + t, Index{0}), cols - 1);
            const double* source = columnPass + (j - from.col0) * height;
            const double w = kernel.weights[r + t];
            if (t == -r) {
                for (Index i = 0; i < height; ++i) {
                    dst[i] = w * source[i];
                }
            } else {
                for (Index i = 0; i < height; ++i) {
                    dst[i] = dst[i] + w * source[i];
                }
            }
        }
    }
}

}  // namespace edgesmooth

#include "triple/guide_gradients_multilag.h"

#include "common/recursive_filter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace edgesmooth {

namespace {

// out[i] = |later[i] - earlier[i]| for i < n.
inline void absDifferences(double* __restrict out, const double* __restrict later,
                           const double* __restrict earlier, Index n)
{
    for (Index i = 0; i < n; ++i) {
        out[i] = std::fabs(later[i] - earlier[i]);
    }
}

inline void zeros(double* __restrict out, Index n)
{
    for (Index i = 0; i < n; ++i) {
        out[i] = +0.0;
    }
}

// One column of a vertical map whose element at row r is
// |col[r + ahead] - col[r - behind]| for behind <= r <= M-1-ahead and +0
// elsewhere. The range is clamped to the column first, so that a short column
// is all zeros and no address outside it is formed.
inline void verticalLag(double* __restrict out, const double* __restrict col, Index M,
                        Index behind, Index ahead)
{
    const Index begin = std::min(behind, M);
    const Index end = std::max(begin, M - ahead);
    zeros(out, begin);
    if (end > begin) {
        absDifferences(out + begin, col + begin + ahead, col + begin - behind, end - begin);
    }
    zeros(out + end, M - end);
}

}  // namespace

void guideGradientsMultiLag(double* H1, double* V1, double* H2, double* V2, double* H3,
                            double* V3, const double* reference, std::int32_t M, std::int32_t N)
{
    if (M <= 0 || N <= 0) {
        return;
    }
    const Index rows = M;
    // One column at a time: the H maps of column c read whole neighbouring
    // columns and the V maps run down column c itself, so every inner loop
    // walks contiguous memory.
    for (std::int32_t c = 0; c < N; ++c) {
        const Index at = static_cast<Index>(c) * rows;
        const double* col = reference + at;

        if (c >= 1) {
            absDifferences(H1 + at, col, col - rows, rows);
        } else {
            zeros(H1 + at, rows);
        }
        if (c >= 1 && c <= N - 2) {
            absDifferences(H2 + at, col + rows, col - rows, rows);
        } else {
            zeros(H2 + at, rows);
        }
        if (c >= 2 && c <= N - 2) {
            absDifferences(H3 + at, col + rows, col - 2 * rows, rows);
        } else {
            zeros(H3 + at, rows);
        }

        verticalLag(V1 + at, col, rows, 1, 0);
        verticalLag(V2 + at, col, rows, 1, 1);
        verticalLag(V3 + at, col, rows, 2, 1);
    }
}

}  // namespace edgesmooth

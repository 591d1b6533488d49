// The Gaussian smoothing of a guide map over a region: along columns, then
// along rows, every sum in the order of the kernel's offsets, so that each
// lane gives the scalar bits. One of the kernels of one instruction set
// (frontend/kernels/front_end_kernels_body.h).
//
// Each output element's sum is taken whole in a register, term after term,
// and stored once: the same operations in the same order as adding one term
// to a stored partial sum at a time, without its loads and stores.

// The sum, in the order of t = -r .. r, of w[r + t] * line(clamp(i + t)) for
// one position i of a line of n, where line(j) is line[j - first] and a
// neighbour before the line takes its first sample, one past it its last.
EDGESMOOTH_INLINE double clampedSum(const double* __restrict line, Index first, Index i, Index n, Index r,
                                    const double* __restrict w)
{
    One sum = One{w[0]} * One{line[smaller(larger(i - r, 0), n - 1) - first]};
    for (Index t = -r + 1; t <= r; ++t) {
        sum = sum + One{w[r + t]} * One{line[smaller(larger(i + t, 0), n - 1) - first]};
    }
    return sum.v;
}

// The sums of `clampedSum` for the positions [begin, end) of a line, into
// dst[i - begin]; the positions whose every neighbour lies in the line go
// kLanes at a time.
EDGESMOOTH_INLINE void smoothLine(double* __restrict dst, const double* __restrict line, Index first, Index begin,
                                  Index end, Index n, Index r, const double* __restrict w)
{
    const Index low = smaller(larger(begin, r), end);
    const Index high = larger(low, smaller(end, n - r));
    double* to = dst - begin;
    Index i = begin;
    for (; i < low; ++i) {
        to[i] = clampedSum(line, first, i, n, r, w);
    }
    const double* from = line - first;  // from[j] is line(j)
    // Four sums at a time: each is a chain of dependent additions.
    for (; i + 4 * Vec::kLanes <= high; i += 4 * Vec::kLanes) {
        const Vec w0 = Vec::splat(w[0]);
        const double* p = from + i - r;
        Vec a = w0 * Vec::load(p);
        Vec b = w0 * Vec::load(p + Vec::kLanes);
        Vec c = w0 * Vec::load(p + 2 * Vec::kLanes);
        Vec d = w0 * Vec::load(p + 3 * Vec::kLanes);
        for (Index k = 1; k <= 2 * r; ++k) {
            const Vec wk = Vec::splat(w[k]);
            a = a + wk * Vec::load(p + k);
            b = b + wk * Vec::load(p + k + Vec::kLanes);
            c = c + wk * Vec::load(p + k + 2 * Vec::kLanes);
            d = d + wk * Vec::load(p + k + 3 * Vec::kLanes);
        }
        a.store(to + i);
        b.store(to + i + Vec::kLanes);
        c.store(to + i + 2 * Vec::kLanes);
        d.store(to + i + 3 * Vec::kLanes);
    }
    for (; i + Vec::kLanes <= high; i += Vec::kLanes) {
        const double* p = from + i - r;
        Vec a = Vec::splat(w[0]) * Vec::load(p);
        for (Index k = 1; k <= 2 * r; ++k) {
            a = a + Vec::splat(w[k]) * Vec::load(p + k);
        }
        a.store(to + i);
    }
    for (; i < end; ++i) {
        to[i] = clampedSum(line, first, i, n, r, w);
    }
}

// dst[i] = the sum, in the order of t = -r .. r, of w[r + t] * column[r + t][i]
// for i < n.
EDGESMOOTH_INLINE void sumColumns(double* __restrict dst, const double* const* column, Index n, Index r,
                                  const double* __restrict w)
{
    Index i = 0;
    for (; i + 4 * Vec::kLanes <= n; i += 4 * Vec::kLanes) {
        const Vec w0 = Vec::splat(w[0]);
        Vec a = w0 * Vec::load(column[0] + i);
        Vec b = w0 * Vec::load(column[0] + i + Vec::kLanes);
        Vec c = w0 * Vec::load(column[0] + i + 2 * Vec::kLanes);
        Vec d = w0 * Vec::load(column[0] + i + 3 * Vec::kLanes);
        for (Index k = 1; k <= 2 * r; ++k) {
            const Vec wk = Vec::splat(w[k]);
            const double* q = column[k] + i;
            a = a + wk * Vec::load(q);
            b = b + wk * Vec::load(q + Vec::kLanes);
            c = c + wk * Vec::load(q + 2 * Vec::kLanes);
            d = d + wk * Vec::load(q + 3 * Vec::kLanes);
        }
        a.store(dst + i);
        b.store(dst + i + Vec::kLanes);
        c.store(dst + i + 2 * Vec::kLanes);
        d.store(dst + i + 3 * Vec::kLanes);
    }
    for (; i + Vec::kLanes <= n; i += Vec::kLanes) {
        Vec a = Vec::splat(w[0]) * Vec::load(column[0] + i);
        for (Index k = 1; k <= 2 * r; ++k) {
            a = a + Vec::splat(w[k]) * Vec::load(column[k] + i);
        }
        a.store(dst + i);
    }
    for (; i < n; ++i) {
        One a = One{w[0]} * One{column[0][i]};
        for (Index k = 1; k <= 2 * r; ++k) {
            a = a + One{w[k]} * One{column[k][i]};
        }
        a.store(dst + i);
    }
}

// With the radius a constant (Fixed > 0) the sums' loops unroll.
template <int Fixed>
void smoothRegionWith(const RegionSmoothing& s)
{
    const Index r = Fixed > 0 ? Fixed : s.kernel->radius;
    const double* w = s.kernel->weights;
    const Region& region = s.region;
    const Region& from = s.from;
    const Index height = region.rows();
    // Along columns: every column of `from`, the rows of the region.
    for (Index c = from.col0; c < from.col1; ++c) {
        smoothLine(s.columnPass + (c - from.col0) * height, s.map + (c - from.col0) * s.mapStride, from.row0,
                   region.row0, region.row1, s.rows, r, w);
    }
    // Along rows: column c of the result sums whole columns of that pass,
    // so that every inner loop runs down contiguous rows.
    const double* column[kMostGuideTaps];
    for (Index c = region.col0; c < region.col1; ++c) {
        for (Index t = -r; t <= r; ++t) {
            const Index j = smaller(larger(c + t, 0), s.cols - 1);
            column[r + t] = s.columnPass + (j - from.col0) * height;
        }
        sumColumns(s.out + (c - region.col0) * s.outStride, column, height, r, w);
    }
}

void smoothRegion(const RegionSmoothing& s)
{
    switch (s.kernel->radius) {
    case 1:
        return smoothRegionWith<1>(s);
    case 2:
        return smoothRegionWith<2>(s);
    case 3:
        return smoothRegionWith<3>(s);
    default:
        return smoothRegionWith<0>(s);
    }
}

// The Gaussian smoothing of a guide map over a region: along columns, then
// along rows, every sum in the order of the kernel's offsets, so that each
// lane gives the scalar bits. One of the kernels of one instruction set
// (frontend/kernels/front_end_kernels_body.h).

// One term of the sums along a line: dst[i - begin] = w * line(clamp(i + t))
// for the positions [begin, end) of a line of n, where line(j) is
// line[j - first], stored (the first term) or added. Positions whose
// neighbour lies before the line take its first sample, those past it its
// last.
EDGESMOOTH_INLINE void smoothingTerm(double* __restrict dst, const double* __restrict line, Index first,
                                     Index begin, Index end, Index n, Index t, double w, bool store)
{
    const Index low = smaller(larger(begin, -t), end);
    const Index high = larger(low, smaller(end, n - t));
    const One head = low > begin ? One{w} * One{line[0 - first]} : One{0.0};
    const One tail = end > high ? One{w} * One{line[(n - 1) - first]} : One{0.0};
    const Vec wv = Vec::splat(w);
    const One w1{w};
    const double* from = line + (t - first);  // from[i] is the neighbour of position i
    double* to = dst - begin;
    Index i = begin;
    for (; i < low; ++i) {
        (store ? head : One{to[i]} + head).store(to + i);
    }
    for (; i + Vec::kLanes <= high; i += Vec::kLanes) {
        const Vec term = wv * Vec::load(from + i);
        (store ? term : Vec::load(to + i) + term).store(to + i);
    }
    for (; i < high; ++i) {
        const One term = w1 * One{from[i]};
        (store ? term : One{to[i]} + term).store(to + i);
    }
    for (; i < end; ++i) {
        (store ? tail : One{to[i]} + tail).store(to + i);
    }
}

// dst[i] = (w * source[i]) or dst[i] + (w * source[i]) for i < n.
EDGESMOOTH_INLINE void scaledAdd(double* __restrict dst, const double* __restrict source, Index n, double w,
                                 bool store)
{
    const Vec wv = Vec::splat(w);
    Index i = 0;
    for (; i + Vec::kLanes <= n; i += Vec::kLanes) {
        const Vec term = wv * Vec::load(source + i);
        (store ? term : Vec::load(dst + i) + term).store(dst + i);
    }
    for (; i < n; ++i) {
        const One term = One{w} * One{source[i]};
        (store ? term : One{dst[i]} + term).store(dst + i);
    }
}

void smoothRegion(const RegionSmoothing& s)
{
    const Index r = s.kernel->radius;
    const Region& region = s.region;
    const Region& from = s.from;
    const Index height = region.rows();
    // Along columns: every column of `from`, the rows of the region.
    for (Index c = from.col0; c < from.col1; ++c) {
        const double* line = s.map + (c - from.col0) * s.mapStride;
        double* dst = s.columnPass + (c - from.col0) * height;
        for (Index t = -r; t <= r; ++t) {
            smoothingTerm(dst, line, from.row0, region.row0, region.row1, s.rows, t, s.kernel->weights[r + t], t == -r);
        }
    }
    // Along rows: column c of the result sums whole columns of that pass,
    // term by term, so that every inner loop runs down contiguous rows.
    for (Index c = region.col0; c < region.col1; ++c) {
        double* dst = s.out + (c - region.col0) * s.outStride;
        for (Index t = -r; t <= r; ++t) {
            const Index j = smaller(larger(c + t, 0), s.cols - 1);
            scaledAdd(dst, s.columnPass + (j - from.col0) * height, height, s.kernel->weights[r + t], t == -r);
        }
    }
}

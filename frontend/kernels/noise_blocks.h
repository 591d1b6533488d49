// The energies of the noise estimate's 8 x 8 blocks (frontend/noise_estimate.h),
// a block a lane: every lane performs one block's scalar sums in their
// order, so each set gives the scalar bits. One of the kernels of one
// instruction set (frontend/kernels/front_end_kernels_body.h).

// Block j's samples (m, n) for m in [h, h + kLanes), a vector each with
// block j in lane j: the blocks lie 8 apart down a column of blocks, so
// kLanes runs of kLanes samples transposed.
template <class V>
EDGESMOOTH_INLINE void blockRows(const double* column, Index n, Index stride, int h, V* x)
{
    for (int j = 0; j < V::kLanes; ++j) {
        x[j] = V::load(column + n * stride + 8 * j + h);
    }
    transposeBlock(x);
}

// ((r0 + r1) + (r2 + r3)) + ((r4 + r5) + (r6 + r7)), the scalar form's tree.
template <class V>
EDGESMOOTH_INLINE V treeSum8(const V* r)
{
    return ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
}

// kLanes blocks from `column`: T and H of block j to T[j] and H[j], and
// with kStats its mean (the sum of its samples in their order, column after
// column, over 64), least and greatest sample to means[j], lows[j] and
// highs[j].
template <class V, bool kStats>
EDGESMOOTH_INLINE void energiesOfBlocks(const double* column, Index stride, const double (*dct)[8], double* T,
                                        double* H, double* means, double* lows, double* highs)
{
    constexpr int L = V::kLanes;
    V sum = V::splat(0.0);
    // The extremes start at the largest finite double, not infinity: a block
    // the statistics keep holds finite samples alone (frontend/noise_model.cpp).
    V least = V::splat(1.7976931348623157e308);
    V most = V::splat(-1.7976931348623157e308);
    V r[8];
    V t[3][8];
    for (int m = 0; m < 8; ++m) {
        r[m] = V::splat(0.0);
        t[0][m] = V::splat(0.0);
        t[1][m] = V::splat(0.0);
        t[2][m] = V::splat(0.0);
    }
    for (int n = 0; n < 8; ++n) {
        for (int h = 0; h < 8; h += L) {
            V x[L];
            blockRows(column, n, stride, h, x);
            for (int i = 0; i < L; ++i) {
                r[h + i] = r[h + i] + x[i];
                if constexpr (kStats) {
                    sum = sum + x[i];
                    least = lesser(x[i], least);
                    most = greater(x[i], most);
                }
                for (int v = 0; v < 3; ++v) {
                    t[v][h + i] = t[v][h + i] + x[i] * V::splat(dct[v][n]);
                }
            }
        }
    }
    if constexpr (kStats) {
        (sum / V::splat(64.0)).store(means);
        least.store(lows);
        most.store(highs);
    }
    const V centre = treeSum8(r) / V::splat(64.0);
    V q[8];
    for (int m = 0; m < 8; ++m) {
        q[m] = V::splat(0.0);
    }
    for (int n = 0; n < 8; ++n) {
        for (int h = 0; h < 8; h += L) {
            V x[L];
            blockRows(column, n, stride, h, x);
            for (int i = 0; i < L; ++i) {
                const V d = x[i] - centre;
                q[h + i] = q[h + i] + d * d;
            }
        }
    }
    const V ac = treeSum8(q);
    V high = V::splat(0.0);
    for (int u = 0; u < 3; ++u) {
        for (int v = 0; v < 3; ++v) {
            V products[8];
            for (int m = 0; m < 8; ++m) {
                products[m] = V::splat(dct[u][m]) * t[v][m];
            }
            const V c = treeSum8(products);
            high = high + c * c;
        }
    }
    (ac - high).store(T);
    high.store(H);
}

template <bool kStats>
EDGESMOOTH_INLINE void blocksOfColumn(const NoiseBlocks& b)
{
    constexpr int L = Vec::kLanes;
    Index k = 0;
    for (; k + L <= b.count; k += L) {
        energiesOfBlocks<Vec, kStats>(b.column + 8 * k, b.stride, b.dct, b.T + k, b.H + k, b.mean + k, b.low + k,
                                      b.high + k);
    }
    for (; k < b.count; ++k) {
        energiesOfBlocks<One, kStats>(b.column + 8 * k, b.stride, b.dct, b.T + k, b.H + k, b.mean + k, b.low + k,
                                      b.high + k);
    }
}

// kLanes blocks from `column`: block j's sums of (x - lows[j])^2 and of
// (highs[j] - x)^2 over its samples in their order to lowTails[j] and
// highTails[j]. A sample at an extreme adds +0, so the sums are those over
// the samples off it.
template <class V>
EDGESMOOTH_INLINE void tailsOfBlocks(const double* column, Index stride, const double* lows, const double* highs,
                                     double* lowTails, double* highTails)
{
    constexpr int L = V::kLanes;
    const V low = V::load(lows);
    const V high = V::load(highs);
    V lowTail = V::splat(0.0);
    V highTail = V::splat(0.0);
    for (int n = 0; n < 8; ++n) {
        for (int h = 0; h < 8; h += L) {
            V x[L];
            blockRows(column, n, stride, h, x);
            for (int i = 0; i < L; ++i) {
                const V below = x[i] - low;
                const V above = high - x[i];
                lowTail = lowTail + below * below;
                highTail = highTail + above * above;
            }
        }
    }
    lowTail.store(lowTails);
    highTail.store(highTails);
}

void noiseTails(const NoiseTails& t)
{
    constexpr int L = Vec::kLanes;
    Index k = 0;
    for (; k + L <= t.count; k += L) {
        tailsOfBlocks<Vec>(t.column + 8 * k, t.stride, t.low + k, t.high + k, t.lowTail + k, t.highTail + k);
    }
    for (; k < t.count; ++k) {
        tailsOfBlocks<One>(t.column + 8 * k, t.stride, t.low + k, t.high + k, t.lowTail + k, t.highTail + k);
    }
}

void noiseBlocks(const NoiseBlocks& b)
{
    if (b.mean != nullptr) {
        blocksOfColumn<true>(b);
    } else {
        blocksOfColumn<false>(b);
    }
}

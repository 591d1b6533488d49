// The sweeps of an order with weighted taps, for any number of lags K. One
// of the kernels of one instruction set (common/kernels/kernels_body.h).
//
// Tap k's coefficient c_k = a_k * w_k at position t serves the forward step
// into t (neighbours t-1, ..., t-K) and the backward step into t - 1
// (neighbours t, ..., t+K-1); for the third order (K = 3):
//   forward   x_t = ((x_t - (c1_t * x_{t-1})) - (c2_t * x_{t-2})) - (c3_t * x_{t-3})
//   backward  x_t = ((x_t - (c1_{t+1} * x'_{t+1})) - (c2_{t+1} * x'_{t+2})) - (c3_{t+1} * x'_{t+3})
// with the taps whose neighbour lies in the line, in tap order; y starts as
// ones. The lagged values stay in registers; state holds them across chunks
// as [x1, ..., xK, y1, ..., yK], each kV vectors. kC channels may go
// through one sweep, each with its own values and state, sharing the
// coefficients' loads and the weights: every channel's chain runs the
// operations of a sweep of it alone.
template <class V, int kV, int kC, int kLags>
struct Lags {
    V x[kC][kLags][kV];  // each channel's values one to kLags positions back
    V y[kLags][kV];      // and the weights, shared by the channels
};

// Channel ch's state holds its values; the first channel's also the weights.
template <class V, int kV, int kC, int kLags>
EDGESMOOTH_INLINE void loadLags(Lags<V, kV, kC, kLags>& lag, double* const* state)
{
    for (int k = 0; k < kLags; ++k) {
        for (int v = 0; v < kV; ++v) {
            for (int ch = 0; ch < kC; ++ch) {
                lag.x[ch][k][v] = V::load(state[ch] + (k * kV + v) * V::kLanes);
            }
            lag.y[k][v] = V::load(state[0] + ((kLags + k) * kV + v) * V::kLanes);
        }
    }
}

template <class V, int kV, int kC, int kLags>
EDGESMOOTH_INLINE void storeLags(const Lags<V, kV, kC, kLags>& lag, double* const* state)
{
    for (int k = 0; k < kLags; ++k) {
        for (int v = 0; v < kV; ++v) {
            for (int ch = 0; ch < kC; ++ch) {
                lag.x[ch][k][v].store(state[ch] + (k * kV + v) * V::kLanes);
            }
            lag.y[k][v].store(state[0] + ((kLags + k) * kV + v) * V::kLanes);
        }
    }
}

// The newest position becomes lag one of vector v.
template <class V, int kV, int kC, int kLags>
EDGESMOOTH_INLINE void pushLag(Lags<V, kV, kC, kLags>& lag, int v, const V (&xv)[kC], V yv)
{
    for (int k = kLags - 1; k > 0; --k) {
        for (int ch = 0; ch < kC; ++ch) {
            lag.x[ch][k][v] = lag.x[ch][k - 1][v];
        }
        lag.y[k][v] = lag.y[k - 1][v];
    }
    for (int ch = 0; ch < kC; ++ch) {
        lag.x[ch][0][v] = xv[ch];
    }
    lag.y[0][v] = yv;
}

// Positions ahead of a forming sweep's reads of the distances.
constexpr Index kFormingAhead = 24;

template <int kLags>
struct WeightedTapSweeps {
    // The forward sweep may form the coefficients itself (kForm).
    static constexpr bool kFormsTaps = true;

    // Positions [first, t1) of the chunk [t0, t1); without kAllTaps, tap k
    // is taken only where its neighbour t - k lies in the line. Each step
    // loads the coefficients once for the kC channels.
    //
    // With kForm the sweep forms each position's coefficients of every tap
    // (those the forward step leaves out too, which the backward one takes)
    // from `form` and stores them where `c` reads them: their exp is then
    // independent work beside the chain's latency rather than a pass of its
    // own.
    template <class V, int kV, int kC, bool kValues, Weights kWeights, bool kAllTaps, bool kForm>
    static EDGESMOOTH_INLINE void forwardRange(double* const* x, Index xs, double* y,
                                               const double* const* c, Index ys, Index t0,
                                               Index t1, Index first, double* const* state,
                                               const TapForming& form)
    {
        constexpr int L = V::kLanes;
        constexpr bool kY = kWeights != Weights::reuse;
        const Table16 table{kExpTail, kExpScaleBits};
        Lags<V, kV, kC, kLags> lag;
        loadLags(lag, state);
        for (Index t = first; t < t1; ++t) {
            const Index xt = (t - t0) * xs;
            double* yt = y + (t - t0) * ys;
            const Index at = (t - t0) * ys;
            for (int v = 0; v < kV; ++v) {
                V xv[kC];
                for (int ch = 0; ch < kC; ++ch) {
                    xv[ch] = kValues ? V::load(x[ch] + xt + v * L) : V::splat(0.0);
                }
                V yv = V::splat(1.0);
                if constexpr (kForm) {
                    // The distances are read a position at a time beside the
                    // chain, too slowly for the hardware's prefetch to run
                    // ahead of them: asked for kFormingAhead positions early.
                    if (v == 0) {
                        for (int k = 0; k < kLags; ++k) {
                            prefetchBytes(form.d[k] + at + kFormingAhead * ys, kV * L * Index{sizeof(double)});
                        }
                    }
                }
                for (int k = 0; k < kLags; ++k) {
                    V ck;
                    if constexpr (kForm) {
                        ck = tapCoefficient(V::load(form.d[k] + at + v * L), form.rules[k], table);
                        ck.store(form.c[k] + at + v * L);
                    } else {
                        ck = V::load(c[k] + at + v * L);
                    }
                    if (kAllTaps || t >= k + 1) {
                        for (int ch = 0; ch < kC && kValues; ++ch) {
                            xv[ch] = xv[ch] - (ck * lag.x[ch][k][v]);
                        }
                        if (kY) {
                            yv = yv - (ck * lag.y[k][v]);
                        }
                    }
                }
                for (int ch = 0; ch < kC && kValues; ++ch) {
                    xv[ch].store(x[ch] + xt + v * L);
                }
                if (kY) {
                    yv.store(yt + v * L);
                }
                pushLag(lag, v, xv, yv);
            }
        }
        storeLags(lag, state);
    }

    // Positions [last, t1) in decreasing order; `c` holds positions [t0, t1]
    // (t1 < n) or [t0, n).
    template <class V, int kV, int kC, Weights kWeights, bool kAllTaps>
    static EDGESMOOTH_INLINE void backwardRange(double* const* x, Index xs, double* y,
                                                const double* const* c, Index ys, Index t0,
                                                Index t1, Index last, Index n,
                                                double* const* state)
    {
        constexpr int L = V::kLanes;
        constexpr bool kY = kWeights != Weights::reuse;
        Lags<V, kV, kC, kLags> lag;
        loadLags(lag, state);
        for (Index t = t1 - 1; t >= last; --t) {
            const Index xt = (t - t0) * xs;
            double* yt = y + (t - t0) * ys;
            const Index an = (t + 1 - t0) * ys;
            const Index reach = n - 1 - t;  // neighbours behind t in the sweep
            for (int v = 0; v < kV; ++v) {
                V xv[kC];
                for (int ch = 0; ch < kC; ++ch) {
                    xv[ch] = V::load(x[ch] + xt + v * L);
                }
                V yv = V::load(yt + v * L);
                for (int k = 0; k < kLags; ++k) {
                    if (kAllTaps || reach >= k + 1) {
                        const V ck = V::load(c[k] + an + v * L);
                        for (int ch = 0; ch < kC; ++ch) {
                            xv[ch] = xv[ch] - (ck * lag.x[ch][k][v]);
                        }
                        if (kY) {
                            yv = yv - (ck * lag.y[k][v]);
                        }
                    }
                }
                if (kWeights == Weights::keep) {
                    yv.store(yt + v * L);
                }
                for (int ch = 0; ch < kC; ++ch) {
                    (xv[ch] / yv).store(x[ch] + xt + v * L);
                }
                pushLag(lag, v, xv, yv);
            }
        }
        storeLags(lag, state);
    }

    // The positions within kLags of a line's ends have fewer taps; the rest
    // run with all of them and no test. Forward: [t0, t1) in increasing
    // order; backward: in decreasing order.
    template <class V, int kV, int kC, bool kValues, Weights kWeights, bool kForm = false>
    static EDGESMOOTH_INLINE void forward(double* const* x, Index xs, double* y,
                                          const double* const* c, Index ys, Index t0, Index t1,
                                          double* const* state, const TapForming& form = {})
    {
        const Index split = t0 > kLags ? t0 : (t1 < kLags ? t1 : kLags);
        forwardRange<V, kV, kC, kValues, kWeights, false, kForm>(x, xs, y, c, ys, t0, split, t0, state, form);
        forwardRange<V, kV, kC, kValues, kWeights, true, kForm>(x, xs, y, c, ys, t0, t1, split, state, form);
    }

    template <class V, int kV, int kC, Weights kWeights>
    static EDGESMOOTH_INLINE void backward(double* const* x, Index xs, double* y,
                                           const double* const* c, Index ys, Index t0, Index t1,
                                           Index n, double* const* state)
    {
        // Positions >= n - kLags lack a tap.
        const Index edge = n - kLags;
        const Index split = t1 < edge ? t1 : (t0 > edge ? t0 : edge);
        backwardRange<V, kV, kC, kWeights, false>(x, xs, y, c, ys, t0, t1, split, n, state);
        backwardRange<V, kV, kC, kWeights, true>(x, xs, y, c, ys, t0, split, t0, n, state);
    }
};

template <>
struct Sweeps<Order::third> : WeightedTapSweeps<describe(Order::third).lags> {};

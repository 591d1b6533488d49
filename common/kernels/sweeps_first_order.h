// The sweeps of the first order, whose one tap adds the bare weight times
// the neighbour. One of the kernels of one instruction set
// (common/kernels/kernels_body.h).

// The link weight a at t belongs to the link t-1 -> t.
//   forward   x_t = x_t + (x_{t-1} * a_t),       y_t = 1 + (y_{t-1} * a_t)
//   backward  x_t = x_t + (x'_{t+1} * a_{t+1}),  y_t = y_t + (y'_{t+1} * a_{t+1})
// and x_t / y_t stored as soon as position t is final. The recursion
// subtracts (-a) * neighbour; IEEE subtraction of a negated product is the
// addition of the product, so the bits are those of the subtraction.
//
// kC channels go through one sweep: each step loads the weight once and
// forms y once, then advances every channel's own chain with them. The
// chains are independent, so each channel's operations are exactly those of
// a sweep of it alone; only their interleaving differs.
template <>
struct Sweeps<Order::first> {
    // Its coefficients are formed in a pass of their own before the sweeps.
    static constexpr bool kFormsTaps = false;

    template <class V, int kV, int kC, bool kValues, Weights kWeights>
    static EDGESMOOTH_INLINE void forward(double* const* x, Index xs, double* y,
                                          const double* const* c, Index ys, Index t0, Index t1,
                                          double* const* state)
    {
        constexpr bool kY = kWeights != Weights::reuse;
        const double* const a = c[0];
        constexpr int L = V::kLanes;
        V xp[kC][kV], yp[kV];
        Index t = t0;
        if (t == 0) {
            for (int v = 0; v < kV; ++v) {
                for (int ch = 0; ch < kC && kValues; ++ch) {
                    xp[ch][v] = V::load(x[ch] + v * L);
                }
                if (kY) {
                    yp[v] = V::splat(1.0);
                    yp[v].store(y + v * L);
                }
            }
            ++t;
        } else {
            for (int v = 0; v < kV; ++v) {
                for (int ch = 0; ch < kC && kValues; ++ch) {
                    xp[ch][v] = V::load(state[ch] + v * L);
                }
                if (kY) {
                    yp[v] = V::load(state[0] + (kV + v) * L);
                }
            }
        }
        for (; t < t1; ++t) {
            const Index xt = (t - t0) * xs;
            double* yt = y + (t - t0) * ys;
            const double* at = a + (t - t0) * ys;
            for (int v = 0; v < kV; ++v) {
                const V weight = V::load(at + v * L);
                for (int ch = 0; ch < kC && kValues; ++ch) {
                    double* xc = x[ch] + xt + v * L;
                    xp[ch][v] = V::load(xc) + (xp[ch][v] * weight);
                    xp[ch][v].store(xc);
                }
                if (kY) {
                    yp[v] = V::splat(1.0) + (yp[v] * weight);
                    yp[v].store(yt + v * L);
                }
            }
        }
        for (int v = 0; v < kV; ++v) {
            for (int ch = 0; ch < kC && kValues; ++ch) {
                xp[ch][v].store(state[ch] + v * L);
            }
            if (kY) {
                yp[v].store(state[0] + (kV + v) * L);
            }
        }
    }

    // `c` holds positions [t0, t1] (t1 < n) or [t0, n).
    template <class V, int kV, int kC, Weights kWeights>
    static EDGESMOOTH_INLINE void backward(double* const* x, Index xs, double* y,
                                           const double* const* c, Index ys, Index t0, Index t1,
                                           Index n, double* const* state)
    {
        const double* const a = c[0];
        constexpr int L = V::kLanes;
        constexpr bool kY = kWeights != Weights::reuse;
        V xp[kC][kV], yp[kV];
        Index t = t1 - 1;
        if (t1 == n) {
            const Index xt = (t - t0) * xs;
            const double* yt = y + (t - t0) * ys;
            for (int v = 0; v < kV; ++v) {
                const V w = V::load(yt + v * L);
                if (kY) {
                    yp[v] = w;
                }
                for (int ch = 0; ch < kC; ++ch) {
                    double* xc = x[ch] + xt + v * L;
                    xp[ch][v] = V::load(xc);
                    (xp[ch][v] / w).store(xc);
                }
            }
            --t;
        } else {
            for (int v = 0; v < kV; ++v) {
                for (int ch = 0; ch < kC; ++ch) {
                    xp[ch][v] = V::load(state[ch] + v * L);
                }
                if (kY) {
                    yp[v] = V::load(state[0] + (kV + v) * L);
                }
            }
        }
        for (; t >= t0; --t) {
            const Index xt = (t - t0) * xs;
            double* yt = y + (t - t0) * ys;
            const double* an = a + (t + 1 - t0) * ys;
            for (int v = 0; v < kV; ++v) {
                const V weight = V::load(an + v * L);
                V w;
                if (kY) {
                    yp[v] = V::load(yt + v * L) + (yp[v] * weight);
                    w = yp[v];
                    if (kWeights == Weights::keep) {
                        w.store(yt + v * L);
                    }
                } else {
                    w = V::load(yt + v * L);
                }
                for (int ch = 0; ch < kC; ++ch) {
                    double* xc = x[ch] + xt + v * L;
                    xp[ch][v] = V::load(xc) + (xp[ch][v] * weight);
                    (xp[ch][v] / w).store(xc);
                }
            }
        }
        for (int v = 0; v < kV; ++v) {
            for (int ch = 0; ch < kC; ++ch) {
                xp[ch][v].store(state[ch] + v * L);
            }
            if (kY) {
                yp[v].store(state[0] + (kV + v) * L);
            }
        }
    }
};

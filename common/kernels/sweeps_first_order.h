// The sweeps of the first order, whose one tap adds the bare weight times
// the neighbour. Part of the kernels of one instruction set
// (common/kernels/kernels_body.h).

// The link weight a at t belongs to the link t-1 -> t.
//   forward   x_t = x_t + (x_{t-1} * a_t),       y_t = 1 + (y_{t-1} * a_t)
//   backward  x_t = x_t + (x'_{t+1} * a_{t+1}),  y_t = y_t + (y'_{t+1} * a_{t+1})
// and x_t / y_t stored as soon as position t is final. The recursion
// subtracts (-a) * neighbour; IEEE subtraction of a negated product is the
// addition of the product, so the bits are those of the subtraction.
template <>
struct Sweeps<Order::first> {
    template <class V, int kV, bool kValues, Weights kWeights>
    static EDGESMOOTH_INLINE void forward(double* x, Index xs, double* y, const double* const* c,
                                          Index ys, Index t0, Index t1, double* state)
    {
        constexpr bool kY = kWeights != Weights::reuse;
        const double* const a = c[0];
        constexpr int L = V::kLanes;
        V xp[kV], yp[kV];
        Index t = t0;
        if (t == 0) {
            for (int v = 0; v < kV; ++v) {
                if (kValues) {
                    xp[v] = V::load(x + v * L);
                }
                if (kY) {
                    yp[v] = V::splat(1.0);
                    yp[v].store(y + v * L);
                }
            }
            ++t;
        } else {
            for (int v = 0; v < kV; ++v) {
                if (kValues) {
                    xp[v] = V::load(state + v * L);
                }
                if (kY) {
                    yp[v] = V::load(state + (kV + v) * L);
                }
            }
        }
        for (; t < t1; ++t) {
            double* xt = x + (t - t0) * xs;
            double* yt = y + (t - t0) * ys;
            const double* at = a + (t - t0) * ys;
            for (int v = 0; v < kV; ++v) {
                const V weight = V::load(at + v * L);
                if (kValues) {
                    xp[v] = V::load(xt + v * L) + (xp[v] * weight);
                    xp[v].store(xt + v * L);
                }
                if (kY) {
                    yp[v] = V::splat(1.0) + (yp[v] * weight);
                    yp[v].store(yt + v * L);
                }
            }
        }
        for (int v = 0; v < kV; ++v) {
            if (kValues) {
                xp[v].store(state + v * L);
            }
            if (kY) {
                yp[v].store(state + (kV + v) * L);
            }
        }
    }

    // `c` holds positions [t0, t1] (t1 < n) or [t0, n).
    template <class V, int kV, Weights kWeights>
    static EDGESMOOTH_INLINE void backward(double* x, Index xs, double* y, const double* const* c,
                                           Index ys, Index t0, Index t1, Index n, double* state)
    {
        const double* const a = c[0];
        constexpr int L = V::kLanes;
        constexpr bool kY = kWeights != Weights::reuse;
        V xp[kV], yp[kV];
        Index t = t1 - 1;
        if (t1 == n) {
            double* xt = x + (t - t0) * xs;
            const double* yt = y + (t - t0) * ys;
            for (int v = 0; v < kV; ++v) {
                xp[v] = V::load(xt + v * L);
                const V w = V::load(yt + v * L);
                if (kY) {
                    yp[v] = w;
                }
                (xp[v] / w).store(xt + v * L);
            }
            --t;
        } else {
            for (int v = 0; v < kV; ++v) {
                xp[v] = V::load(state + v * L);
                if (kY) {
                    yp[v] = V::load(state + (kV + v) * L);
                }
            }
        }
        for (; t >= t0; --t) {
            double* xt = x + (t - t0) * xs;
            double* yt = y + (t - t0) * ys;
            const double* an = a + (t + 1 - t0) * ys;
            for (int v = 0; v < kV; ++v) {
                const V weight = V::load(an + v * L);
                xp[v] = V::load(xt + v * L) + (xp[v] * weight);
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
                (xp[v] / w).store(xt + v * L);
            }
        }
        for (int v = 0; v < kV; ++v) {
            xp[v].store(state + v * L);
            if (kY) {
                yp[v].store(state + (kV + v) * L);
            }
        }
    }
};

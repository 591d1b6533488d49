// The kernels of one instruction set: exp, the tap coefficients, the sweeps
// of both orders and the band driver of a pass. Included by each set's unit
// inside that set's namespace, after the one-lane type and the set's lanes
// header, which supplies Vec (kLanes doubles), Ints (kLanes 64-bit
// integers), Table16 and the lane operations. Each set thus gets its own copy of every function, compiled
// with its own flags; nothing here is shared between units.
//
// Lanes never mix: every lane performs the scalar operations in the scalar
// order, so each set returns the scalar form's bits. No standard-library
// template is used here, since its instantiations would be shared. One (a
// single lane, common/lanes/one_lane.h) serves the lines and elements the
// vectors leave over.

EDGESMOOTH_INLINE Index smaller(Index a, Index b) { return a < b ? a : b; }

// Asks for the cache lines of `bytes` bytes from p. A row band reads a short
// run from every column of a plane, one page apart, where the hardware
// prefetchers do not follow.
EDGESMOOTH_INLINE void prefetchRun(const double* p, Index count)
{
    const char* bytes = reinterpret_cast<const char*>(p);
    for (Index b = 0; b < count * Index{sizeof(double)}; b += 64) {
#if defined(_MSC_VER) && !defined(__clang__)
#if EDGESMOOTH_X86_64
        _mm_prefetch(bytes + b, _MM_HINT_T0);
#else
        __prefetch(bytes + b);
#endif
#else
        __builtin_prefetch(bytes + b);
#endif
    }
}

// Positions ahead of a row band's reads of the working image and the maps.
constexpr Index kPrefetchDistance = 32;

// --------------------------------------------------------------------- exp
//
// exp(x) = 2^m * 2^(j/16) * e^r with x = (16m + j) ln2/16 + r, |r| <= ln2/32:
//   k = round(x * 16/ln2) by the 1.5 * 2^52 shifter, left in the low bits;
//   r = (x - k*C1) - k*C2, C1 + C2 = ln2/16, k*C1 exact and the difference
//       exact (Sterbenz), so r carries one rounding;
//   2^(j/16) = T(j) (1 + tail(j)), T(j) the nearest double, tail(j) its
//       relative rounding error; the scale T(j) 2^m is formed in the integer
//       lanes as bits(T(j)) - (j << 48) + (k << 48);
//   e^r - 1 = p(r), Taylor to degree 7 (truncation below 2^-59 on |r| <= ln2/32);
//   exp(x) = scale + scale * (tail + p(r)).
// No division, no fused operation; within 0.56 ulp over the normal range
// (the accuracy test measures it against MPFR). Every lane performs exactly
// the operations of the scalar form.

constexpr double kExpInvStep = 0x1.71547652b82fep+4;   // 16 / ln2
constexpr double kExpStepHi = 0x1.62e42fefa0000p-5;    // ln2/16, 37 bits
constexpr double kExpStepLo = 0x1.cf79abc9e3b3ap-44;   // ln2/16 - kExpStepHi
constexpr double kExpShifter = 0x1.8p52;
constexpr std::uint64_t kExpShifterBits = 0x4338000000000000u;
constexpr double kExpC2 = 0x1.0000000000000p-1;
constexpr double kExpC3 = 0x1.5555555555555p-3;
constexpr double kExpC4 = 0x1.5555555555555p-5;
constexpr double kExpC5 = 0x1.1111111111111p-7;
constexpr double kExpC6 = 0x1.6c16c16c16c17p-10;
constexpr double kExpC7 = 0x1.a01a01a01a01ap-13;
// On [kExpNormalMin, kExpNormalMax] m lies in [-1022, 1022]: the scale is a
// normal double and the result too.
constexpr double kExpNormalMin = -708.0;
constexpr double kExpNormalMax = 709.0;
constexpr double kExpOverflow = 0x1.62e42fefa39efp+9;     // log(DBL_MAX)
constexpr double kExpUnderflow = -0x1.74910d52d3051p+9;   // below, exp(x) rounds to +0

alignas(64) constexpr double kExpTail[16] = {
    0x0.0p+0,               0x1.79aa65d837b6dp-54,  -0x1.01b15eaa59348p-55, 0x1.68efde3a8a894p-54,
    0x1.34d754db0abb6p-55,  0x1.59f48a72a4c6dp-55,  0x1.690cebb7aafb0p-56,  0x1.063e1e21c5409p-54,
    -0x1.3b3efbf5e2228p-54, -0x1.b32dcb94da51dp-56, 0x1.db72fc1f0eab4p-55,  0x1.1affc2b91ce27p-56,
    0x1.c1a7792cb3387p-55,  0x1.36eae30af0cb3p-56,  0x1.4a385a63d07a7p-56,  -0x1.ff7128fd391f0p-55,
};
// bits(T(j)) - (j << 48).
alignas(64) constexpr std::uint64_t kExpScaleBits[16] = {
    0x3ff0000000000000u, 0x3fefb5586cf9890fu, 0x3fef72b83c7d517bu, 0x3fef387a6e756238u,
    0x3fef06fe0a31b715u, 0x3feedea64c123422u, 0x3feebfdad5362a27u, 0x3feeab07dd485429u,
    0x3feea09e667f3bcdu, 0x3feea11473eb0187u, 0x3feeace5422aa0dbu, 0x3feec49182a3f090u,
    0x3feee89f995ad3adu, 0x3fef199bdd85529cu, 0x3fef5818dcfba487u, 0x3fefa4afa2a490dau,
};

// r and k (in the integer lanes) of x = k ln2/16 + r.
template <class V, class I>
EDGESMOOTH_INLINE V expReduce(V x, I& k)
{
    const V shifted = (x * V::splat(kExpInvStep)) + V::splat(kExpShifter);
    const V kf = shifted - V::splat(kExpShifter);
    k = bitsOf(shifted) - I::splat(kExpShifterBits);
    return (x - (kf * V::splat(kExpStepHi))) - (kf * V::splat(kExpStepLo));
}

// scale + scale * (tail(j) + p(r)) with j = k mod 16 and the scale
// T(j) 2^((kScale - j) / 16): kScale = k gives exp(x) in the normal range.
template <class V, class I, class T>
EDGESMOOTH_INLINE V expReconstruct(V r, I k, I kScale, const T& table)
{
    const V scale = fromBits(lookupBits(table, k) + shiftLeft<48>(kScale));
    const V tail = lookupValues(table, k);
    const V r2 = r * r;
    const V r4 = r2 * r2;
    const V a = V::splat(kExpC2) + (r * V::splat(kExpC3));
    const V b = V::splat(kExpC4) + (r * V::splat(kExpC5));
    const V c = V::splat(kExpC6) + (r * V::splat(kExpC7));
    const V q = (a + (r2 * b)) + (r4 * c);
    const V p = r + (r2 * q);
    return scale + (scale * (tail + p));
}

template <class V, class I, class T>
EDGESMOOTH_INLINE V expNormalRange(V x, const T& table)
{
    I k;
    const V r = expReduce(x, k);
    return expReconstruct(r, k, k, table);
}

// exp over the whole double range. Outside the normal range the result is
// formed with m = 0 and then scaled by 2^m in two steps, the first exact,
// the second rounding once (to infinity, or to a subnormal result).
inline double expOne(double x)
{
    const OneTable table{kExpTail, kExpScaleBits};
    if (x >= kExpNormalMin && x <= kExpNormalMax) {
        return expNormalRange<One, OneInts>(One{x}, table).v;
    }
    if (x != x) {
        return x + x;
    }
    if (x > kExpOverflow) {
        return HUGE_VAL;
    }
    if (x < kExpUnderflow) {
        return 0.0;
    }
    OneInts k;
    const One r = expReduce(One{x}, k);
    const OneInts j{k.v & 15};
    const double unscaled = expReconstruct(r, k, j, table).v;
    // m = (k - j) / 16, exact in integers: 1023 or 1024 here, or below -1022.
    const std::int64_t m = (static_cast<std::int64_t>(k.v) - static_cast<std::int64_t>(j.v)) / 16;
    std::uint64_t stepBits;
    double step;
    if (m > 0) {
        stepBits = static_cast<std::uint64_t>(m - 1000 + 1023) << 52;
        std::memcpy(&step, &stepBits, sizeof step);
        return (unscaled * step) * 0x1p1000;
    }
    stepBits = static_cast<std::uint64_t>(m + 1000 + 1023) << 52;
    std::memcpy(&step, &stepBits, sizeof step);
    return (unscaled * step) * 0x1p-1000;
}

// Lanes whose argument lies outside the normal range (NaN included) get
// expOne; the vector result of such a lane is discarded (its integer lanes
// may wrap, which is defined).
template <class V>
EDGESMOOTH_INLINE V expLanes(V x, const Table16& table)
{
    V y = expNormalRange<V, Ints>(x, table);
    if (!allWithin(x, kExpNormalMin, kExpNormalMax)) {
        alignas(64) double in[V::kLanes];
        alignas(64) double out[V::kLanes];
        x.store(in);
        y.store(out);
        for (int l = 0; l < V::kLanes; ++l) {
            if (!(in[l] >= kExpNormalMin && in[l] <= kExpNormalMax)) {
                out[l] = expOne(in[l]);
            }
        }
        y = V::load(out);
    }
    return y;
}

void expArray(double* out, const double* in, std::size_t n)
{
    const Table16 table{kExpTail, kExpScaleBits};
    std::size_t i = 0;
    for (; i + Vec::kLanes <= n; i += Vec::kLanes) {
        expLanes(Vec::load(in + i), table).store(out + i);
    }
    for (; i < n; ++i) {
        out[i] = expOne(in[i]);
    }
}

// ------------------------------------------------------- tap coefficients
//
// coefficient * exp(L * d), d = (max(|G| - threshold, +0) * ratio) + base:
// the clip sends NaN to +0, the ratio multiplies the clipped excess, the
// base is added last, then the product with L is rounded and exp taken.

struct TapRule {
    double threshold;
    double ratio;
    double base;
    double L;
    double coefficient;
    bool weighted;  // multiply by the coefficient (third order) or not (first)
};

template <class V>
EDGESMOOTH_INLINE V tapArgument(V g, const TapRule& rule)
{
    const V excess = positivePart(absolute(g) - V::splat(rule.threshold));
    const V d = (excess * V::splat(rule.ratio)) + V::splat(rule.base);
    return V::splat(rule.L) * d;
}

inline double tapCoefficientOne(double g, const TapRule& rule)
{
    const double w = expOne(tapArgument(One{g}, rule).v);
    return rule.weighted ? rule.coefficient * w : w;
}

// out[i] = the coefficient of guide value g[i], for i < n (out may equal g).
void tapCoefficients(double* out, const double* g, Index n, const TapRule& rule)
{
    const Table16 table{kExpTail, kExpScaleBits};
    const Vec coefficient = Vec::splat(rule.coefficient);
    Index i = 0;
    for (; i + Vec::kLanes <= n; i += Vec::kLanes) {
        Vec w = expLanes(tapArgument(Vec::load(g + i), rule), table);
        if (rule.weighted) {
            w = coefficient * w;
        }
        w.store(out + i);
    }
    for (; i < n; ++i) {
        out[i] = tapCoefficientOne(g[i], rule);
    }
}

// -------------------------------------------------- band gather and scatter
//
// A band of `lines` columns [first, first + lines) of a column-major array
// (column stride `stride`), positions (rows) [t0, t1), to or from a
// position-major buffer whose runs are `width` doubles apart. Whole
// kLanes x kLanes blocks go through registers and are transposed there;
// copies move bits exactly.

template <bool kToBand>
EDGESMOOTH_INLINE void copyColumnBand(double* band, Index width, double* image, Index stride,
                                      Index first, Index lines, Index t0, Index t1)
{
    constexpr int L = Vec::kLanes;
    Index l = 0;
    for (; l + L <= lines; l += L) {
        double* column = image + (first + l) * stride;
        Index t = t0;
        for (; t + L <= t1; t += L) {
            double* run = band + (t - t0) * width + l;
            Vec block[L];
            if (kToBand) {
                for (int c = 0; c < L; ++c) {
                    block[c] = Vec::load(column + c * stride + t);
                }
                transposeBlock(block);
                for (int p = 0; p < L; ++p) {
                    block[p].store(run + p * width);
                }
            } else {
                for (int p = 0; p < L; ++p) {
                    block[p] = Vec::load(run + p * width);
                }
                transposeBlock(block);
                for (int c = 0; c < L; ++c) {
                    block[c].store(column + c * stride + t);
                }
            }
        }
        for (; t < t1; ++t) {
            for (int c = 0; c < L; ++c) {
                double& b = band[(t - t0) * width + l + c];
                double& e = column[c * stride + t];
                if (kToBand) {
                    b = e;
                } else {
                    e = b;
                }
            }
        }
    }
    for (; l < lines; ++l) {
        double* column = image + (first + l) * stride;
        for (Index t = t0; t < t1; ++t) {
            double& b = band[(t - t0) * width + l];
            if (kToBand) {
                b = column[t];
            } else {
                column[t] = b;
            }
        }
    }
}

// --------------------------------------------------------------- the sweeps
//
// A sub-band of kV vectors of lines, positions [t0, t1) of lines of length n.
// Values x: position t at x + (t - t0) * xs. Weights y (the ones-plane
// recursion) and tap coefficients: position t at (t - t0) * ys. The lines'
// state across chunks lives in the caller's arrays.

// First order: the link weight a at t belongs to the link t-1 -> t.
//   forward   x_t = x_t + (x_{t-1} * a_t),       y_t = 1 + (y_{t-1} * a_t)
//   backward  x_t = x_t + (x'_{t+1} * a_{t+1}),  y_t = y_t + (y'_{t+1} * a_{t+1})
// and x_t / y_t stored as soon as position t is final. The recursion
// subtracts (-a) * neighbour; IEEE subtraction of a negated product is the
// addition of the product, so the bits are those of the subtraction.
template <class V, int kV, bool kValues>
EDGESMOOTH_INLINE void forwardFirstOrder(double* x, Index xs, double* y, const double* a, Index ys,
                                         Index t0, Index t1, double* state)
{
    constexpr int L = V::kLanes;
    V xp[kV], yp[kV];
    Index t = t0;
    if (t == 0) {
        for (int v = 0; v < kV; ++v) {
            if (kValues) {
                xp[v] = V::load(x + v * L);
            }
            yp[v] = V::splat(1.0);
            yp[v].store(y + v * L);
        }
        ++t;
    } else {
        for (int v = 0; v < kV; ++v) {
            if (kValues) {
                xp[v] = V::load(state + v * L);
            }
            yp[v] = V::load(state + (kV + v) * L);
        }
    }
    for (; t < t1; ++t) {
        double* xt = x + (t - t0) * xs;
        double* yt = y + (t - t0) * ys;
        const double* at = a + (t - t0) * ys;
        if (kValues && xs != ys && t + kPrefetchDistance < t1) {
            prefetchRun(xt + kPrefetchDistance * xs, kV * L);  // a row band, in place
        }
        for (int v = 0; v < kV; ++v) {
            const V weight = V::load(at + v * L);
            if (kValues) {
                xp[v] = V::load(xt + v * L) + (xp[v] * weight);
                xp[v].store(xt + v * L);
            }
            yp[v] = V::splat(1.0) + (yp[v] * weight);
            yp[v].store(yt + v * L);
        }
    }
    for (int v = 0; v < kV; ++v) {
        if (kValues) {
            xp[v].store(state + v * L);
        }
        yp[v].store(state + (kV + v) * L);
    }
}

// `a` holds positions [t0, t1] (t1 < n) or [t0, n).
template <class V, int kV>
EDGESMOOTH_INLINE void backwardFirstOrder(double* x, Index xs, const double* y, const double* a,
                                          Index ys, Index t0, Index t1, Index n, double* state)
{
    constexpr int L = V::kLanes;
    V xp[kV], yp[kV];
    Index t = t1 - 1;
    if (t1 == n) {
        double* xt = x + (t - t0) * xs;
        const double* yt = y + (t - t0) * ys;
        for (int v = 0; v < kV; ++v) {
            xp[v] = V::load(xt + v * L);
            yp[v] = V::load(yt + v * L);
            (xp[v] / yp[v]).store(xt + v * L);
        }
        --t;
    } else {
        for (int v = 0; v < kV; ++v) {
            xp[v] = V::load(state + v * L);
            yp[v] = V::load(state + (kV + v) * L);
        }
    }
    for (; t >= t0; --t) {
        double* xt = x + (t - t0) * xs;
        const double* yt = y + (t - t0) * ys;
        const double* an = a + (t + 1 - t0) * ys;
        for (int v = 0; v < kV; ++v) {
            const V weight = V::load(an + v * L);
            xp[v] = V::load(xt + v * L) + (xp[v] * weight);
            yp[v] = V::load(yt + v * L) + (yp[v] * weight);
            (xp[v] / yp[v]).store(xt + v * L);
        }
    }
    for (int v = 0; v < kV; ++v) {
        xp[v].store(state + v * L);
        yp[v].store(state + (kV + v) * L);
    }
}

// Third order: tap k's coefficient c_k = a_k * w_k at position t serves the
// forward step into t (neighbours t-1, t-2, t-3) and the backward step into
// t - 1 (neighbours t, t+1, t+2):
//   forward   x_t = ((x_t - (c1_t * x_{t-1})) - (c2_t * x_{t-2})) - (c3_t * x_{t-3})
//   backward  x_t = ((x_t - (c1_{t+1} * x'_{t+1})) - (c2_{t+1} * x'_{t+2})) - (c3_{t+1} * x'_{t+3})
// with the taps whose neighbour lies in the line, in tap order; y starts as
// ones. The lagged values stay in registers; state holds them across chunks
// as [x1, x2, x3, y1, y2, y3], each kV vectors.
template <class V, int kV>
struct Lags {
    V x[3][kV];  // values one, two and three positions back
    V y[3][kV];  // and the weights
};

template <class V, int kV>
EDGESMOOTH_INLINE void loadLags(Lags<V, kV>& lag, const double* state)
{
    for (int k = 0; k < 3; ++k) {
        for (int v = 0; v < kV; ++v) {
            lag.x[k][v] = V::load(state + (k * kV + v) * V::kLanes);
            lag.y[k][v] = V::load(state + ((3 + k) * kV + v) * V::kLanes);
        }
    }
}

template <class V, int kV>
EDGESMOOTH_INLINE void storeLags(const Lags<V, kV>& lag, double* state)
{
    for (int k = 0; k < 3; ++k) {
        for (int v = 0; v < kV; ++v) {
            lag.x[k][v].store(state + (k * kV + v) * V::kLanes);
            lag.y[k][v].store(state + ((3 + k) * kV + v) * V::kLanes);
        }
    }
}

// The newest position becomes lag one of vector v.
template <class V, int kV>
EDGESMOOTH_INLINE void pushLag(Lags<V, kV>& lag, int v, V xv, V yv)
{
    lag.x[2][v] = lag.x[1][v];
    lag.x[1][v] = lag.x[0][v];
    lag.x[0][v] = xv;
    lag.y[2][v] = lag.y[1][v];
    lag.y[1][v] = lag.y[0][v];
    lag.y[0][v] = yv;
}
template <class V, int kV, bool kValues, bool kAllTaps>
EDGESMOOTH_INLINE void forwardThirdOrderRange(double* x, Index xs, double* y, double* const* c,
                                              Index ys, Index t0, Index t1, Index first,
                                              double* state)
{
    constexpr int L = V::kLanes;
    Lags<V, kV> lag;
    loadLags(lag, state);
    for (Index t = first; t < t1; ++t) {
        double* xt = x + (t - t0) * xs;
        double* yt = y + (t - t0) * ys;
        const Index at = (t - t0) * ys;
        if (kValues && xs != ys && t + kPrefetchDistance < t1) {
            prefetchRun(xt + kPrefetchDistance * xs, kV * L);  // a row band, in place
        }
        for (int v = 0; v < kV; ++v) {
            V xv = V::splat(0.0);
            if (kValues) {
                xv = V::load(xt + v * L);
            }
            V yv = V::splat(1.0);
            if (kAllTaps || t >= 1) {
                const V c1 = V::load(c[0] + at + v * L);
                if (kValues) {
                    xv = xv - (c1 * lag.x[0][v]);
                }
                yv = yv - (c1 * lag.y[0][v]);
            }
            if (kAllTaps || t >= 2) {
                const V c2 = V::load(c[1] + at + v * L);
                if (kValues) {
                    xv = xv - (c2 * lag.x[1][v]);
                }
                yv = yv - (c2 * lag.y[1][v]);
            }
            if (kAllTaps || t >= 3) {
                const V c3 = V::load(c[2] + at + v * L);
                if (kValues) {
                    xv = xv - (c3 * lag.x[2][v]);
                }
                yv = yv - (c3 * lag.y[2][v]);
            }
            if (kValues) {
                xv.store(xt + v * L);
            }
            yv.store(yt + v * L);
            pushLag(lag, v, xv, yv);
        }
    }
    storeLags(lag, state);
}

// `c` holds positions [t0, t1] (t1 < n) or [t0, n).
template <class V, int kV, bool kAllTaps>
EDGESMOOTH_INLINE void backwardThirdOrderRange(double* x, Index xs, const double* y,
                                               double* const* c, Index ys, Index t0, Index t1,
                                               Index last, Index n, double* state)
{
    constexpr int L = V::kLanes;
    Lags<V, kV> lag;
    loadLags(lag, state);
    for (Index t = t1 - 1; t >= last; --t) {
        double* xt = x + (t - t0) * xs;
        const double* yt = y + (t - t0) * ys;
        const Index an = (t + 1 - t0) * ys;
        const Index reach = n - 1 - t;  // neighbours behind t in the sweep
        for (int v = 0; v < kV; ++v) {
            V xv = V::load(xt + v * L);
            V yv = V::load(yt + v * L);
            if (kAllTaps || reach >= 1) {
                const V c1 = V::load(c[0] + an + v * L);
                xv = xv - (c1 * lag.x[0][v]);
                yv = yv - (c1 * lag.y[0][v]);
            }
            if (kAllTaps || reach >= 2) {
                const V c2 = V::load(c[1] + an + v * L);
                xv = xv - (c2 * lag.x[1][v]);
                yv = yv - (c2 * lag.y[1][v]);
            }
            if (kAllTaps || reach >= 3) {
                const V c3 = V::load(c[2] + an + v * L);
                xv = xv - (c3 * lag.x[2][v]);
                yv = yv - (c3 * lag.y[2][v]);
            }
            (xv / yv).store(xt + v * L);
            pushLag(lag, v, xv, yv);
        }
    }
    storeLags(lag, state);
}

// The positions near a line's ends have fewer taps; the rest run with all
// three and no test. Forward: [t0, t1) in increasing order; backward: in
// decreasing order.
template <class V, int kV, bool kValues>
EDGESMOOTH_INLINE void forwardThirdOrder(double* x, Index xs, double* y, double* const* c,
                                         Index ys, Index t0, Index t1, double* state)
{
    const Index split = t0 > 3 ? t0 : (t1 < 3 ? t1 : 3);
    forwardThirdOrderRange<V, kV, kValues, false>(x, xs, y, c, ys, t0, split, t0, state);
    forwardThirdOrderRange<V, kV, kValues, true>(x, xs, y, c, ys, t0, t1, split, state);
}

template <class V, int kV>
EDGESMOOTH_INLINE void backwardThirdOrder(double* x, Index xs, const double* y, double* const* c,
                                          Index ys, Index t0, Index t1, Index n, double* state)
{
    // Positions >= n - 3 lack a tap.
    const Index edge = n - 3;
    const Index split = t1 < edge ? t1 : (t0 > edge ? t0 : edge);
    backwardThirdOrderRange<V, kV, false>(x, xs, y, c, ys, t0, t1, split, n, state);
    backwardThirdOrderRange<V, kV, true>(x, xs, y, c, ys, t0, split, t0, n, state);
}

// ---------------------------------------------------------- the band driver

template <class V, int kV>
struct Group {
    using Lanes = V;
    static constexpr int kVectors = kV;
};

// f(Group, l) for groups of lines covering [0, lines): kWide vectors, then
// two, then single vectors, then single lines. A sweep is a chain of
// dependent steps; the more vectors one sweep carries, the more of its
// latency is hidden.
template <int kWide, class F>
EDGESMOOTH_INLINE void forEachGroup(Index lines, F&& f)
{
    constexpr Index L = Vec::kLanes;
    Index l = 0;
    for (; l + kWide * L <= lines; l += kWide * L) {
        f(Group<Vec, kWide>{}, l);
    }
    if (kWide > 2) {
        for (; l + 2 * L <= lines; l += 2 * L) {
            f(Group<Vec, 2>{}, l);
        }
    }
    if (kWide > 1) {
        for (; l + L <= lines; l += L) {
            f(Group<Vec, 1>{}, l);
        }
    }
    for (; l < lines; ++l) {
        f(Group<One, 1>{}, l);
    }
}

// Whether a forward sweep carries the values too, or only the weights.
template <bool kValues>
struct SweepValues {
    static constexpr bool value = kValues;
};
using WithValues = SweepValues<true>;
using WeightsOnly = SweepValues<false>;

constexpr int kFirstOrderVectors = 4;
constexpr int kThirdOrderVectors = 2;

// One band of `lines` lines from `first` on. A line longer than a chunk is
// swept chunk by chunk: the forward phase keeps the weights recursion's
// state at each chunk's start, and the backward phase, going from the last
// chunk to the first, forms that chunk's tap coefficients and forward
// weights again from it; values are kept in the working image between the
// phases. The recomputation repeats the same operations, so the bits are
// those of a single chunk.
template <int kTaps>
void runBand(const PassSpec& p, Index first, Index lines)
{
    constexpr int kWide = kTaps == 1 ? kFirstOrderVectors : kThirdOrderVectors;
    constexpr Index kStatePerLine = kTaps == 1 ? 2 : 6;
    const bool rows = p.direction == PassDirection::alongRows;
    const WorkImage& W = p.image;
    const Index n = rows ? W.cols : W.rows;
    const Index mapStride = W.rows;
    const Index C = p.scratch.chunkLength;
    const Index chunks = chunkCount(n, C);
    const Index ys = lines;
    double* const y = p.scratch.weights;
    double* const c[3] = {p.scratch.taps[0], p.scratch.taps[1], p.scratch.taps[2]};
    const Index stateSize = lines * kStatePerLine;
    double* const backState = p.scratch.checkpoints;
    double* const foreState = backState + stateSize;
    double* const checkpoints = foreState + stateSize;
    for (Index i = 0; i < 2 * stateSize; ++i) {
        backState[i] = 0.0;
    }

    TapRule rules[3];
    for (int k = 0; k < kTaps; ++k) {
        rules[k] = TapRule{p.threshold, p.ratio, k + 1.0, p.L, p.coefficients[k], kTaps == 3};
    }
    // The guide values of the chunk are copied into the coefficient buffer
    // (a row band reads a short run from every column of the map, a column
    // band is transposed), then turned into coefficients in one run, vector
    // after vector whatever the number of lines.
    const auto fillCoefficients = [&](Index t0, Index t1) {
        for (int k = 0; k < kTaps; ++k) {
            if (rows && lines == mapStride) {
                // The band holds every row: its positions are whole columns.
                tapCoefficients(c[k], p.maps[k] + t0 * mapStride, (t1 - t0) * ys, rules[k]);
                continue;
            }
            if (rows) {
                for (Index t = t0; t < t1; ++t) {
                    if (t + kPrefetchDistance < t1) {
                        prefetchRun(p.maps[k] + first + (t + kPrefetchDistance) * mapStride, lines);
                    }
                    const double* run = p.maps[k] + first + t * mapStride;
                    double* to = c[k] + (t - t0) * ys;
                    for (Index l = 0; l < lines; ++l) {
                        to[l] = run[l];
                    }
                }
            } else {
                copyColumnBand<true>(c[k], ys, const_cast<double*>(p.maps[k]), mapStride, first,
                                     lines, t0, t1);
            }
            tapCoefficients(c[k], c[k], (t1 - t0) * ys, rules[k]);
        }
    };
    // The band's values at t0: in place for rows, gathered for columns.
    const Index xs = rows ? W.stride : ys;
    const auto values = [&](Index t0) {
        return rows ? W.data + first + t0 * W.stride : p.scratch.values;
    };
    const auto gather = [&](Index t0, Index t1) {
        if (!rows) {
            copyColumnBand<true>(p.scratch.values, ys, W.data, W.stride, first, lines, t0, t1);
        }
    };
    const auto scatter = [&](Index t0, Index t1) {
        if (!rows) {
            copyColumnBand<false>(p.scratch.values, ys, W.data, W.stride, first, lines, t0, t1);
        }
    };
    const auto forward = [&](auto valuesToo, Index t0, Index t1) {
        constexpr bool kValues = decltype(valuesToo)::value;
        double* x = values(t0);
        forEachGroup<kWide>(lines, [&](auto group, Index l) {
            using G = decltype(group);
            double* state = foreState + l * kStatePerLine;
            if constexpr (kTaps == 1) {
                forwardFirstOrder<typename G::Lanes, G::kVectors, kValues>(x + l, xs, y + l, c[0] + l,
                                                                         ys, t0, t1, state);
            } else {
                double* const cl[3] = {c[0] + l, c[1] + l, c[2] + l};
                forwardThirdOrder<typename G::Lanes, G::kVectors, kValues>(x + l, xs, y + l, cl, ys,
                                                                         t0, t1, state);
            }
        });
    };
    const auto backward = [&](Index t0, Index t1) {
        double* x = values(t0);
        forEachGroup<kWide>(lines, [&](auto group, Index l) {
            using G = decltype(group);
            double* state = backState + l * kStatePerLine;
            if constexpr (kTaps == 1) {
                backwardFirstOrder<typename G::Lanes, G::kVectors>(x + l, xs, y + l, c[0] + l, ys, t0,
                                                                  t1, n, state);
            } else {
                double* const cl[3] = {c[0] + l, c[1] + l, c[2] + l};
                backwardThirdOrder<typename G::Lanes, G::kVectors>(x + l, xs, y + l, cl, ys, t0, t1,
                                                                  n, state);
            }
        });
    };

    if (chunks == 1) {
        fillCoefficients(0, n);
        gather(0, n);
        forward(WithValues{}, 0, n);
        backward(0, n);
        scatter(0, n);
        return;
    }
    for (Index k = 0; k < chunks; ++k) {
        const Index t0 = k * C;
        const Index t1 = smaller(t0 + C, n);
        for (Index i = 0; i < stateSize; ++i) {
            checkpoints[k * stateSize + i] = foreState[i];
        }
        fillCoefficients(t0, t1);
        gather(t0, t1);
        forward(WithValues{}, t0, t1);
        scatter(t0, t1);
    }
    for (Index k = chunks - 1; k >= 0; --k) {
        const Index t0 = k * C;
        const Index t1 = smaller(t0 + C, n);
        for (Index i = 0; i < stateSize; ++i) {
            foreState[i] = checkpoints[k * stateSize + i];
        }
        fillCoefficients(t0, smaller(t1 + 1, n));
        forward(WeightsOnly{}, t0, t1);
        gather(t0, t1);
        backward(t0, t1);
        scatter(t0, t1);
    }
}

// Lines of one position keep their value, divided by a weight of one.
void keepSinglePositions(const WorkImage& W)
{
    const Vec one = Vec::splat(1.0);
    for (Index j = 0; j < W.cols; ++j) {
        double* column = W.data + j * W.stride;
        Index i = 0;
        for (; i + Vec::kLanes <= W.rows; i += Vec::kLanes) {
            (Vec::load(column + i) / one).store(column + i);
        }
        for (; i < W.rows; ++i) {
            column[i] = column[i] / 1.0;
        }
    }
}

void runPass(const PassSpec& p)
{
    const bool rows = p.direction == PassDirection::alongRows;
    const Index lineCount = rows ? p.image.rows : p.image.cols;
    if ((rows ? p.image.cols : p.image.rows) == 1) {
        keepSinglePositions(p.image);
        return;
    }
    const Index bandLines = p.scratch.bandLines;
    for (Index first = 0; first < lineCount; first += bandLines) {
        const Index lines = smaller(bandLines, lineCount - first);
        if (p.taps == 1) {
            runBand<1>(p, first, lines);
        } else {
            runBand<3>(p, first, lines);
        }
    }
}

const IsaKernels kKernels = {
    kIsa,
    kFirstOrderVectors * Vec::kLanes,
    kThirdOrderVectors * Vec::kLanes,
    expArray,
    runPass,
};

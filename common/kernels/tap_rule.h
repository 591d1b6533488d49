// Distances from guide values, and tap coefficients from distances. One of
// the kernels of one instruction set (common/kernels/kernels_body.h).
//
// d = (max(|G| - threshold, +0) * ratio) + base: the clip sends NaN to +0,
// the ratio multiplies the clipped excess, the base is added last. A call
// forms every distance once; each pass of each iteration then rounds L * d
// and takes exp of it, and multiplies by the tap's coefficient a_k where
// the order weights its taps.

struct DistanceRule {
    double threshold;
    double ratio;
    double base;
};

template <class V>
EDGESMOOTH_INLINE V distance(V g, const DistanceRule& rule)
{
    const V excess = positivePart(absolute(g) - V::splat(rule.threshold));
    return (excess * V::splat(rule.ratio)) + V::splat(rule.base);
}

// out[i] = the distance of guide value g[i], for i < n (out may equal g).
EDGESMOOTH_INLINE void distances(double* out, const double* g, Index n, const DistanceRule& rule)
{
    Index i = 0;
    for (; i + Vec::kLanes <= n; i += Vec::kLanes) {
        distance(Vec::load(g + i), rule).store(out + i);
    }
    for (; i < n; ++i) {
        out[i] = distance(One{g[i]}, rule).v;
    }
}

struct WeightRule {
    double L;
    double coefficient;
    bool weighted;  // multiply by the coefficient, or take the bare weight
};

// The tap coefficient of distances d: whole vectors by the lanes' exp, a
// single lane (the lines a band's vectors leave over) by the scalar one, as
// tapCoefficients forms them.
template <class V>
EDGESMOOTH_INLINE V tapCoefficient(V d, const WeightRule& rule, const Table16& table)
{
    V w;
    if constexpr (V::kLanes == 1 && Vec::kLanes > 1) {
        w = V::splat(exp(rule.L * d.v));
    } else {
        w = expLanes(V::splat(rule.L) * d, table);
    }
    return rule.weighted ? V::splat(rule.coefficient) * w : w;
}

// Where a forward sweep forms its band's tap coefficients as it goes: each
// tap's distances, laid out as its coefficients, the coefficient buffers it
// fills for the backward sweep, and each tap's rule.
struct TapForming {
    const double* d[kMostLags];
    double* c[kMostLags];
    const WeightRule* rules;
};

// out[i] = the tap coefficient of distance d[i], for i < n.
void tapCoefficients(double* out, const double* d, Index n, const WeightRule& rule)
{
    const Table16 table{kExpTail, kExpScaleBits};
    const Vec L = Vec::splat(rule.L);
    const Vec coefficient = Vec::splat(rule.coefficient);
    Index i = 0;
    for (; i + Vec::kLanes <= n; i += Vec::kLanes) {
        Vec w = expLanes(L * Vec::load(d + i), table);
        if (rule.weighted) {
            w = coefficient * w;
        }
        w.store(out + i);
    }
    for (; i < n; ++i) {
        const double w = exp(rule.L * d[i]);
        out[i] = rule.weighted ? rule.coefficient * w : w;
    }
}

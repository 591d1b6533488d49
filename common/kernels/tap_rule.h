// Tap coefficients from guide values. Part of the kernels of one instruction
// set (common/kernels/kernels_body.h).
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
    bool weighted;  // multiply by the coefficient, or take the bare weight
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
    const double w = exp(tapArgument(One{g}, rule).v);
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


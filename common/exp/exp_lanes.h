// exp in the lanes of one instruction set: the vector form for the filters'
// weights, and the scalar form, which also serves the lanes whose argument
// lies outside the normal range. Included by each set's unit inside that
// set's namespace, after the one-lane type and the set's lanes header, so
// every set gets its own copy compiled with its own flags; the scalar form
// of the scalar unit is the public edgesmooth::exp.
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

// tail(j) and bits(T(j)) - (j << 48) of j = k mod 16 in every lane; a set
// whose lanes can fetch both at once has its own.
template <class T, class V, class I>
EDGESMOOTH_INLINE void lookupEntry(const T& table, I k, V& tail, I& scaleBits)
{
    tail = lookupValues(table, k);
    scaleBits = lookupBits(table, k);
}

// r of x = k ln2/16 + r, and in the integer lanes the bits of the shifted
// product, bits(1.5 * 2^52) + k. Their low 48 bits are those of k, which is
// all the table index (k mod 16) and the scale (k << 48) read, so the normal
// range needs no subtraction to recover k itself.
template <class V, class I>
EDGESMOOTH_INLINE V expReduce(V x, I& shiftedBits)
{
    const V shifted = (x * V::splat(kExpInvStep)) + V::splat(kExpShifter);
    const V kf = shifted - V::splat(kExpShifter);
    shiftedBits = bitsOf(shifted);
    return (x - (kf * V::splat(kExpStepHi))) - (kf * V::splat(kExpStepLo));
}

// scale + scale * (tail(j) + p(r)) with j = k mod 16 and the scale
// T(j) 2^((kScale - j) / 16): kScale = k gives exp(x) in the normal range.
// k and kScale count only modulo 2^16 (bits(1.5 * 2^52) + k serves as k).
template <class V, class I, class T>
EDGESMOOTH_INLINE V expReconstruct(V r, I k, I kScale, const T& table)
{
    V tail;
    I scaleBits;
    lookupEntry(table, k, tail, scaleBits);
    const V scale = fromBits(scaleBits + shiftLeft<48>(kScale));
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
    I shiftedBits;
    const V r = expReduce(x, shiftedBits);
    return expReconstruct(r, shiftedBits, shiftedBits, table);
}

// The scalar exp, over the whole double range. Outside the normal range the result is
// formed with m = 0 and then scaled by 2^m in two steps, the first exact,
// the second rounding once (to infinity, or to a subnormal result).
inline double exp(double x)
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
    OneInts shiftedBits;
    const One r = expReduce(One{x}, shiftedBits);
    const OneInts j{shiftedBits.v & 15};
    const double unscaled = expReconstruct(r, shiftedBits, j, table).v;
    // m = (k - j) / 16, exact in integers: 1023 or 1024 here, or below -1022.
    const std::int64_t k = static_cast<std::int64_t>(shiftedBits.v - kExpShifterBits);
    const std::int64_t m = (k - static_cast<std::int64_t>(j.v)) / 16;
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
// the scalar exp; the vector result of such a lane is discarded (its integer lanes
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
                out[l] = exp(in[l]);
            }
        }
        y = V::load(out);
    }
    return y;
}

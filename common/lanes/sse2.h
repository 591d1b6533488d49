// Two lanes of SSE2, the x86-64 baseline.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace edgesmooth::sse2 {

struct Vec {
    __m128d v;
    static constexpr int kLanes = 2;
    static constexpr int kRegisters = 16;  // xmm0-15: what a sweep may keep live
    static EDGESMOOTH_INLINE Vec load(const double* p) { return Vec{_mm_loadu_pd(p)}; }
    static EDGESMOOTH_INLINE Vec splat(double x) { return Vec{_mm_set1_pd(x)}; }
    // Exact doubles of kLanes 32-bit integers (the staging's conversions).
    static EDGESMOOTH_INLINE Vec loadInt32s(const std::int32_t* p)
    {
        return Vec{_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))};
    }
    EDGESMOOTH_INLINE void store(double* p) const { _mm_storeu_pd(p, v); }
};
EDGESMOOTH_INLINE Vec operator+(Vec a, Vec b) { return Vec{_mm_add_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator-(Vec a, Vec b) { return Vec{_mm_sub_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator*(Vec a, Vec b) { return Vec{_mm_mul_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator/(Vec a, Vec b) { return Vec{_mm_div_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec squareRoot(Vec a) { return Vec{_mm_sqrt_pd(a.v)}; }
EDGESMOOTH_INLINE Vec absolute(Vec a)
{
    return Vec{_mm_and_pd(a.v, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff)))};
}
EDGESMOOTH_INLINE Vec positivePart(Vec a)
{
    return Vec{_mm_and_pd(_mm_cmpgt_pd(a.v, _mm_setzero_pd()), a.v)};
}
EDGESMOOTH_INLINE bool allWithin(Vec a, double lo, double hi)
{
    const __m128d in = _mm_and_pd(_mm_cmpge_pd(a.v, _mm_set1_pd(lo)), _mm_cmple_pd(a.v, _mm_set1_pd(hi)));
    return _mm_movemask_pd(in) == 3;
}

struct Ints {
    __m128i v;
    static EDGESMOOTH_INLINE Ints splat(std::uint64_t x) { return Ints{_mm_set1_epi64x(static_cast<long long>(x))}; }
};
EDGESMOOTH_INLINE Ints bitsOf(Vec a) { return Ints{_mm_castpd_si128(a.v)}; }
EDGESMOOTH_INLINE Vec fromBits(Ints a) { return Vec{_mm_castsi128_pd(a.v)}; }
EDGESMOOTH_INLINE Ints operator+(Ints a, Ints b) { return Ints{_mm_add_epi64(a.v, b.v)}; }
EDGESMOOTH_INLINE Ints operator-(Ints a, Ints b) { return Ints{_mm_sub_epi64(a.v, b.v)}; }
template <int kShift>
EDGESMOOTH_INLINE Ints shiftLeft(Ints a) { return Ints{_mm_slli_epi64(a.v, kShift)}; }

struct Table16 {
    const double* values;
    const std::uint64_t* bits;
};
// SSE2 has no gather: the two indexes go through memory.
EDGESMOOTH_INLINE Vec lookupValues(const Table16& t, Ints i)
{
    alignas(16) std::uint64_t k[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(k), i.v);
    return Vec{_mm_set_pd(t.values[k[1] & 15], t.values[k[0] & 15])};
}
EDGESMOOTH_INLINE Ints lookupBits(const Table16& t, Ints i)
{
    alignas(16) std::uint64_t k[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(k), i.v);
    return Ints{_mm_set_epi64x(static_cast<long long>(t.bits[k[1] & 15]),
                               static_cast<long long>(t.bits[k[0] & 15]))};
}

EDGESMOOTH_INLINE void transposeBlock(Vec* r)
{
    const __m128d a = _mm_unpacklo_pd(r[0].v, r[1].v);
    const __m128d b = _mm_unpackhi_pd(r[0].v, r[1].v);
    r[0].v = a;
    r[1].v = b;
}

// The staging's conversions: lanes (|lane| < 2^31) truncated toward zero
// into 32-bit integers; NaN lanes to +0; the lanes a < b ? a : b and
// a > b ? a : b; and 0.5 with each lane's sign.
EDGESMOOTH_INLINE void storeTruncated(std::int32_t* p, Vec a)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_cvttpd_epi32(a.v));
}
EDGESMOOTH_INLINE Vec numbersOnly(Vec a) { return Vec{_mm_and_pd(_mm_cmpeq_pd(a.v, a.v), a.v)}; }
EDGESMOOTH_INLINE Vec lesser(Vec a, Vec b) { return Vec{_mm_min_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec greater(Vec a, Vec b) { return Vec{_mm_max_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec halfWithSignOf(Vec a)
{
    const __m128d sign = _mm_and_pd(a.v, _mm_castsi128_pd(_mm_set1_epi64x(INT64_MIN)));
    return Vec{_mm_or_pd(sign, _mm_set1_pd(0.5))};
}

}  // namespace edgesmooth::sse2

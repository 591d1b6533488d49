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
    EDGESMOOTH_INLINE void store(double* p) const { _mm_storeu_pd(p, v); }
};
EDGESMOOTH_INLINE Vec operator+(Vec a, Vec b) { return Vec{_mm_add_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator-(Vec a, Vec b) { return Vec{_mm_sub_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator*(Vec a, Vec b) { return Vec{_mm_mul_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator/(Vec a, Vec b) { return Vec{_mm_div_pd(a.v, b.v)}; }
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

}  // namespace edgesmooth::sse2

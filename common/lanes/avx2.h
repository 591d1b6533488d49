// Four lanes of AVX2 (AVX for the doubles, AVX2 for the 64-bit integer
// lanes). The unit that includes this is built with -mavx2
// (/arch:AVX2); FMA stays off.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace edgesmooth::avx2 {

struct Vec {
    __m256d v;
    static constexpr int kLanes = 4;
    static EDGESMOOTH_INLINE Vec load(const double* p) { return Vec{_mm256_loadu_pd(p)}; }
    static EDGESMOOTH_INLINE Vec splat(double x) { return Vec{_mm256_set1_pd(x)}; }
    EDGESMOOTH_INLINE void store(double* p) const { _mm256_storeu_pd(p, v); }
};
EDGESMOOTH_INLINE Vec operator+(Vec a, Vec b) { return Vec{_mm256_add_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator-(Vec a, Vec b) { return Vec{_mm256_sub_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator*(Vec a, Vec b) { return Vec{_mm256_mul_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator/(Vec a, Vec b) { return Vec{_mm256_div_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec absolute(Vec a)
{
    return Vec{_mm256_and_pd(a.v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff)))};
}
EDGESMOOTH_INLINE Vec positivePart(Vec a)
{
    return Vec{_mm256_and_pd(_mm256_cmp_pd(a.v, _mm256_setzero_pd(), _CMP_GT_OQ), a.v)};
}
EDGESMOOTH_INLINE bool allWithin(Vec a, double lo, double hi)
{
    const __m256d in = _mm256_and_pd(_mm256_cmp_pd(a.v, _mm256_set1_pd(lo), _CMP_GE_OQ),
                                     _mm256_cmp_pd(a.v, _mm256_set1_pd(hi), _CMP_LE_OQ));
    return _mm256_movemask_pd(in) == 15;
}

struct Ints {
    __m256i v;
    static EDGESMOOTH_INLINE Ints splat(std::uint64_t x) { return Ints{_mm256_set1_epi64x(static_cast<long long>(x))}; }
};
EDGESMOOTH_INLINE Ints bitsOf(Vec a) { return Ints{_mm256_castpd_si256(a.v)}; }
EDGESMOOTH_INLINE Vec fromBits(Ints a) { return Vec{_mm256_castsi256_pd(a.v)}; }
EDGESMOOTH_INLINE Ints operator+(Ints a, Ints b) { return Ints{_mm256_add_epi64(a.v, b.v)}; }
EDGESMOOTH_INLINE Ints operator-(Ints a, Ints b) { return Ints{_mm256_sub_epi64(a.v, b.v)}; }
template <int kShift>
EDGESMOOTH_INLINE Ints shiftLeft(Ints a) { return Ints{_mm256_slli_epi64(a.v, kShift)}; }

struct Table16 {
    const double* values;
    const std::uint64_t* bits;
};
// The hardware gathers cost more than four plain loads on current cores:
// the indexes go through memory and the entries are loaded one by one.
EDGESMOOTH_INLINE Vec lookupValues(const Table16& t, Ints i)
{
    alignas(32) std::uint64_t k[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k), i.v);
    return Vec{_mm256_set_pd(t.values[k[3] & 15], t.values[k[2] & 15], t.values[k[1] & 15],
                             t.values[k[0] & 15])};
}
EDGESMOOTH_INLINE Ints lookupBits(const Table16& t, Ints i)
{
    alignas(32) std::uint64_t k[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k), i.v);
    return Ints{_mm256_set_epi64x(static_cast<long long>(t.bits[k[3] & 15]),
                                  static_cast<long long>(t.bits[k[2] & 15]),
                                  static_cast<long long>(t.bits[k[1] & 15]),
                                  static_cast<long long>(t.bits[k[0] & 15]))};
}

EDGESMOOTH_INLINE void transposeBlock(Vec* r)
{
    const __m256d t0 = _mm256_unpacklo_pd(r[0].v, r[1].v);
    const __m256d t1 = _mm256_unpackhi_pd(r[0].v, r[1].v);
    const __m256d t2 = _mm256_unpacklo_pd(r[2].v, r[3].v);
    const __m256d t3 = _mm256_unpackhi_pd(r[2].v, r[3].v);
    r[0].v = _mm256_permute2f128_pd(t0, t2, 0x20);
    r[1].v = _mm256_permute2f128_pd(t1, t3, 0x20);
    r[2].v = _mm256_permute2f128_pd(t0, t2, 0x31);
    r[3].v = _mm256_permute2f128_pd(t1, t3, 0x31);
}

}  // namespace edgesmooth::avx2

// Four lanes of AVX2 (AVX for the doubles, AVX2 for the 64-bit integer
// lanes). The unit that includes this is built with -mavx2
// (/arch:AVX2); FMA stays off.
#pragma once

#include <immintrin.h>


#include <cstdint>
#include <cstring>

namespace edgesmooth::avx2 {

struct Vec {
    __m256d v;
    static constexpr int kLanes = 4;
    static constexpr int kRegisters = 16;  // ymm0-15: what a sweep may keep live
    static EDGESMOOTH_INLINE Vec load(const double* p) { return Vec{_mm256_loadu_pd(p)}; }
    static EDGESMOOTH_INLINE Vec splat(double x) { return Vec{_mm256_set1_pd(x)}; }
    // Exact doubles of kLanes 32-bit integers (the staging's conversions).
    static EDGESMOOTH_INLINE Vec loadInt32s(const std::int32_t* p)
    {
        return Vec{_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))};
    }
    EDGESMOOTH_INLINE void store(double* p) const { _mm256_storeu_pd(p, v); }
};
EDGESMOOTH_INLINE Vec operator+(Vec a, Vec b) { return Vec{_mm256_add_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator-(Vec a, Vec b) { return Vec{_mm256_sub_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator*(Vec a, Vec b) { return Vec{_mm256_mul_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator/(Vec a, Vec b) { return Vec{_mm256_div_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec squareRoot(Vec a) { return Vec{_mm256_sqrt_pd(a.v)}; }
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

// exp's two tables are read through their side-by-side copy: one 128-bit
// load brings a lane's tail and scale bits together, and two unpacks sort
// them into lanes. Measured on AVX2 cores, this beats eight 64-bit loads,
// the hardware gathers (the entries are still loaded one by one) and
// in-register lookups (eight permutes and six blends a vector).
struct Table16 {
    // Entry j: its tail, then its scale bits, in one 16-byte slot.
    alignas(16) double entries[32];
    EDGESMOOTH_INLINE Table16(const double* values, const std::uint64_t* bits)
    {
        for (int j = 0; j < 16; ++j) {
            entries[2 * j] = values[j];
            std::memcpy(&entries[2 * j + 1], &bits[j], sizeof(double));
        }
    }
};
EDGESMOOTH_INLINE __m128d loadEntry(const Table16& t, long long j)
{
    return _mm_load_pd(t.entries + 2 * j);
}
EDGESMOOTH_INLINE void lookupEntry(const Table16& t, Ints i, Vec& tail, Ints& scaleBits)
{
    const __m256i j = _mm256_and_si256(i.v, _mm256_set1_epi64x(15));
    const __m128i low = _mm256_castsi256_si128(j);
    const __m128i high = _mm256_extracti128_si256(j, 1);
    const __m128d e0 = loadEntry(t, _mm_cvtsi128_si64(low));
    const __m128d e1 = loadEntry(t, _mm_extract_epi64(low, 1));
    const __m128d e2 = loadEntry(t, _mm_cvtsi128_si64(high));
    const __m128d e3 = loadEntry(t, _mm_extract_epi64(high, 1));
    // Lanes 0 and 2 in one register, 1 and 3 in the other: the unpacks then
    // give the tails, and the scale bits, in lane order.
    const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(e0), e2, 1);
    const __m256d b = _mm256_insertf128_pd(_mm256_castpd128_pd256(e1), e3, 1);
    tail = Vec{_mm256_unpacklo_pd(a, b)};
    scaleBits = Ints{_mm256_castpd_si256(_mm256_unpackhi_pd(a, b))};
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

// The staging's conversions: lanes (|lane| < 2^31) truncated toward zero
// into 32-bit integers; NaN lanes to +0; the lanes a < b ? a : b and
// a > b ? a : b; and 0.5 with each lane's sign.
EDGESMOOTH_INLINE void storeTruncated(std::int32_t* p, Vec a)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvttpd_epi32(a.v));
}
EDGESMOOTH_INLINE Vec numbersOnly(Vec a) { return Vec{_mm256_and_pd(_mm256_cmp_pd(a.v, a.v, _CMP_EQ_OQ), a.v)}; }
EDGESMOOTH_INLINE Vec lesser(Vec a, Vec b) { return Vec{_mm256_min_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec greater(Vec a, Vec b) { return Vec{_mm256_max_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec halfWithSignOf(Vec a)
{
    const __m256d sign = _mm256_and_pd(a.v, _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MIN)));
    return Vec{_mm256_or_pd(sign, _mm256_set1_pd(0.5))};
}

}  // namespace edgesmooth::avx2

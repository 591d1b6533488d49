// Eight lanes of AVX-512F. The unit that includes this is built with
// -mavx512f (/arch:AVX512); FMA stays off. Only AVX-512F instructions are
// used (no DQ: the bit operations go through the integer forms).
//
// With EDGESMOOTH_AVX512_EMULATION the same code is built with -mavx2 against
// SIMDe, whose aliases give every _mm512_ name used here a portable body, so
// the eight-lane code runs, and is tested, on CPUs without AVX-512F.
#pragma once

#if defined(EDGESMOOTH_AVX512_EMULATION)
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

// SIMDe 0.7.4 has no alias of this one, and the compiler's own header may
// define the name as a macro of the AVX-512F instruction (clang, GCC at -O0),
// so ours replaces it in any case. Quarters (128 bits) 0 and 1 of the result
// are the quarters of a chosen by imm bits 1:0 and 3:2, quarters 2 and 3
// those of b chosen by bits 5:4 and 7:6; a 256-bit half of the result takes
// two quarters of one source, which is what permute2f128 does with the
// source's halves as its two operands.
namespace edgesmooth {
template <int kImm>
EDGESMOOTH_INLINE __m512d shuffleF64x2(__m512d a, __m512d b)
{
    constexpr int kLow = (kImm & 3) | ((kImm >> 2 & 3) << 4);
    constexpr int kHigh = (kImm >> 4 & 3) | ((kImm >> 6 & 3) << 4);
    const __m256d low = _mm256_permute2f128_pd(_mm512_castpd512_pd256(a), _mm512_extractf64x4_pd(a, 1), kLow);
    const __m256d high = _mm256_permute2f128_pd(_mm512_castpd512_pd256(b), _mm512_extractf64x4_pd(b, 1), kHigh);
    return _mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1);
}
}  // namespace edgesmooth
#undef _mm512_shuffle_f64x2
#define _mm512_shuffle_f64x2(a, b, imm) ::edgesmooth::shuffleF64x2<(imm)>((a), (b))
#else
#include <immintrin.h>
#endif

#include <cstdint>

namespace edgesmooth::avx512 {

struct Vec {
    __m512d v;
    static constexpr int kLanes = 8;
    static constexpr int kRegisters = 32;  // zmm0-31: what a sweep may keep live
    static EDGESMOOTH_INLINE Vec load(const double* p) { return Vec{_mm512_loadu_pd(p)}; }
    static EDGESMOOTH_INLINE Vec splat(double x) { return Vec{_mm512_set1_pd(x)}; }
    // Exact doubles of kLanes 32-bit integers (the staging's conversions).
    static EDGESMOOTH_INLINE Vec loadInt32s(const std::int32_t* p)
    {
#if defined(EDGESMOOTH_AVX512_EMULATION)
        const __m256d low = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const __m256d high = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
        return Vec{_mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1)};
#else
        return Vec{_mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)))};
#endif
    }
    EDGESMOOTH_INLINE void store(double* p) const { _mm512_storeu_pd(p, v); }
};
EDGESMOOTH_INLINE Vec operator+(Vec a, Vec b) { return Vec{_mm512_add_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator-(Vec a, Vec b) { return Vec{_mm512_sub_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator*(Vec a, Vec b) { return Vec{_mm512_mul_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator/(Vec a, Vec b) { return Vec{_mm512_div_pd(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec squareRoot(Vec a) { return Vec{_mm512_sqrt_pd(a.v)}; }
EDGESMOOTH_INLINE Vec absolute(Vec a)
{
    const __m512i magnitude = _mm512_and_epi64(_mm512_castpd_si512(a.v), _mm512_set1_epi64(0x7fffffffffffffff));
    return Vec{_mm512_castsi512_pd(magnitude)};
}
EDGESMOOTH_INLINE Vec positivePart(Vec a)
{
    return Vec{_mm512_maskz_mov_pd(_mm512_cmp_pd_mask(a.v, _mm512_setzero_pd(), _CMP_GT_OQ), a.v)};
}
EDGESMOOTH_INLINE bool allWithin(Vec a, double lo, double hi)
{
    const __mmask8 in = _mm512_cmp_pd_mask(a.v, _mm512_set1_pd(lo), _CMP_GE_OQ) &
                        _mm512_cmp_pd_mask(a.v, _mm512_set1_pd(hi), _CMP_LE_OQ);
    return in == 0xff;
}

struct Ints {
    __m512i v;
    static EDGESMOOTH_INLINE Ints splat(std::uint64_t x) { return Ints{_mm512_set1_epi64(static_cast<long long>(x))}; }
};
EDGESMOOTH_INLINE Ints bitsOf(Vec a) { return Ints{_mm512_castpd_si512(a.v)}; }
EDGESMOOTH_INLINE Vec fromBits(Ints a) { return Vec{_mm512_castsi512_pd(a.v)}; }
EDGESMOOTH_INLINE Ints operator+(Ints a, Ints b) { return Ints{_mm512_add_epi64(a.v, b.v)}; }
EDGESMOOTH_INLINE Ints operator-(Ints a, Ints b) { return Ints{_mm512_sub_epi64(a.v, b.v)}; }
template <int kShift>
EDGESMOOTH_INLINE Ints shiftLeft(Ints a) { return Ints{_mm512_slli_epi64(a.v, kShift)}; }

// Sixteen entries are two registers: a two-source permute indexes them by
// the low four bits of each lane, with no memory access.
struct Table16 {
    __m512d valuesLow, valuesHigh;
    __m512i bitsLow, bitsHigh;
    EDGESMOOTH_INLINE Table16(const double* values, const std::uint64_t* bits)
        : valuesLow(_mm512_loadu_pd(values)),
          valuesHigh(_mm512_loadu_pd(values + 8)),
          bitsLow(_mm512_loadu_si512(bits)),
          bitsHigh(_mm512_loadu_si512(bits + 8))
    {
    }
};
EDGESMOOTH_INLINE Vec lookupValues(const Table16& t, Ints i)
{
    return Vec{_mm512_permutex2var_pd(t.valuesLow, i.v, t.valuesHigh)};
}
EDGESMOOTH_INLINE Ints lookupBits(const Table16& t, Ints i)
{
    return Ints{_mm512_permutex2var_epi64(t.bitsLow, i.v, t.bitsHigh)};
}

// 8 x 8: pairs of rows interleaved, then 128-bit quarters regrouped twice.
EDGESMOOTH_INLINE void transposeBlock(Vec* r)
{
    __m512d a[8];
    for (int i = 0; i < 8; i += 2) {
        a[i] = _mm512_unpacklo_pd(r[i].v, r[i + 1].v);
        a[i + 1] = _mm512_unpackhi_pd(r[i].v, r[i + 1].v);
    }
    // b[q]: quarters of a for output columns {0,4}, {2,6}, {1,5}, {3,7} of rows 0-3 and 4-7.
    const __m512d b0 = _mm512_shuffle_f64x2(a[0], a[2], 0x88);
    const __m512d b1 = _mm512_shuffle_f64x2(a[0], a[2], 0xdd);
    const __m512d b2 = _mm512_shuffle_f64x2(a[1], a[3], 0x88);
    const __m512d b3 = _mm512_shuffle_f64x2(a[1], a[3], 0xdd);
    const __m512d b4 = _mm512_shuffle_f64x2(a[4], a[6], 0x88);
    const __m512d b5 = _mm512_shuffle_f64x2(a[4], a[6], 0xdd);
    const __m512d b6 = _mm512_shuffle_f64x2(a[5], a[7], 0x88);
    const __m512d b7 = _mm512_shuffle_f64x2(a[5], a[7], 0xdd);
    r[0].v = _mm512_shuffle_f64x2(b0, b4, 0x88);
    r[4].v = _mm512_shuffle_f64x2(b0, b4, 0xdd);
    r[2].v = _mm512_shuffle_f64x2(b1, b5, 0x88);
    r[6].v = _mm512_shuffle_f64x2(b1, b5, 0xdd);
    r[1].v = _mm512_shuffle_f64x2(b2, b6, 0x88);
    r[5].v = _mm512_shuffle_f64x2(b2, b6, 0xdd);
    r[3].v = _mm512_shuffle_f64x2(b3, b7, 0x88);
    r[7].v = _mm512_shuffle_f64x2(b3, b7, 0xdd);
}

// The staging's conversions: lanes (|lane| < 2^31) truncated toward zero
// into 32-bit integers; NaN lanes to +0; the lanes a < b ? a : b and
// a > b ? a : b; and 0.5 with each lane's sign.
// SIMDe 0.7.4 has neither 512-bit conversion: emulated, each half goes
// through AVX's.
EDGESMOOTH_INLINE void storeTruncated(std::int32_t* p, Vec a)
{
#if defined(EDGESMOOTH_AVX512_EMULATION)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvttpd_epi32(_mm512_castpd512_pd256(a.v)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), _mm256_cvttpd_epi32(_mm512_extractf64x4_pd(a.v, 1)));
#else
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvttpd_epi32(a.v));
#endif
}
EDGESMOOTH_INLINE Vec numbersOnly(Vec a)
{
    return Vec{_mm512_maskz_mov_pd(_mm512_cmp_pd_mask(a.v, a.v, _CMP_EQ_OQ), a.v)};
}
EDGESMOOTH_INLINE Vec lesser(Vec a, Vec b)
{
    return Vec{_mm512_mask_mov_pd(b.v, _mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ), a.v)};
}
EDGESMOOTH_INLINE Vec greater(Vec a, Vec b)
{
    return Vec{_mm512_mask_mov_pd(b.v, _mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ), a.v)};
}
EDGESMOOTH_INLINE Vec halfWithSignOf(Vec a)
{
    const __m512i sign = _mm512_and_epi64(_mm512_castpd_si512(a.v), _mm512_set1_epi64(INT64_MIN));
    return Vec{_mm512_castsi512_pd(_mm512_or_epi64(sign, _mm512_castpd_si512(_mm512_set1_pd(0.5))))};
}

}  // namespace edgesmooth::avx512

// Two lanes of NEON (AArch64 Advanced SIMD).
#pragma once

#include <arm_neon.h>

#include <cstdint>

namespace edgesmooth::neon {

struct Vec {
    float64x2_t v;
    static constexpr int kLanes = 2;
    static constexpr int kRegisters = 32;  // v0-v31: what a sweep may keep live
    static EDGESMOOTH_INLINE Vec load(const double* p) { return Vec{vld1q_f64(p)}; }
    static EDGESMOOTH_INLINE Vec splat(double x) { return Vec{vdupq_n_f64(x)}; }
    // Exact doubles of kLanes 32-bit integers (the staging's conversions).
    static EDGESMOOTH_INLINE Vec loadInt32s(const std::int32_t* p) { return Vec{vcvtq_f64_s64(vmovl_s32(vld1_s32(p)))}; }
    EDGESMOOTH_INLINE void store(double* p) const { vst1q_f64(p, v); }
};
EDGESMOOTH_INLINE Vec operator+(Vec a, Vec b) { return Vec{vaddq_f64(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator-(Vec a, Vec b) { return Vec{vsubq_f64(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator*(Vec a, Vec b) { return Vec{vmulq_f64(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec operator/(Vec a, Vec b) { return Vec{vdivq_f64(a.v, b.v)}; }
EDGESMOOTH_INLINE Vec squareRoot(Vec a) { return Vec{vsqrtq_f64(a.v)}; }
EDGESMOOTH_INLINE Vec absolute(Vec a) { return Vec{vabsq_f64(a.v)}; }
EDGESMOOTH_INLINE Vec positivePart(Vec a)
{
    const uint64x2_t positive = vcgtq_f64(a.v, vdupq_n_f64(0.0));
    return Vec{vreinterpretq_f64_u64(vandq_u64(positive, vreinterpretq_u64_f64(a.v)))};
}
EDGESMOOTH_INLINE bool allWithin(Vec a, double lo, double hi)
{
    const uint64x2_t in = vandq_u64(vcgeq_f64(a.v, vdupq_n_f64(lo)), vcleq_f64(a.v, vdupq_n_f64(hi)));
    return (vgetq_lane_u64(in, 0) & vgetq_lane_u64(in, 1)) != 0;
}

struct Ints {
    uint64x2_t v;
    static EDGESMOOTH_INLINE Ints splat(std::uint64_t x) { return Ints{vdupq_n_u64(x)}; }
};
EDGESMOOTH_INLINE Ints bitsOf(Vec a) { return Ints{vreinterpretq_u64_f64(a.v)}; }
EDGESMOOTH_INLINE Vec fromBits(Ints a) { return Vec{vreinterpretq_f64_u64(a.v)}; }
EDGESMOOTH_INLINE Ints operator+(Ints a, Ints b) { return Ints{vaddq_u64(a.v, b.v)}; }
EDGESMOOTH_INLINE Ints operator-(Ints a, Ints b) { return Ints{vsubq_u64(a.v, b.v)}; }
template <int kShift>
EDGESMOOTH_INLINE Ints shiftLeft(Ints a) { return Ints{vshlq_n_u64(a.v, kShift)}; }

struct Table16 {
    const double* values;
    const std::uint64_t* bits;
};
EDGESMOOTH_INLINE Vec lookupValues(const Table16& t, Ints i)
{
    const float64x2_t lo = vdupq_n_f64(t.values[vgetq_lane_u64(i.v, 0) & 15]);
    return Vec{vsetq_lane_f64(t.values[vgetq_lane_u64(i.v, 1) & 15], lo, 1)};
}
EDGESMOOTH_INLINE Ints lookupBits(const Table16& t, Ints i)
{
    const uint64x2_t lo = vdupq_n_u64(t.bits[vgetq_lane_u64(i.v, 0) & 15]);
    return Ints{vsetq_lane_u64(t.bits[vgetq_lane_u64(i.v, 1) & 15], lo, 1)};
}

EDGESMOOTH_INLINE void transposeBlock(Vec* r)
{
    const float64x2_t a = vzip1q_f64(r[0].v, r[1].v);
    const float64x2_t b = vzip2q_f64(r[0].v, r[1].v);
    r[0].v = a;
    r[1].v = b;
}

// The staging's conversions: lanes (|lane| < 2^31) truncated toward zero
// into 32-bit integers; NaN lanes to +0; the lanes a < b ? a : b and
// a > b ? a : b; and 0.5 with each lane's sign.
EDGESMOOTH_INLINE void storeTruncated(std::int32_t* p, Vec a) { vst1_s32(p, vmovn_s64(vcvtq_s64_f64(a.v))); }
EDGESMOOTH_INLINE Vec numbersOnly(Vec a)
{
    return Vec{vreinterpretq_f64_u64(vandq_u64(vceqq_f64(a.v, a.v), vreinterpretq_u64_f64(a.v)))};
}
// Not vminq/vmaxq, whose NaN and signed-zero rules are not the scalar ones.
EDGESMOOTH_INLINE Vec lesser(Vec a, Vec b) { return Vec{vbslq_f64(vcltq_f64(a.v, b.v), a.v, b.v)}; }
EDGESMOOTH_INLINE Vec greater(Vec a, Vec b) { return Vec{vbslq_f64(vcgtq_f64(a.v, b.v), a.v, b.v)}; }
EDGESMOOTH_INLINE Vec halfWithSignOf(Vec a)
{
    return Vec{vbslq_f64(vdupq_n_u64(std::uint64_t{1} << 63), a.v, vdupq_n_f64(0.5))};
}

}  // namespace edgesmooth::neon

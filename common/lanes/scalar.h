// One lane: the plain scalar form, what a compiler without vector
// intrinsics builds.
#pragma once

#include <cstdint>
#include <cstring>

namespace scalar {

struct Vec {
    double v;
    static constexpr int kLanes = 1;
    static EDGESMOOTH_INLINE Vec load(const double* p) { return Vec{*p}; }
    static EDGESMOOTH_INLINE Vec splat(double x) { return Vec{x}; }
    EDGESMOOTH_INLINE void store(double* p) const { *p = v; }
};
EDGESMOOTH_INLINE Vec operator+(Vec a, Vec b) { return Vec{a.v + b.v}; }
EDGESMOOTH_INLINE Vec operator-(Vec a, Vec b) { return Vec{a.v - b.v}; }
EDGESMOOTH_INLINE Vec operator*(Vec a, Vec b) { return Vec{a.v * b.v}; }
EDGESMOOTH_INLINE Vec operator/(Vec a, Vec b) { return Vec{a.v / b.v}; }
// a where a > 0, else +0 (NaN included).
EDGESMOOTH_INLINE Vec positivePart(Vec a) { return Vec{a.v > 0.0 ? a.v : 0.0}; }
// lo <= a <= hi in every lane (false for NaN).
EDGESMOOTH_INLINE bool allWithin(Vec a, double lo, double hi) { return a.v >= lo && a.v <= hi; }

// 64-bit integer lanes, unsigned so that wrapping is defined.
struct Ints {
    std::uint64_t v;
    static EDGESMOOTH_INLINE Ints splat(std::uint64_t x) { return Ints{x}; }
};
EDGESMOOTH_INLINE Ints bitsOf(Vec a)
{
    Ints r;
    std::memcpy(&r.v, &a.v, sizeof r.v);
    return r;
}
EDGESMOOTH_INLINE Vec fromBits(Ints a)
{
    Vec r;
    std::memcpy(&r.v, &a.v, sizeof r.v);
    return r;
}
// The sign bit cleared: NaN stays NaN, -0 becomes +0.
EDGESMOOTH_INLINE Vec absolute(Vec a) { return fromBits(Ints{bitsOf(a).v & 0x7fffffffffffffffu}); }
EDGESMOOTH_INLINE Ints operator+(Ints a, Ints b) { return Ints{a.v + b.v}; }
EDGESMOOTH_INLINE Ints operator-(Ints a, Ints b) { return Ints{a.v - b.v}; }
template <int kShift>
EDGESMOOTH_INLINE Ints shiftLeft(Ints a) { return Ints{a.v << kShift}; }

// Lookups in tables of 16 entries by the low four bits of each lane.
struct Table16 {
    const double* values;
    const std::uint64_t* bits;
};
EDGESMOOTH_INLINE Vec lookupValues(const Table16& t, Ints i) { return Vec{t.values[i.v & 15]}; }
EDGESMOOTH_INLINE Ints lookupBits(const Table16& t, Ints i) { return Ints{t.bits[i.v & 15]}; }

// Transposes a kLanes x kLanes block held as kLanes rows.
EDGESMOOTH_INLINE void transposeBlock(Vec*) {}

}  // namespace scalar

// One lane of plain scalar doubles, with the operations of every set's
// vectors: the scalar form's vector type, and in every set the type of the
// lines and elements its vectors leave over. Included inside the namespace of
// the unit's instruction set (no include guard: once per namespace), after
// <cmath>, <cstdint> and <cstring>.

struct One {
    double v;
    static constexpr int kLanes = 1;
    static constexpr int kRegisters = 16;  // the scalar registers of the smaller file
    static EDGESMOOTH_INLINE One load(const double* p) { return One{*p}; }
    static EDGESMOOTH_INLINE One splat(double x) { return One{x}; }
    // Exact doubles of kLanes 32-bit integers (the staging's conversions).
    static EDGESMOOTH_INLINE One loadInt32s(const std::int32_t* p) { return One{static_cast<double>(*p)}; }
    EDGESMOOTH_INLINE void store(double* p) const { *p = v; }
};
EDGESMOOTH_INLINE One operator+(One a, One b) { return One{a.v + b.v}; }
EDGESMOOTH_INLINE One operator-(One a, One b) { return One{a.v - b.v}; }
EDGESMOOTH_INLINE One operator*(One a, One b) { return One{a.v * b.v}; }
EDGESMOOTH_INLINE One operator/(One a, One b) { return One{a.v / b.v}; }
// Correctly rounded in every set, as IEEE 754 has it.
EDGESMOOTH_INLINE One squareRoot(One a) { return One{std::sqrt(a.v)}; }
EDGESMOOTH_INLINE One absolute(One a)
{
    std::uint64_t b;
    std::memcpy(&b, &a.v, sizeof b);
    b &= 0x7fffffffffffffffu;
    std::memcpy(&a.v, &b, sizeof b);
    return a;
}
EDGESMOOTH_INLINE One positivePart(One a) { return One{a.v > 0.0 ? a.v : 0.0}; }

struct OneInts {
    std::uint64_t v;
    static EDGESMOOTH_INLINE OneInts splat(std::uint64_t x) { return OneInts{x}; }
};
EDGESMOOTH_INLINE OneInts bitsOf(One a)
{
    OneInts r;
    std::memcpy(&r.v, &a.v, sizeof r.v);
    return r;
}
EDGESMOOTH_INLINE One fromBits(OneInts a)
{
    One r;
    std::memcpy(&r.v, &a.v, sizeof r.v);
    return r;
}
EDGESMOOTH_INLINE OneInts operator+(OneInts a, OneInts b) { return OneInts{a.v + b.v}; }
EDGESMOOTH_INLINE OneInts operator-(OneInts a, OneInts b) { return OneInts{a.v - b.v}; }
template <int kShift>
EDGESMOOTH_INLINE OneInts shiftLeft(OneInts a) { return OneInts{a.v << kShift}; }
struct OneTable {
    const double* values;
    const std::uint64_t* bits;
};
EDGESMOOTH_INLINE One lookupValues(const OneTable& t, OneInts i) { return One{t.values[i.v & 15]}; }
EDGESMOOTH_INLINE OneInts lookupBits(const OneTable& t, OneInts i) { return OneInts{t.bits[i.v & 15]}; }
EDGESMOOTH_INLINE bool allWithin(One a, double lo, double hi) { return a.v >= lo && a.v <= hi; }
EDGESMOOTH_INLINE void transposeBlock(One*) {}
EDGESMOOTH_INLINE void storeTruncated(std::int32_t* p, One a) { *p = static_cast<std::int32_t>(a.v); }
EDGESMOOTH_INLINE One numbersOnly(One a) { return One{a.v == a.v ? a.v : 0.0}; }
EDGESMOOTH_INLINE One lesser(One a, One b) { return a.v < b.v ? a : b; }
EDGESMOOTH_INLINE One greater(One a, One b) { return a.v > b.v ? a : b; }
EDGESMOOTH_INLINE One halfWithSignOf(One a)
{
    std::uint64_t b;
    std::memcpy(&b, &a.v, sizeof b);
    b = (b & 0x8000000000000000u) | 0x3fe0000000000000u;
    std::memcpy(&a.v, &b, sizeof b);
    return a;
}

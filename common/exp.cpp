// exp for the filters: Cody-Waite reduction and the classic rational form
//   x = k ln2 + r,  |r| <= ln2 / 2 (k rounded to nearest, k ln2 in two parts),
//   c = r - r^2 (P1 + r^2 (P2 + r^2 (P3 + r^2 (P4 + r^2 P5)))),
//   exp(r) = 1 - ((lo - (r c) / (2 - c)) - hi),  exp(x) = 2^k exp(r),
// with P1..P5 the minimax coefficients of r (e^r + 1) / (e^r - 1) whose
// error is below 2^-59 on that interval. Measured against MPFR the result is
// within 1 ulp everywhere (see the accuracy test).
//
// The same template is instantiated for one double and for vectors of
// independent lanes, and every lane runs exactly the scalar's operations, so
// expArray returns the bits of exp whatever the instruction set. Arguments
// whose result needs a two-step scaling (near overflow, subnormal results)
// and the special values take the scalar path.
#include "common/exp_log.h"

#include "common/lanes.h"

#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__FAST_MATH__)
#error "exp.cpp needs IEEE semantics: do not build it with -ffast-math"
#endif

namespace {

constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // low 32 bits zero: k * kLn2Hi is exact
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kP1 = 1.66666666666666019037e-01;
constexpr double kP2 = -2.77777777770155933842e-03;
constexpr double kP3 = 6.61375632143793436117e-05;
constexpr double kP4 = -1.65339022054652515390e-06;
constexpr double kP5 = 4.13813679705723846039e-08;
// Adding 1.5 * 2^52 rounds a double below 2^51 in magnitude to the nearest
// integer and leaves it in the low mantissa bits.
constexpr double kShifter = 0x1.8p52;
constexpr std::int64_t kShifterBits = 0x4338000000000000;
// On [kNormalMin, kNormalMax] k lies in [-1021, 1023], so 2^k is a normal
// double and scaling by it is exact.
constexpr double kNormalMin = -708.0;
constexpr double kNormalMax = 709.0;
constexpr double kOverflow = 7.09782712893383973096e+02;    // exp(x) > DBL_MAX beyond
constexpr double kUnderflow = -7.45133219101941108420e+02;  // exp(x) < 2^-1075 below

inline std::int64_t bitsOf(double x)
{
    std::int64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double doubleOf(std::int64_t b)
{
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// exp(r) and the bits of kShifter + k; every operation as written, lane by lane.
template <class V>
EDGESMOOTH_INLINE V expReduced(V x, V& shifted)
{
    shifted = (x * kInvLn2) + kShifter;
    const V k = shifted - kShifter;
    const V hi = x - (k * kLn2Hi);
    const V lo = k * kLn2Lo;
    const V r = hi - lo;
    const V rr = r * r;
    const V c = r - (rr * (kP1 + (rr * (kP2 + (rr * (kP3 + (rr * (kP4 + (rr * kP5)))))))));
    return 1.0 - ((lo - ((r * c) / (2.0 - c))) - hi);
}

inline double expNormalRange(double x)
{
    double shifted;
    const double y = expReduced(x, shifted);
    const std::int64_t k = bitsOf(shifted) - kShifterBits;
    return y * doubleOf((k + 1023) << 52);
}

#if EDGESMOOTH_HAVE_VECTOR_LANES
template <class V, class I>
EDGESMOOTH_INLINE V expNormalRange(V x)
{
    V shifted;
    const V y = expReduced(x, shifted);
    const I k =
        (I)shifted - static_cast<std::uint64_t>(kShifterBits);  // a vector cast keeps the bits
    const I scaleBits = (k + 1023u) << 52;
    return y * (V)scaleBits;
}

// Blocks of arguments go through the vector path, branch-free; the few
// arguments outside the normal range (and NaNs), for which its lanes compute
// garbage, are then redone with the scalar exp. Lane arithmetic never traps
// (integer lanes wrap), so the garbage is harmless. The block is copied
// first, so out may equal in.
//
// kMaskCheck: gather the range check as lane masks in the vector loop (AVX
// compares are cheap), or scan the block once more (baseline SSE2, whose
// wide compares are split and cost more than the scan).
template <class V, class I, bool kMaskCheck>
EDGESMOOTH_INLINE void expArrayLanes(double* out, const double* in, std::size_t n)
{
    constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
    constexpr std::size_t kBlock = 256;
    alignas(64) double x[kBlock];
    for (std::size_t base = 0; base < n; base += kBlock) {
        const std::size_t len = n - base < kBlock ? n - base : kBlock;
        std::memcpy(x, in + base, len * sizeof(double));
        // All-ones lanes while every argument so far is in the normal range.
        auto normal = (V{} == 0.0);
        std::size_t i = 0;
        for (; i + kLanes <= len; i += kLanes) {
            V v;
            std::memcpy(&v, x + i, sizeof v);
            if constexpr (kMaskCheck) {
                normal &= (v >= kNormalMin) & (v <= kNormalMax);
            }
            const V y = expNormalRange<V, I>(v);
            std::memcpy(out + base + i, &y, sizeof y);
        }
        for (; i < len; ++i) {
            out[base + i] = repro::exp(x[i]);
        }
        bool allNormal = true;
        if constexpr (kMaskCheck) {
            for (std::size_t l = 0; l < kLanes; ++l) {
                allNormal &= normal[l] != 0;
            }
        } else {
            for (std::size_t j = 0; j < len; ++j) {
                allNormal &= (x[j] >= kNormalMin) & (x[j] <= kNormalMax);
            }
        }
        if (!allNormal) {
            for (std::size_t j = 0; j < len; ++j) {
                if (!((x[j] >= kNormalMin) & (x[j] <= kNormalMax))) {
                    out[base + j] = repro::exp(x[j]);
                }
            }
        }
    }
}

// Unsigned: the lanes of out-of-range arguments may wrap, which is defined.
typedef std::uint64_t LanesInt4 __attribute__((vector_size(32), aligned(16)));

void expArrayBaseline(double* out, const double* in, std::size_t n)
{
    expArrayLanes<Lanes4, LanesInt4, false>(out, in, n);
}
#endif

void expArrayPortable(double* out, const double* in, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = repro::exp(in[i]);
    }
}

// The wider instruction sets, where they can be targeted per function.
#if EDGESMOOTH_X86_VARIANTS

typedef double Lanes8 __attribute__((vector_size(64), aligned(16)));
typedef std::uint64_t LanesInt8 __attribute__((vector_size(64), aligned(16)));

EDGESMOOTH_TARGET_AVX2 void expArrayAvx2(double* out, const double* in, std::size_t n)
{
    expArrayLanes<Lanes4, LanesInt4, true>(out, in, n);
}

EDGESMOOTH_TARGET_AVX512 void expArrayAvx512(double* out, const double* in, std::size_t n)
{
    expArrayLanes<Lanes8, LanesInt8, true>(out, in, n);
}

#endif

bool always()
{
    return true;
}

struct Variant {
    const char* name;
    void (*run)(double*, const double*, std::size_t);
    bool (*supported)();
};

// Fastest first.
const Variant kVariants[] = {
#if EDGESMOOTH_X86_VARIANTS
    {"avx512f", expArrayAvx512, cpuHasAvx512f},
    {"avx2", expArrayAvx2, cpuHasAvx2},
#endif
#if EDGESMOOTH_HAVE_VECTOR_LANES
    {"baseline", expArrayBaseline, always},
#endif
    {"portable", expArrayPortable, always},
};
constexpr std::size_t kVariantCount = sizeof kVariants / sizeof kVariants[0];

}  // namespace

namespace repro {

double exp(double x)
{
    if (x >= kNormalMin && x <= kNormalMax) {
        return expNormalRange(x);
    }
    if (x != x) {
        return x + x;
    }
    if (x > kOverflow) {
        return std::numeric_limits<double>::infinity();
    }
    if (x < kUnderflow) {
        return 0.0;
    }
    // k is 1023 or 1024, or below -1021 with a subnormal or nearly subnormal
    // result: scale in two steps, the first exact, the second rounding once.
    double shifted;
    const double y = expReduced(x, shifted);
    const std::int64_t k = bitsOf(shifted) - kShifterBits;
    if (k > 1000) {
        return (y * doubleOf((k - 1000 + 1023) << 52)) * 0x1p1000;
    }
    return (y * doubleOf((k + 1000 + 1023) << 52)) * 0x1p-1000;
}

void expArray(double* out, const double* in, std::size_t n)
{
    static const Variant* const best = [] {
        for (const Variant& v : kVariants) {
            if (v.supported()) {
                return &v;
            }
        }
        return &kVariants[kVariantCount - 1];
    }();
    best->run(out, in, n);
}

namespace detail {

std::size_t expArrayVariants()
{
    return kVariantCount;
}
const char* expArrayVariantName(std::size_t i)
{
    return kVariants[i].name;
}
bool expArrayVariantSupported(std::size_t i)
{
    return kVariants[i].supported();
}
void expArrayVariant(std::size_t i, double* out, const double* in, std::size_t n)
{
    kVariants[i].run(out, in, n);
}

}  // namespace detail

}  // namespace repro

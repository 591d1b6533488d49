#include "common/fp_strict.h"

#include "common/exp/exp_log.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>

// Everything below is exact or correctly rounded IEEE double arithmetic and
// integer arithmetic; the error bounds assume each operation is rounded on its
// own, to double.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error "log.cpp needs double operations rounded to double, not to extended precision"
#endif
// The error-free transformations break silently under contraction, which
// fp_strict.h switches off here as well as the build does: a build for a
// target with FMA that forgets the flag would otherwise lose the correct
// rounding.

namespace edgesmooth {
namespace {

using std::int64_t;
using std::uint32_t;
using std::uint64_t;

double fromBits(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

uint64_t toBits(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// 2^k for -1022 <= k <= 1023.
double powerOfTwo(int k) { return fromBits(static_cast<uint64_t>(k + 1023) << 52); }

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Exact evaluation: sign-magnitude binary numbers of n 32-bit limbs, every
// operation truncating its exact result to n limbs (relative error below
// 2^(1-32n)). A result whose error bound still straddles a midpoint between
// doubles is recomputed with twice the limbs, up to kMaxLimbs. log(x) for a
// double x != 1 is transcendental (Lindemann), never a midpoint, so
// widening settles every argument in the end; the first precision, 192
// bits, already settles the hardest cases known, which need about 120.

constexpr int kLimbBits = 32;
constexpr int kMaxLimbs = 24;
constexpr int kWideBits = 192;
// Bound on the relative error of the exact evaluation at P bits, as
// 2^(slack - P); the analysis gives about 2^(11.5 - P).
constexpr int kLogSlack = 16;

// floor(ln 2 * 2^768), most significant limb first.
constexpr uint32_t kLn2Limbs[kMaxLimbs] = {
    0xb17217f7, 0xd1cf79ab, 0xc9e3b398, 0x03f2f6af, 0x40f34326, 0x7298b62d, 0x8a0d175b, 0x8baafa2b,
    0xe7b87620, 0x6debac98, 0x559552fb, 0x4afa1b10, 0xed2eae35, 0xc1382144, 0x27573b29, 0x1169b825,
    0x3e96ca16, 0x224ae8c5, 0x1acbda11, 0x317c387e, 0xb9ea9bc3, 0xb136603b, 0x256fa0ec, 0x7657f74b,
};

struct Wide {
    uint32_t limb[kMaxLimbs];  // magnitude, least significant limb first
    int n;                     // limbs in use; the top bit of limb[n - 1] is set unless zero
    int exp;                   // value = (-1)^negative * magnitude * 2^exp
    bool negative;
    bool zero;
};

int highestBit(uint32_t v)  // v != 0
{
    int b = 31;
    while ((v >> b) == 0) {
        --b;
    }
    return b;
}

uint64_t limbAt(const uint32_t* buf, int len, int i)  // zero outside the buffer
{
    return (i >= 0 && i < len) ? buf[i] : 0u;
}

Wide zeroWide(int n)
{
    Wide w{};
    w.n = n;
    w.zero = true;
    return w;
}

// The magnitude buf[0 .. len) * 2^exp, truncated to n limbs.
Wide fromBuffer(const uint32_t* buf, int len, int exp, bool negative, int n)
{
    int top = len - 1;
    while (top >= 0 && buf[top] == 0) {
        --top;
    }
    if (top < 0) {
        return zeroWide(n);
    }
    Wide w{};
    w.n = n;
    w.negative = negative;
    // Limb i of the result is bits shift + 32i .. shift + 32i + 31 of buf;
    // a negative shift appends zero bits below.
    const int shift = top * kLimbBits + highestBit(buf[top]) + 1 - n * kLimbBits;
    const int q = shift >= 0 ? shift / kLimbBits : -((kLimbBits - 1 - shift) / kLimbBits);
    const int r = shift - q * kLimbBits;
    for (int i = 0; i < n; ++i) {
        const uint64_t pair = (limbAt(buf, len, q + i + 1) << 32) | limbAt(buf, len, q + i);
        w.limb[i] = static_cast<uint32_t>(pair >> r);
    }
    w.exp = exp + shift;
    return w;
}

Wide fromDouble(double x, int n)  // x finite
{
    const uint64_t bits = toBits(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & 0x000FFFFFFFFFFFFFu;
    if (biased != 0) {
        mantissa |= uint64_t{1} << 52;
    }
    const uint32_t buf[2] = {static_cast<uint32_t>(mantissa), static_cast<uint32_t>(mantissa >> 32)};
    return fromBuffer(buf, 2, (biased == 0 ? 1 : biased) - 1075, (bits >> 63) != 0, n);
}

Wide fromInt(int64_t v, int n)
{
    const uint64_t magnitude = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const uint32_t buf[2] = {static_cast<uint32_t>(magnitude), static_cast<uint32_t>(magnitude >> 32)};
    return fromBuffer(buf, 2, 0, v < 0, n);
}

// floor(ln 2 * 2^(32n)) * 2^(-32n).
Wide ln2Wide(int n)
{
    Wide w{};
    w.n = n;
    for (int i = 0; i < n; ++i) {
        w.limb[n - 1 - i] = kLn2Limbs[i];
    }
    w.exp = -kLimbBits * n;
    return w;
}

Wide negated(Wide a)
{
    a.negative = !a.negative && !a.zero;
    return a;
}

Wide scaled(Wide a, int k)  // a * 2^k
{
    if (!a.zero) {
        a.exp += k;
    }
    return a;
}

int compareMagnitude(const Wide& a, const Wide& b)  // both nonzero
{
    if (a.exp != b.exp) {
        return a.exp < b.exp ? -1 : 1;
    }
    for (int i = a.n - 1; i >= 0; --i) {
        if (a.limb[i] != b.limb[i]) {
            return a.limb[i] < b.limb[i] ? -1 : 1;
        }
    }
    return 0;
}

// The smaller operand is aligned into a window n + 1 limbs below the larger
// one, so the sum or difference is exact before its truncation; an operand
// further down is below 2^-(32n + 31) of the other and only shifts the
// truncated result by less than its last bit.
Wide add(const Wide& a, const Wide& b)
{
    if (a.zero) {
        return b;
    }
    if (b.zero) {
        return a;
    }
    const bool aLarger = compareMagnitude(a, b) >= 0;
    const Wide& big = aLarger ? a : b;
    const Wide& small = aLarger ? b : a;
    const int n = a.n;
    const int room = kLimbBits * (n + 1);
    const int gap = big.exp - small.exp;
    if (gap > room) {
        return big;
    }
    const int len = 2 * n + 2;
    uint32_t sum[2 * kMaxLimbs + 2];
    uint32_t other[2 * kMaxLimbs + 2];
    for (int i = 0; i < len; ++i) {
        sum[i] = 0;
        other[i] = 0;
    }
    for (int i = 0; i < n; ++i) {
        sum[n + 1 + i] = big.limb[i];
    }
    const int shift = room - gap;
    const int q = shift / kLimbBits;
    const int r = shift % kLimbBits;
    for (int i = 0; i < n; ++i) {
        const uint64_t v = static_cast<uint64_t>(small.limb[i]) << r;
        other[i + q] |= static_cast<uint32_t>(v);
        other[i + q + 1] |= static_cast<uint32_t>(v >> 32);
    }
    if (big.negative == small.negative) {
        uint64_t carry = 0;
        for (int i = 0; i < len; ++i) {
            const uint64_t t = static_cast<uint64_t>(sum[i]) + other[i] + carry;
            sum[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
    } else {
        uint64_t borrow = 0;
        for (int i = 0; i < len; ++i) {
            const uint64_t t = static_cast<uint64_t>(sum[i]) - other[i] - borrow;
            sum[i] = static_cast<uint32_t>(t);
            borrow = (t >> 32) & 1;
        }
    }
    return fromBuffer(sum, len, big.exp - room, big.negative, n);
}

Wide mul(const Wide& a, const Wide& b)
{
    const int n = a.n;
    if (a.zero || b.zero) {
        return zeroWide(n);
    }
    uint32_t product[2 * kMaxLimbs];
    for (int i = 0; i < n; ++i) {
        product[i] = 0;
    }
    for (int i = 0; i < n; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < n; ++j) {
            const uint64_t t = static_cast<uint64_t>(a.limb[i]) * b.limb[j] + product[i + j] + carry;
            product[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        product[i + n] = static_cast<uint32_t>(carry);
    }
    return fromBuffer(product, 2 * n, a.exp + b.exp, a.negative != b.negative, n);
}

// a / d for 0 < d < 2^32, by long division of the magnitude extended by two
// zero limbs, so that the quotient keeps at least 32n bits.
Wide divSmall(const Wide& a, uint32_t d)
{
    const int n = a.n;
    if (a.zero) {
        return a;
    }
    uint32_t quotient[kMaxLimbs + 2];
    uint64_t rem = 0;
    for (int i = n + 1; i >= 0; --i) {
        const uint64_t cur = (rem << 32) | (i >= 2 ? a.limb[i - 2] : 0u);
        quotient[i] = static_cast<uint32_t>(cur / d);
        rem = cur % d;
    }
    return fromBuffer(quotient, n + 2, a.exp - 64, a.negative, n);
}

// The magnitude's top 53 bits as a double, for a value of moderate size.
double approxDouble(const Wide& a)  // n >= 2
{
    const uint64_t top = (static_cast<uint64_t>(a.limb[a.n - 1]) << 32) | a.limb[a.n - 2];
    return static_cast<double>(top >> 11) * powerOfTwo(a.exp + kLimbBits * a.n - 53);
}

bool bitOf(const Wide& a, int i)
{
    if (i < 0 || i >= kLimbBits * a.n) {
        return false;
    }
    return ((a.limb[i / kLimbBits] >> (i % kLimbBits)) & 1u) != 0;
}

// v rounded to the nearest double (subnormal or infinite as it falls).
// `certain` is cleared when the exact value, within 2^slack units of the last
// limb bit of v, could lie on the other side of a midpoint between doubles.
double roundWide(const Wide& v, int slack, bool& certain)
{
    certain = true;
    if (v.zero) {
        return 0.0;
    }
    const int bits = kLimbBits * v.n;
    const int top = v.exp + bits - 1;  // v in [2^top, 2^(top+1))
    if (top > 1023) {
        return v.negative ? -kInfinity : kInfinity;
    }
    const int lsb = top - 52 > -1074 ? top - 52 : -1074;
    const int cut = lsb - v.exp;  // magnitude bits below the last bit kept
    // The remainder below the cut lies within 2^(slack+1) of the midpoint
    // exactly when its bits slack+1 .. cut-1 read 1000...0 or 0111...1.
    if (cut < slack + 2) {
        certain = false;
    } else {
        const bool halfBit = bitOf(v, cut - 1);
        bool straddles = true;
        for (int i = cut - 2; i > slack && straddles; --i) {
            straddles = bitOf(v, i) != halfBit;
        }
        certain = !straddles;
    }
    uint64_t kept = 0;
    for (int i = bits - 1; i >= cut; --i) {
        kept = (kept << 1) | (bitOf(v, i) ? 1u : 0u);
    }
    if (bitOf(v, cut - 1)) {
        ++kept;
    }
    double r = static_cast<double>(kept);  // at most 2^53, exact
    // kept * 2^lsb is a double, so each product is exact; 2^lsb itself may
    // be below the normal range.
    if (lsb >= -1022) {
        r = r * powerOfTwo(lsb);
    } else {
        r = (r * powerOfTwo(-1022)) * powerOfTwo(lsb + 1022);
    }
    return v.negative ? -r : r;
}

// 1 / g for g in [1.7, 2.5] by Newton's iteration y += y (1 - g y) from the
// double reciprocal; each step squares the relative error.
Wide reciprocal(const Wide& g)
{
    const int n = g.n;
    const Wide one = fromInt(1, n);
    Wide y = fromDouble(1.0 / approxDouble(g), n);
    for (int good = 50; good < kLimbBits * n + 4; good = 2 * good - 2) {
        const Wide e = add(one, negated(mul(g, y)));
        y = add(y, mul(y, e));
    }
    return y;
}

// log x for finite x > 0: x = 2^k f with f in [0.707, 1.415), and
// log f = 2 atanh(s) = 2 s (1 + z/3 + z^2/5 + ...) with s = (f - 1)/(f + 1),
// z = s^2 < 2^-5.08. For k != 0, |k ln 2| is at least twice |log f|, so the
// sum loses at most a factor 3 in relative accuracy.
Wide logAt(double x, int n)
{
    Wide f = fromDouble(x, n);
    int k = f.exp + kLimbBits * n - 1;
    f.exp -= k;
    if (approxDouble(f) > 1.4142135623730951) {
        f.exp -= 1;
        ++k;
    }
    const Wide one = fromInt(1, n);
    const Wide s = mul(add(f, negated(one)), reciprocal(add(f, one)));
    const Wide z = mul(s, s);
    // Terms up to z^K / (2K+1): the tail is below z^(K+1) < 2^(-5 (K+1)).
    const int terms = (kLimbBits * n + 8) / 5 + 1;
    Wide acc = divSmall(one, static_cast<uint32_t>(2 * terms + 1));
    for (int i = terms - 1; i >= 0; --i) {
        acc = add(divSmall(one, static_cast<uint32_t>(2 * i + 1)), mul(z, acc));
    }
    const Wide logf = scaled(mul(s, acc), 1);
    if (k == 0) {
        return logf;
    }
    return add(mul(fromInt(k, n), ln2Wide(n)), logf);
}

template <class Eval>
double roundWidening(Eval eval, int bits, int slack)
{
    for (int n = bits < 2 * kLimbBits ? 2 : bits / kLimbBits;; n *= 2) {
        bool certain = false;
        const double r = roundWide(eval(n), slack, certain);
        if (certain || 2 * n > kMaxLimbs) {
            return r;
        }
    }
}

}  // namespace

double log(double x)
{
    if (x != x) {
        return x + x;
    }
    if (x == 0.0) {
        return -kInfinity;
    }
    if (x < 0.0) {
        return fromBits(0x7FF8000000000000u);
    }
    if (x == 1.0) {
        return 0.0;
    }
    if (x == kInfinity) {
        return kInfinity;
    }
    return detail::logWide(x, kWideBits);
}

namespace detail {

double logWide(double x, int bits)
{
    return roundWidening([x](int n) { return logAt(x, n); }, bits, kLogSlack);
}

}  // namespace detail

}  // namespace edgesmooth

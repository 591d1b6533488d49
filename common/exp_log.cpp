#include "common/exp_log.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>

// Everything below is exact or correctly rounded IEEE double arithmetic and
// integer arithmetic; the error bounds assume each operation is rounded on its
// own, to double.
#if defined(__FAST_MATH__)
#error "exp_log.cpp needs IEEE semantics: do not build it with -ffast-math"
#endif
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error "exp_log.cpp needs double operations rounded to double, not to extended precision"
#endif
// The error-free transformations break silently under contraction, so it is
// switched off here as well as in the build: a build for a target with FMA
// that forgets the flag would otherwise lose the correct rounding.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif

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

// Adding 1.5 * 2^52 rounds a double below 2^51 in magnitude to an integer and
// leaves that integer, offset by 2^51, in the low mantissa bits.
constexpr double kShifter = 0x1.8p52;

// ---------------------------------------------------------------------------
// Error-free transformations (Knuth, Dekker). They need round-to-nearest and
// no contraction, and are exact barring overflow; underflow in a product of
// tiny operands costs at most a few 2^-1074, far below every bound used here.

// s + e = a + b exactly, for |a| >= |b| (or a = 0).
inline void fastTwoSum(double a, double b, double& s, double& e)
{
    s = a + b;
    e = b - (s - a);
}

// s + e = a + b exactly, for any a and b.
inline void twoSum(double a, double b, double& s, double& e)
{
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// hi + lo = a with hi and lo of at most 26 significant bits each (Veltkamp).
inline void split(double a, double& hi, double& lo)
{
    const double t = a * 134217729.0;  // 2^27 + 1
    hi = t - (t - a);
    lo = a - hi;
}

// p + e = a * a exactly: twoProduct(a, a) with the two cross terms merged.
inline void twoSquare(double a, double& p, double& e)
{
    p = a * a;
    double ah;
    double al;
    split(a, ah, al);
    e = ((ah * ah - p) + (ah + ah) * al) + al * al;
}

// p + e = a * b exactly: the half-width partial products are exact.
inline void twoProduct(double a, double b, double& p, double& e)
{
    p = a * b;
    double ah;
    double al;
    double bh;
    double bl;
    split(a, ah, al);
    split(b, bh, bl);
    e = (((ah * bh - p) + ah * bl) + al * bh) + al * bl;
}

// ---------------------------------------------------------------------------
// Fast exp: x = (k / 128) ln 2 + r with k = 128 m + j, |r| <= ln 2 / 256, and
// exp(x) = 2^m * 2^(j/128) * exp(r).

constexpr double kInvC = 0x1.71547652b82fep+7;  // 128 / ln 2
// ln 2 / 128 = kC1 + kC2 + kC3 to about 2^-135. kC1 and kC2 carry 35 bits,
// so their products with |k| < 2^18 are exact.
constexpr double kC1 = 0x1.62e42fefcp-8;
constexpr double kC2 = -0x1.c610ca86cp-44;
constexpr double kC3 = -0x1.c4c67fc0d0951p-83;

// Taylor coefficients 1/3! .. 1/7! of exp(r) - 1 - r - r^2/2. With
// |r| < 2^-8.52 the omitted terms stay below 2^-83.
constexpr double kP3 = 1.0 / 6.0;
constexpr double kP4 = 1.0 / 24.0;
constexpr double kP5 = 1.0 / 120.0;
constexpr double kP6 = 1.0 / 720.0;
constexpr double kP7 = 1.0 / 5040.0;

// On [kFastMin, kFastMax] the scaling by 2^m below is exact or overflows as
// the rounded result does: 2^(m-1) is a normal double and the result is
// normal (m >= -1020) or at least 2^1023.
constexpr double kFastMin = -707.0;
constexpr double kFastMax = 709.79;
// exp(x) < 2^-1076 below this, which rounds to +0.
constexpr double kUnderflow = -746.0;

// The double-double exp(x) / 2^m below is within 2^-75.9 of the exact value
// (which lies in [0.997, 2.006]); the rounding test widens that to 2^-72,
// which also covers the rounding of the two test bounds themselves. About
// one argument in 2^18 fails the test and takes the exact path.
constexpr double kRoundingMargin = 0x1p-72;

// 2^(j/128) = hi + lo: hi rounded to nearest, lo the rounded remainder.
alignas(64) constexpr double kExp2Table[128][2] = {
    {0x1p+0, 0x0p+0},
    {0x1.0163da9fb3335p+0, 0x1.b61299ab8cdb7p-54},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
    {0x1.04315e86e7f85p+0, -0x1.0a31c1977c96ep-54},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0706b29ddf6dep+0, -0x1.c91dfe2b13c27p-55},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
    {0x1.09e3ecac6f383p+0, 0x1.1487818316136p-54},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.0cc922b7247f7p+0, 0x1.01edc16e24f71p-54},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
    {0x1.0fb66affed31bp+0, -0x1.b9bedc44ebd7bp-57},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.12abdc06c31ccp+0, -0x1.1b514b36ca5c7p-58},
    {0x1.1429aaea92dep+0, -0x1.32fbf9af1369ep-54},
    {0x1.15a98c8a58e51p+0, 0x1.2406ab9eeab0ap-55},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.18af9388c8deap+0, -0x1.11023d1970f6cp-54},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
    {0x1.1bbe084045cd4p+0, -0x1.95386352ef607p-54},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.1ed5022fcd91dp+0, -0x1.1df98027bb78cp-54},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
    {0x1.21f49917ddc96p+0, 0x1.2a97e9494a5eep-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.251ce4fb2a63fp+0, 0x1.ac155bef4f4a4p-55},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
    {0x1.284dfe1f56381p+0, -0x1.a4c3a8c3f0d7ep-54},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.2b87fd0dad99p+0, -0x1.10adcd6381aa4p-59},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
    {0x1.2ecafa93e2f56p+0, 0x1.1ca0f45d52383p-56},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.32170fc4cd831p+0, 0x1.a9ce78e18047cp-55},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
    {0x1.356c55f929ff1p+0, -0x1.b5cee5c4e4628p-55},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.38cae6d05d866p+0, -0x1.e958d3c9904bdp-54},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
    {0x1.3c32dc313a8e5p+0, -0x1.efff8375d29c3p-54},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.3fa4504ac801cp+0, -0x1.7d023f956f9f3p-54},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
    {0x1.431f5d950a897p+0, -0x1.1c7dde35f7999p-55},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80dp-59},
    {0x1.46a41ed1d0057p+0, 0x1.c944bd1648a76p-54},
    {0x1.486a2b5c13cdp+0, 0x1.3c1a3b69062fp-56},
    {0x1.4a32af0d7d3dep+0, 0x1.9cb62f3d1be56p-54},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.4dcb299fddd0dp+0, 0x1.8ecdbbc6a7833p-54},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
    {0x1.516daa2cf6642p+0, -0x1.f768569bd93efp-55},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.551a4ca5d920fp+0, -0x1.d689cefede59bp-55},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
    {0x1.58d12d497c7fdp+0, 0x1.295e15b9a1de8p-55},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.5c9268a5946b7p+0, 0x1.c4b1b816986a2p-60},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
    {0x1.605e1b976dc09p+0, -0x1.3e2429b56de47p-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6434634ccc32p+0, -0x1.c483c759d8933p-55},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
    {0x1.68155d44ca973p+0, 0x1.038ae44f73e65p-57},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.6c012750bdabfp+0, -0x1.2895667ff0b0dp-56},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
    {0x1.6ff7df9519484p+0, -0x1.83c0f25860ef6p-55},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.73f9a48a58174p+0, -0x1.0a8d96c65d53cp-54},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
    {0x1.780694fde5d3fp+0, 0x1.866b80a02162dp-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.7c1ed0130c132p+0, 0x1.f124cd1164dd6p-54},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
    {0x1.80427543e1a12p+0, -0x1.27c86626d972bp-54},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.8471a4623c7adp+0, -0x1.8d684a341cdfbp-55},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
    {0x1.88ac7d98a6699p+0, 0x1.994c2f37cb53ap-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.8cf3216b5448cp+0, -0x1.0d55e32e9e3aap-56},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
    {0x1.9145b0b91ffc6p+0, -0x1.dd6792e582524p-54},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.95a44cbc8520fp+0, -0x1.64b7c96a5f039p-56},
    {0x1.97d829fde4e5p+0, -0x1.d185b7c1b85d1p-54},
    {0x1.9a0f170ca07bap+0, -0x1.173bd91cee632p-54},
    {0x1.9c49182a3f09p+0, 0x1.c7c46b071f2bep-56},
    {0x1.9e86319e32323p+0, 0x1.824ca78e64c6ep-56},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
    {0x1.a309bec4a2d33p+0, 0x1.6305c7ddc36abp-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.a799e1330b358p+0, 0x1.bcb7ecac563c7p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
    {0x1.ac36bbfd3f37ap+0, -0x1.f9234cae76cdp-55},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b0e07298db666p+0, -0x1.bdef54c80e425p-54},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
    {0x1.b59728de5593ap+0, -0x1.c71dfbbba6de3p-54},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.ba5b030a1064ap+0, -0x1.efcd30e54292ep-54},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
    {0x1.bf2c25bd71e09p+0, -0x1.efdca3f6b9c73p-54},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.c40ab5fffd07ap+0, 0x1.b4537e083c60ap-54},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
    {0x1.c8f6d9406e7b5p+0, 0x1.1acbc48805c44p-56},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.cdf0b555dc3fap+0, -0x1.dd83b53829d72p-55},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
    {0x1.d2f87080d89f2p+0, -0x1.d487b719d8578p-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.d80e316c98398p+0, -0x1.11ec18beddfe8p-54},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
    {0x1.dd321f301b46p+0, 0x1.2da5778f018c3p-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.e264614f5a129p+0, -0x1.7b627817a1496p-54},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
    {0x1.e7a51fbc74c83p+0, 0x1.2d522ca0c8de2p-54},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.ecf482d8e67f1p+0, -0x1.c93f3b411ad8cp-54},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6bp-54},
    {0x1.f252b376bba97p+0, 0x1.3a1a5bf0d8e43p-54},
    {0x1.f50765b6e454p+0, 0x1.9d3e12dd8a18bp-54},
    {0x1.f7bfdad9cbe14p+0, -0x1.dbb12d006350ap-54},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
    {0x1.fd3c22b8f71f1p+0, 0x1.2eb74966579e7p-57},
};

// j, the row of kExp2Table that exp(x) needs.
inline uint64_t expTableRow(double x) { return toBits(x * kInvC + kShifter) & 127u; }

// exp(x) = 2^m (zh + zl) to 2^-75.9 relative, for kUnderflow <= x <= kFastMax,
// given th and tl from row expTableRow(x) of kExp2Table; zh + zl lies in
// [0.997, 2.006]. `field` receives 2^51 + k, with m = (field >> 7) - 2^44.
// Free of branches, comparisons and table look-ups, so that a loop over it can
// run several arguments per vector register.
inline void expCore(double x, double th, double tl, double& zh, double& zl, uint64_t& field)
{
    const double shifted = x * kInvC + kShifter;
    const double kd = shifted - kShifter;
    field = toBits(shifted) & 0x000FFFFFFFFFFFFFu;

    // r = rh + rl to 2^-113. x - kd*kC1 is exact: for k != 0 (|x| > 2^-9)
    // both terms are multiples of g = min(ulp(x), 2^-42), and the
    // difference, below 2^-8.5, is less than 2^53 g.
    const double t1 = x - kd * kC1;
    double rh;
    double al;
    twoSum(t1, -(kd * kC2), rh, al);
    const double rl = al - kd * kC3;

    // exp(r) - 1 = ph + pl: r + r^2/2 exactly in rh, the rest (below 2^-28)
    // in double. rl enters linearly; its products with r^2 and beyond are
    // below 2^-78 and left out.
    double sh;
    double sl;
    twoSquare(rh, sh, sl);
    const double cubic = (sh * rh) * (kP3 + rh * (kP4 + rh * (kP5 + rh * (kP6 + rh * kP7))));
    double ph;
    double pl;
    fastTwoSum(rh, sh * 0.5, ph, pl);
    pl = pl + (rl + (rh * rl + (sl * 0.5 + cubic)));

    // 2^(j/128) * (1 + ph + pl) = zh + zl, with th * ph exact.
    double wh;
    double wl;
    twoProduct(th, ph, wh, wl);
    fastTwoSum(th, wh, zh, zl);
    zl = zl + (th * pl + (tl + (wl + tl * ph)));
}

// exp(x) for kFastMin <= x <= kFastMax, from the table row as in expCore. The
// result is the rounding of the lower end of the error interval around
// 2^m (zh + zl), `check` that of its upper end; where the two agree, the
// result is exp(x) correctly rounded. Rounding is monotonic, so equal
// roundings at both ends are the rounding of every value between them; the
// scaling keeps that, being exact, or overflowing at both ends as the exact
// value then does.
inline double expFast(double x, double th, double tl, double& check)
{
    double zh;
    double zl;
    uint64_t field;
    expCore(x, th, tl, zh, zl, field);
    // field >> 7 = 2^44 + m, and 2^44 << 52 vanishes modulo 2^64, so this is
    // the bit pattern of 2^(m-1).
    const double halfScale = fromBits(((field >> 7) + 1022u) << 52);
    const double below = zh + (zl - kRoundingMargin);
    const double above = zh + (zl + kRoundingMargin);
    check = (above * halfScale) * 2.0;
    return (below * halfScale) * 2.0;
}

// exp(x) for kUnderflow <= x < kFastMin, where the result is subnormal or in
// the lowest normal binades, or false when the rounding cannot be decided.
// Scaled by 2^200, v = exp(x) 2^200 is a normal double-double. The doubles
// below 2^-1021 are the multiples of 2^-1074; scaled, that grid is the ulp of
// [K, 2K) for K = 2^-822 (2^-1022 scaled). So v < K is rounded onto it by
// adding K, and v >= K at its own precision. Where v is within half a grid
// step of K both give K, so an approximate v can choose between them.
inline bool expSmallResult(double x, double& result)
{
    const uint64_t row = expTableRow(x);
    double zh;
    double zl;
    uint64_t field;
    expCore(x, kExp2Table[row][0], kExp2Table[row][1], zh, zl, field);
    const int m = static_cast<int>(static_cast<int64_t>(field >> 7) - (int64_t{1} << 44));
    const double scale = powerOfTwo(m + 200);  // m + 200 in [-877, -820]
    const double vh = zh * scale;
    const double vl = zl * scale;
    // The error bound scaled, plus 2^-926 for the roundings of lo and of
    // lo -+ margin (2^-53 of ulp(K) / 2 + |vl| + margin; the |vl| and margin
    // parts fit in the slack of the first term).
    const double margin = kRoundingMargin * scale + 0x1p-926;
    constexpr double kLowestNormal = 0x1p-822;
    const bool subnormal = vh + vl < kLowestNormal;
    double hi = vh;
    double lo = vl;
    if (subnormal) {
        double e;
        twoSum(kLowestNormal, vh, hi, e);
        lo = e + vl;
    }
    const double below = hi + (lo - margin);
    const double above = hi + (lo + margin);
    if (below != above || (!subnormal && below < kLowestNormal)) {
        return false;
    }
    if (subnormal) {
        // below = K + n 2^-874 with 0 <= n <= 2^52, and the double n 2^-1074
        // has the bit pattern n: formed with integers, the subnormal result
        // costs no slow floating-point assist.
        result = fromBits(toBits(below) - toBits(kLowestNormal));
    } else {
        result = below * 0x1p-200;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Exact evaluation: sign-magnitude binary numbers of n 32-bit limbs, every
// operation truncating its exact result to n limbs (relative error below
// 2^(1-32n)). A result whose error bound still straddles a midpoint between
// doubles is recomputed with twice the limbs, up to kMaxLimbs. exp(x) for a
// double x != 0 and log(x) for x != 1 are transcendental (Lindemann), never
// a midpoint, so widening settles every argument in the end; the first
// precision, 192 bits, already settles the hardest cases known, which need
// about 120.

constexpr int kLimbBits = 32;
constexpr int kMaxLimbs = 24;
constexpr int kWideBits = 192;
// Bounds on the relative error of the exact evaluations at P bits, as
// 2^(slack - P); the analyses give about 2^(16.4 - P) for exp and
// 2^(11.5 - P) for log.
constexpr int kExpSlack = 20;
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

// e^x for finite x with |x| < 750: x = m ln 2 + r with |r| < 0.35, and
// e^r = (e^t)^256 with t = r / 256, |t| < 2^-9.5, from the Taylor series of
// e^t. The 8 squarings multiply the relative error of e^t by 256.
Wide expAt(double x, int n)
{
    const double md = (x * (kInvC / 128.0) + kShifter) - kShifter;
    const Wide r = add(fromDouble(x, n), negated(mul(fromDouble(md, n), ln2Wide(n))));
    const Wide t = scaled(r, -8);
    const Wide one = fromInt(1, n);
    // Terms up to t^K / K!: the tail is below 2^(-9.5 (K+1)) / (K+1)!, and
    // the sum of floor(log2 i) = highestBit(i) bounds log2((K+1)!) from below.
    const int target = kLimbBits * n + 8;
    int terms = 1;
    int logFactorial = 0;
    while (19 * (terms + 1) / 2 + logFactorial + highestBit(static_cast<uint32_t>(terms + 1)) < target) {
        ++terms;
        logFactorial += highestBit(static_cast<uint32_t>(terms));
    }
    Wide acc = one;
    for (int i = terms; i >= 1; --i) {
        acc = add(one, mul(divSmall(t, static_cast<uint32_t>(i)), acc));
    }
    for (int s = 0; s < 8; ++s) {
        acc = mul(acc, acc);
    }
    return scaled(acc, static_cast<int>(md));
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

double expSlow(double x)
{
    if (x != x) {
        return x + x;
    }
    if (x > kFastMax) {
        return kInfinity;
    }
    if (x < kUnderflow) {
        return 0.0;
    }
    double small;
    if (x < kFastMin && expSmallResult(x, small)) {
        return small;
    }
    return repro::detail::expWide(x, kWideBits);
}

// False for NaN. Written with & so that it needs no branch.
inline bool inFastRange(double x) { return (x >= kFastMin) & (x <= kFastMax); }

}  // namespace

namespace repro {

double exp(double x)
{
    if (inFastRange(x)) {
        const uint64_t j = expTableRow(x);
        double check;
        const double r = expFast(x, kExp2Table[j][0], kExp2Table[j][1], check);
        if (r == check) {
            return r;
        }
    }
    return expSlow(x);
}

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

// Blocks of arguments go through the fast path together, with arguments
// outside its range clamped to it; the few that it cannot settle are redone
// one by one. The table rows are gathered in a loop of their own, so that the
// arithmetic around them vectorises even without gather instructions. Each
// element gets exactly the operations of the scalar exp.
void expArray(double* out, const double* in, std::size_t n)
{
    constexpr std::size_t kBlock = 64;
    double xs[kBlock];
    uint64_t row[kBlock];
    double th[kBlock];
    double tl[kBlock];
    double fast[kBlock];
    double check[kBlock];
    for (std::size_t base = 0; base < n; base += kBlock) {
        const std::size_t len = n - base < kBlock ? n - base : kBlock;
        for (std::size_t i = 0; i < len; ++i) {
            const double x = in[base + i];
            // A NaN passes the clamp and lands on some row; the last loop redoes it.
            const double lifted = x < kFastMin ? kFastMin : x;
            xs[i] = lifted > kFastMax ? kFastMax : lifted;
            row[i] = expTableRow(xs[i]);
        }
        for (std::size_t i = 0; i < len; ++i) {
            th[i] = kExp2Table[row[i]][0];
            tl[i] = kExp2Table[row[i]][1];
        }
        for (std::size_t i = 0; i < len; ++i) {
            fast[i] = expFast(xs[i], th[i], tl[i], check[i]);
        }
        for (std::size_t i = 0; i < len; ++i) {
            const double x = in[base + i];
            out[base + i] = (inFastRange(x) && fast[i] == check[i]) ? fast[i] : expSlow(x);
        }
    }
}

namespace detail {

double expWide(double x, int bits)
{
    if (x == 0.0) {
        return 1.0;
    }
    if (x > 710.0) {
        return kInfinity;
    }
    if (x < -750.0) {
        return 0.0;
    }
    return roundWidening([x](int n) { return expAt(x, n); }, bits, kExpSlack);
}

double logWide(double x, int bits)
{
    return roundWidening([x](int n) { return logAt(x, n); }, bits, kLogSlack);
}

}  // namespace detail

}  // namespace repro

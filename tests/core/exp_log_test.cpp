// edgesmooth::exp against MPFR to within 1 ulp, edgesmooth::log against MPFR's
// correctly rounded values bit for bit, worked values that pin the results
// without MPFR, and every compiled form of expArray against the scalar exp.
//
// The sample counts are modest for CI; EDGESMOOTH_ACCURACY_SAMPLES=10000000
// runs that many exp arguments per range (and a tenth of it for log) and
// prints the accuracy table.
#include "core/test_support.h"

#include "common/exp/exp_log.h"
#include "common/kernels/kernels.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace edgesmooth {

namespace {

using MpfrFunction = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

std::string hex(double d)
{
    std::ostringstream s;
    s << std::hexfloat << d;
    return s.str();
}

// f(x) rounded to the nearest double by MPFR. The exponent range is the
// double's, so that a subnormal result is rounded once, at its own precision.
double correctlyRounded(MpfrFunction f, double x)
{
    const mpfr_exp_t emin = mpfr_get_emin();
    const mpfr_exp_t emax = mpfr_get_emax();
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_t in;
    mpfr_t out;
    mpfr_init2(in, 53);
    mpfr_init2(out, 53);
    mpfr_set_d(in, x, MPFR_RNDN);
    const int inexact = f(out, in, MPFR_RNDN);
    mpfr_subnormalize(out, inexact, MPFR_RNDN);
    const double result = mpfr_get_d(out, MPFR_RNDN);
    mpfr_clear(in);
    mpfr_clear(out);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return result;
}

// Same bits, or both NaN (MPFR keeps no NaN payload).
bool sameResult(double got, double want)
{
    return bitsOf(got) == bitsOf(want) || (std::isnan(got) && std::isnan(want));
}

// Checks `ours` against MPFR on every argument and names the first few misses.
testing::AssertionResult agreesWithMpfr(const std::function<double(double)>& ours, MpfrFunction f,
                                        const std::vector<double>& args)
{
    int misses = 0;
    std::ostringstream report;
    for (double x : args) {
        const double got = ours(x);
        const double want = correctlyRounded(f, x);
        if (!sameResult(got, want)) {
            if (misses < 5) {
                report << "\n  at " << hex(x) << ": got " << hex(got) << ", correctly rounded " << hex(want);
            }
            ++misses;
        }
    }
    if (misses == 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << misses << " of " << args.size() << " differ:" << report.str();
}

// Arguments drawn with a fixed seed, so every run checks the same ones.
struct Sampler {
    std::mt19937_64 engine{20240611};

    std::vector<double> uniform(double lo, double hi, int count)
    {
        std::uniform_real_distribution<double> d(lo, hi);
        std::vector<double> v(static_cast<std::size_t>(count));
        for (double& x : v) {
            x = d(engine);
        }
        return v;
    }

    // Magnitudes spread evenly over the binades 2^lo .. 2^hi, either sign
    // when `bothSigns`.
    std::vector<double> binades(int lo, int hi, bool bothSigns, int count)
    {
        std::uniform_int_distribution<int> e(lo, hi);
        std::vector<double> v(static_cast<std::size_t>(count));
        for (double& x : v) {
            const double mantissa = 1.0 + static_cast<double>(engine() >> 12) * 0x1p-52;
            x = std::ldexp(mantissa, e(engine));
            if (bothSigns && (engine() & 1u) != 0) {
                x = -x;
            }
        }
        return v;
    }

    // Arguments whose exp lies within a relative 2^-60 of a midpoint
    // between doubles, where the rounding is hardest to decide: x is log(m)
    // rounded, for midpoints m around 1 (the error of x is at most
    // ulp(x) / 2 <= 2^-60 for |x| < 2^-6), so exp(x) = m (1 + that error).
    std::vector<double> nearMidpoints(int count)
    {
        std::uniform_real_distribution<double> d(-0x1p-6, 0x1p-6);
        std::vector<double> v(static_cast<std::size_t>(count));
        mpfr_t m;
        mpfr_t x;
        mpfr_init2(m, 60);
        mpfr_init2(x, 53);
        for (double& arg : v) {
            const double y = std::exp(d(engine));
            mpfr_set_d(m, y, MPFR_RNDN);
            mpfr_add_d(m, m, (std::nextafter(y, 2.0) - y) / 2, MPFR_RNDN);  // exact at 60 bits
            mpfr_log(x, m, MPFR_RNDN);
            arg = mpfr_get_d(x, MPFR_RNDN);
        }
        mpfr_clear(m);
        mpfr_clear(x);
        return v;
    }

    // Raw 64-bit patterns: every class of double, NaNs and infinities too.
    std::vector<double> patterns(int count)
    {
        std::vector<double> v(static_cast<std::size_t>(count));
        for (double& x : v) {
            x = fromBits(engine());
        }
        return v;
    }
};

double ourExp(double x) { return edgesmooth::exp(x); }
double ourLog(double x) { return edgesmooth::log(x); }

// Arguments per range: `ci` unless EDGESMOOTH_ACCURACY_SAMPLES asks for more.
int samples(int ci, int divisor = 1)
{
    const char* env = std::getenv("EDGESMOOTH_ACCURACY_SAMPLES");
    const long asked = env != nullptr ? std::atol(env) / divisor : 0;
    return asked > ci ? static_cast<int>(asked) : ci;
}

// |got - f(x)| in units in the last place of the double nearest f(x)
// (2^-1074 in the subnormal range, ulp(DBL_MAX) beyond it).
double ulpError(MpfrFunction f, double x, double got, double nearest)
{
    if (sameResult(got, nearest)) {
        return 0.0;
    }
    if (std::isnan(got) || std::isnan(nearest) || std::isinf(got)) {
        return std::numeric_limits<double>::infinity();
    }
    const double magnitude = std::isinf(nearest) ? std::numeric_limits<double>::max() : std::fabs(nearest);
    const int e = magnitude < 0x1p-1022 ? -1074 : std::ilogb(magnitude) - 52;
    mpfr_t in;
    mpfr_t exact;
    mpfr_init2(in, 53);
    mpfr_init2(exact, 256);
    mpfr_set_d(in, x, MPFR_RNDN);
    f(exact, in, MPFR_RNDN);
    mpfr_sub_d(exact, exact, got, MPFR_RNDN);
    mpfr_abs(exact, exact, MPFR_RNDN);
    mpfr_mul_2si(exact, exact, -e, MPFR_RNDN);
    const double err = mpfr_get_d(exact, MPFR_RNDN);
    mpfr_clear(in);
    mpfr_clear(exact);
    return err;
}

struct Accuracy {
    double maxUlp = 0.0;
    double worstAt = 0.0;
    long notNearest = 0;
    long count = 0;
};

Accuracy measure(MpfrFunction f, double (*ours)(double), const std::vector<double>& args)
{
    Accuracy a;
    for (double x : args) {
        const double got = ours(x);
        const double nearest = correctlyRounded(f, x);
        const double err = ulpError(f, x, got, nearest);
        a.notNearest += sameResult(got, nearest) ? 0 : 1;
        if (err > a.maxUlp) {
            a.maxUlp = err;
            a.worstAt = x;
        }
        ++a.count;
    }
    return a;
}

void printRow(const char* function, const char* range, const Accuracy& a)
{
    std::printf("| %-4s | %-22s | %9ld | %8.4f | %9.5f%% |\n", function, range, a.count, a.maxUlp,
                100.0 * static_cast<double>(a.notNearest) / static_cast<double>(a.count));
}

TEST(ExpLog, ExpIsWithinOneUlpAcrossItsDomain)
{
    Sampler s;
    const struct {
        const char* name;
        std::vector<double> args;
    } ranges[] = {
        {"feedback weights", s.uniform(-60.0, 0.0, samples(40000))},
        {"around zero", s.uniform(-1.0, 1.0, samples(20000))},
        {"whole finite range", s.uniform(-746.0, 710.0, samples(40000))},
        {"subnormal results", s.uniform(-746.0, -707.0, samples(10000))},
        {"overflow edge", s.uniform(709.0, 709.8, samples(10000))},
        {"near midpoints", s.nearMidpoints(samples(10000))},
        {"tiny arguments", s.binades(-70, -1, true, samples(20000))},
        {"any bit pattern", s.patterns(samples(20000))},
    };
    std::printf("| fn   | range                  |   samples |  max ulp | not nearest |\n");
    for (const auto& range : ranges) {
        const Accuracy a = measure(mpfr_exp, ourExp, range.args);
        printRow("exp", range.name, a);
        EXPECT_LE(a.maxUlp, 1.0) << range.name << ", worst at " << hex(a.worstAt);
    }
}

TEST(ExpLog, LogIsCorrectlyRoundedAcrossItsDomain)
{
    Sampler s;
    std::vector<double> nearOne = s.binades(-60, -1, true, samples(4000, 10));
    for (double& x : nearOne) {
        x = 1.0 + x;
    }
    const struct {
        const char* name;
        std::vector<double> args;
    } ranges[] = {
        {"feedback bases", s.uniform(0.0, 1.0, samples(4000, 10))},
        {"near one", nearOne},
        {"every binade", s.binades(-1074, 1023, false, samples(4000, 10))},
        {"any bit pattern", s.patterns(samples(4000, 10))},
    };
    for (const auto& range : ranges) {
        SCOPED_TRACE(range.name);
        EXPECT_TRUE(agreesWithMpfr(ourLog, mpfr_log, range.args));
        printRow("log", range.name, measure(mpfr_log, ourLog, range.args));
    }
}

// log's multi-precision path on its own: from 64 bits nothing can be
// decided at first, so every argument goes through the widening; from 192
// bits the first precision decides.
TEST(ExpLog, WideLogSettlesFromAnyStartingPrecision)
{
    Sampler s;
    const std::vector<double> logArgs = s.binades(-1074, 1023, false, 2000);
    for (int bits : {64, 96, 192}) {
        SCOPED_TRACE(bits);
        EXPECT_TRUE(agreesWithMpfr([bits](double x) { return edgesmooth::detail::logWide(x, bits); },
                                   mpfr_log, logArgs));
    }
}

// Worked values, checked here without MPFR: the special values and the
// edges of exp's range, and log's hardest case to round (Lefevre and Muller:
// the exact result has 65 equal bits after the rounding bit).
TEST(ExpLog, WorkedValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double (*f)(double);
        double x;
        double want;
    } cases[] = {
        {"log hard case", ourLog, 0x1.62a88613629b6p+678, 0x1.d6479eba7c971p+8},
        {"exp -2^-53", ourExp, -0x1p-53, 0x1.fffffffffffffp-1},
        {"exp +0", ourExp, 0.0, 1.0},
        {"exp -0", ourExp, -0.0, 1.0},
        {"exp +inf", ourExp, inf, inf},
        {"exp -inf", ourExp, -inf, 0.0},
        {"exp largest finite result", ourExp, 0x1.62e42fefa39efp+9, 0x1.fffffffffff2ap+1023},
        {"exp first overflow", ourExp, 0x1.62e42fefa39fp+9, inf},
        {"exp just above the subnormals", ourExp, -0x1.6232bdd7abcd2p+9, 0x1.000000000007cp-1022},
        {"exp just below the normals", ourExp, -0x1.6232bdd7abcd3p+9, 0x0.ffffffffffe7cp-1022},
        {"exp smallest subnormal result", ourExp, -0x1.74910d52d3051p+9, 0x0.0000000000001p-1022},
        {"exp first underflow to zero", ourExp, -0x1.74910d52d3052p+9, 0.0},
        {"log 1", ourLog, 1.0, 0.0},
        {"log 2", ourLog, 2.0, 0x1.62e42fefa39efp-1},
        {"log just above 1", ourLog, 0x1.0000000000001p+0, 0x1.fffffffffffffp-53},
        {"log just below 1", ourLog, 0x1.fffffffffffffp-1, -0x1p-53},
        {"log smallest subnormal", ourLog, 0x0.0000000000001p-1022, -0x1.74385446d71c3p+9},
        {"log largest double", ourLog, 0x1.fffffffffffffp+1023, 0x1.62e42fefa39efp+9},
        {"log +0", ourLog, 0.0, -inf},
        {"log -0", ourLog, -0.0, -inf},
        {"log +inf", ourLog, inf, inf},
        {"log -1", ourLog, -1.0, fromBits(0x7FF8000000000000u)},
        {"log -inf", ourLog, -inf, fromBits(0x7FF8000000000000u)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bitsOf(c.f(c.x)), bitsOf(c.want)) << c.name << ": " << hex(c.f(c.x));
    }
    // A quiet NaN comes back as itself, payload and sign included.
    const double nan = fromBits(0xFFF8000000000123u);
    EXPECT_EQ(bitsOf(edgesmooth::exp(nan)), bitsOf(nan));
    EXPECT_EQ(bitsOf(edgesmooth::log(nan)), bitsOf(nan));
}

// The scalar form runs on every CPU: the tests of expArray below run for it
// at least.
TEST(ExpLog, TheScalarExpArrayAlwaysRuns)
{
    const std::vector<Isa> sets = runnableIsas();
    ASSERT_GE(sets.size(), 1u);
    EXPECT_EQ(sets.back(), Isa::scalar);
}

class ExpArray : public EveryIsa {};
EDGESMOOTH_EVERY_ISA(ExpArray);

// Every compiled form of expArray that this CPU runs must return the scalar
// exp's bits for every element: over a million arguments of every kind, at
// lengths around the vector widths, and in place.
TEST_P(ExpArray, IsTheScalarExp)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> awkward = {
        std::numeric_limits<double>::quiet_NaN(), fromBits(0xFFF8000000000123u), inf, -inf, 0.0, -0.0,
        1e300, -1e300, -708.0, std::nextafter(-708.0, -inf), 709.0, std::nextafter(709.0, inf),
        -720.0, -745.5, -746.5, 709.785, 0x1.9e9cbbfd6080bp-31, 0x1p-53, 0x1p-1074};
    Sampler s;
    std::vector<double> in = s.uniform(-60.0, 0.0, 400000);
    for (const auto& more : {s.uniform(-746.0, 710.0, 300000), s.patterns(300000)}) {
        in.insert(in.end(), more.begin(), more.end());
    }
    for (std::size_t i = 0; i < awkward.size(); ++i) {
        in[(i * 37) % 200] = awkward[i];
        in[in.size() - 1 - i] = awkward[i];
    }
    std::vector<std::uint64_t> want(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        want[i] = bitsOf(edgesmooth::exp(in[i]));
    }
    SCOPED_TRACE(isaName(isa()));
    std::vector<double> out(in.size());
    edgesmooth::expArray(isa(), out.data(), in.data(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(bitsOf(out[i]), want[i]) << "at " << i << ", x = " << hex(in[i]);
    }
    for (std::size_t n : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 17u, 200u}) {
        std::vector<double> inPlace(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
        inPlace.push_back(42.0);
        edgesmooth::expArray(isa(), inPlace.data(), inPlace.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(bitsOf(inPlace[i]), want[i]) << "in place, n = " << n << " at " << i;
        }
        EXPECT_EQ(inPlace[n], 42.0);  // nothing past the end
    }
}

// Whole vectors of arguments outside the normal range: every lane takes the
// scalar path, so a wrong bound of the range check shows in the bits.
TEST_P(ExpArray, OfOutOfRangeBlocksMatchesExp)
{
    const double values[] = {709.5,  709.78, 710.0,  -708.5, -720.0,
                             -745.0, -746.0, 1e308,  -1e308, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double x : values) {
        std::vector<double> in(67, x);
        in[66] = -1.0;  // one in-range argument after the block
        std::vector<double> out(in.size());
        edgesmooth::expArray(isa(), out.data(), in.data(), in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(bitsOf(out[i]), bitsOf(edgesmooth::exp(in[i])))
                << isaName(isa()) << ", x = " << in[i] << " at " << i;
        }
    }
}

}  // namespace

}  // namespace edgesmooth

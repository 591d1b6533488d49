// Small helpers shared by the core tests.
#pragma once

#include "common/isa.h"
#include "common/pixel_class.h"
#include "common/recursive_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace edgesmooth {

// The sets this build compiled and this CPU runs, widest first: at least the
// scalar form.
inline std::vector<Isa> runnableIsas()
{
    std::vector<Isa> sets;
    for (const Isa isa : compiledIsas()) {
        if (isaSupported(isa)) {
            sets.push_back(isa);
        }
    }
    return sets;
}

// A test of the optimised code, run once for every runnable set and named
// after it (Sets/Suite.Test/avx2): a suite derives from EveryIsa, its tests
// are TEST_P and read the set from isa(), and EDGESMOOTH_EVERY_ISA(Suite)
// instantiates them once per suite. A set the CPU cannot run has no test.
class EveryIsa : public ::testing::TestWithParam<Isa> {
protected:
    Isa isa() const { return GetParam(); }
};

// How GoogleTest prints a set: by its name.
inline void PrintTo(Isa isa, std::ostream* os)
{
    *os << isaName(isa);
}

inline std::string isaTestName(const ::testing::TestParamInfo<Isa>& info)
{
    return isaName(info.param);
}

#define EDGESMOOTH_EVERY_ISA(Suite)                                                          \
    INSTANTIATE_TEST_SUITE_P(Sets, Suite, ::testing::ValuesIn(::edgesmooth::runnableIsas()), \
                             ::edgesmooth::isaTestName)

// The results of a slow reference, formed by the first set that asks for
// them and kept for the others: a static of the test's body, each result
// named by the inputs it was formed from, which the test forms alike in
// every set.
class ReferenceResults {
public:
    template <class Form>
    const std::vector<double>& operator()(const std::string& inputs, Form&& form)
    {
        auto it = results_.find(inputs);
        if (it == results_.end()) {
            it = results_.emplace(inputs, form()).first;
        }
        return it->second;
    }

private:
    std::map<std::string, std::vector<double>> results_;
};

inline std::uint64_t bitsOf(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline double fromBits(std::uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Identical bit patterns, or NaN on both sides (which NaN survives an
// operation on two NaNs is the processor's choice, not the formula's).
inline bool sameValue(double a, double b)
{
    return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

// Identical 64-bit patterns everywhere, NaN payloads and zero signs included.
inline ::testing::AssertionResult sameBits(const std::vector<double>& got, const std::vector<double>& want)
{
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size();
    }
    for (std::size_t p = 0; p < got.size(); ++p) {
        if (bitsOf(got[p]) != bitsOf(want[p])) {
            return ::testing::AssertionFailure()
                   << "element " << p << ": " << got[p] << " (0x" << std::hex << bitsOf(got[p])
                   << ") instead of " << want[p] << " (0x" << bitsOf(want[p]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Index of the first element that is not sameValue, or -1.
inline long firstDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) {
        return 0;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameValue(a[i], b[i])) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// The guide maps of lags 1, 2, 3: rows[k] is H(k+1) (the row pass's),
// columns[k] is V(k+1).
struct Guides {
    std::vector<double> rows[3];
    std::vector<double> columns[3];
};

// Points the problem's maps at `spent`, made a copy of `maps`: the filter
// overwrites the maps it is given, and the caller's serve the next call.
inline void useCopiesOf(const Guides& maps, Guides& spent, SmoothingProblem& problem)
{
    spent = maps;
    for (int k = 0; k < 3; ++k) {
        problem.maps.rows[k] = spent.rows[k].data();
        problem.maps.columns[k] = spent.columns[k].data();
    }
}

// The filter of `settings` (everything but the output, the image and the
// maps) on `noisy` with copies of `maps`, its lines chunked at
// `longestChunk` positions (0: the driver's own); the output starts as -1
// everywhere.
inline std::vector<double> filtered(SmoothingProblem settings, const std::vector<double>& noisy,
                                    const Guides& maps, Isa isa, Index longestChunk = 0)
{
    std::vector<double> out(noisy.size(), -1.0);
    settings.output = out.data();
    settings.noisy = noisy.data();
    Guides spent;
    useCopiesOf(maps, spent, settings);
    smoothRecursive(settings, isa, longestChunk);
    return out;
}

inline std::vector<double> randomPlane(std::size_t count, double lo, double hi, std::uint64_t seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    std::vector<double> v(count);
    for (double& x : v) {
        x = dist(gen);
    }
    return v;
}

// Transpose of a column-major rows x cols plane.
inline std::vector<double> transposed(const std::vector<double>& p, int rows, int cols)
{
    std::vector<double> t(p.size());
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            t[static_cast<std::size_t>(j) + static_cast<std::size_t>(i) * cols] =
                p[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * rows];
        }
    }
    return t;
}

// A value of a class as a unit double, from the formulas: integers mapped
// from their range onto [0, 1] (int64 centred on 0).
template <class T>
double plainUnit(T v)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(v);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return static_cast<double>(v) / 18446744073709551616.0;
    } else {
        const double lo = static_cast<double>(std::numeric_limits<T>::min());
        const double hi = static_cast<double>(std::numeric_limits<T>::max());
        return (static_cast<double>(v) - lo) / (hi - lo);
    }
}

// Octave's conversion of a double to an integer class: NaN is 0, beyond
// either end the end, else the nearest integer, halves away from zero; the
// top of a 64-bit class rounds up to a power of two, so the last double
// below it is the last that rounds.
template <class T>
T plainBack(double x)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(x);
    } else {
        const bool centred = std::is_same_v<T, std::int64_t>;
        const double lo = static_cast<double>(std::numeric_limits<T>::min());
        const double hi = static_cast<double>(std::numeric_limits<T>::max());
        const double top = sizeof(T) == 8 ? std::nextafter(hi, 0.0) : hi;
        const double y = x * (hi - lo) + (centred ? 0.0 : lo);
        if (std::isnan(y)) {
            return 0;
        }
        if (y < lo) {
            return std::numeric_limits<T>::min();
        }
        if (y > top) {
            return std::numeric_limits<T>::max();
        }
        return static_cast<T>(std::round(y));
    }
}

// f called with a value of the element type of the class (double for
// double and logical).
template <class F>
auto withClass(PixelClass cls, F&& f)
{
    switch (cls) {
    case PixelClass::single: return f(float{});
    case PixelClass::uint8: return f(std::uint8_t{});
    case PixelClass::int8: return f(std::int8_t{});
    case PixelClass::int16: return f(std::int16_t{});
    case PixelClass::uint16: return f(std::uint16_t{});
    case PixelClass::int32: return f(std::int32_t{});
    case PixelClass::uint32: return f(std::uint32_t{});
    case PixelClass::int64: return f(std::int64_t{});
    case PixelClass::uint64: return f(std::uint64_t{});
    default: return f(double{});
    }
}

}  // namespace edgesmooth

#include "common/fp_strict.h"

#include "common/pixel_class.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace edgesmooth {
namespace {

struct Logical {
    unsigned char v;  // 0 or 1, as the hosts store logical arrays
};

// An integer class's limits as doubles (a 64-bit class's highest value
// rounds up to a power of two), the value that maps to 0 (its lowest, or 0
// for int64, read centred), and the range that maps to 1.
template <class T>
struct IntegerClass {
    static constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    static constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    static constexpr double range = hi - lo;
    static constexpr bool centred = std::is_same_v<T, std::int64_t>;
    static constexpr double origin = centred ? 0.0 : lo;
    static constexpr bool exactTop =
        static_cast<std::uint64_t>(std::numeric_limits<T>::max()) < (std::uint64_t{1} << 53);
};

// Every double above this converts to the class's highest value: its top,
// or for a 64-bit class, whose top 2^b - 1 rounds to 2^b, the largest
// double below that.
template <class T>
double highestBeforeSaturation()
{
    return IntegerClass<T>::exactTop ? IntegerClass<T>::hi : std::nextafter(IntegerClass<T>::hi, 0.0);
}

// The unit values of an 8-bit class, one per bit pattern, formed once by
// the compiler with the same division the other classes make at run time
// (IEEE division is correctly rounded, so both give the same bits).
template <class T>
struct ByteTable {
    double values[256];
    constexpr ByteTable() : values()
    {
        for (int b = 0; b < 256; ++b) {
            const T v = static_cast<T>(static_cast<unsigned char>(b));
            values[b] = static_cast<double>(static_cast<unsigned char>(static_cast<unsigned char>(v) -
                                                                       static_cast<unsigned char>(std::numeric_limits<T>::min()))) /
                        IntegerClass<T>::range;
        }
    }
};
constexpr ByteTable<std::uint8_t> kUint8Units;
constexpr ByteTable<std::int8_t> kInt8Units;

template <class T>
inline double toUnit(T v)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(v);
    } else if constexpr (std::is_same_v<T, Logical>) {
        return static_cast<double>(v.v);
    } else if constexpr (IntegerClass<T>::centred) {
        return static_cast<double>(v) / IntegerClass<T>::range;
    } else {
        using U = std::make_unsigned_t<T>;
        // v - lo in the class's width, exact; then one rounding.
        const U offset = static_cast<U>(static_cast<U>(v) - static_cast<U>(std::numeric_limits<T>::min()));
        return static_cast<double>(offset) / IntegerClass<T>::range;
    }
}

template <class T>
inline T fromUnit(double x, double highest)
{
    if constexpr (std::is_same_v<T, double>) {
        return x;
    } else if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(x);
    } else if constexpr (std::is_same_v<T, Logical>) {
        return Logical{static_cast<unsigned char>(x > 0.5 ? 1 : 0)};
    } else {
        const double y = (x * IntegerClass<T>::range) + IntegerClass<T>::origin;
        if constexpr (sizeof(T) < 8) {
            // The classes below 64 bits hold their limits exactly, so a
            // value clamped to them rounds to what saturation gives; NaN
            // goes to 0. Below 2^52, |v| + 0.5 is exact, and its truncation
            // is |v| rounded to the nearest integer, halves up: with the
            // sign put back, halves away from zero. No branch to
            // mispredict, no library call.
            double v = y == y ? y : 0.0;
            v = v > IntegerClass<T>::lo ? v : IntegerClass<T>::lo;
            v = v < IntegerClass<T>::hi ? v : IntegerClass<T>::hi;
            const std::int64_t magnitude = static_cast<std::int64_t>(std::fabs(v) + 0.5);
            const std::int64_t negative = -static_cast<std::int64_t>(v < 0.0);
            return static_cast<T>((magnitude ^ negative) - negative);
        } else {
            if (std::isnan(y)) {
                return T{0};
            }
            if (y < IntegerClass<T>::lo) {
                return std::numeric_limits<T>::min();
            }
            if (y > highest) {
                return std::numeric_limits<T>::max();
            }
            return static_cast<T>(std::round(y));
        }
    }
}

template <class T>
void readRun(const void* data, std::ptrdiff_t at, std::ptrdiff_t n, double* to)
{
    const T* from = static_cast<const T*>(data) + at;
    if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t>) {
        const double* table = std::is_same_v<T, std::uint8_t> ? kUint8Units.values : kInt8Units.values;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(from);
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            to[i] = table[bytes[i]];
        }
    } else {
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            to[i] = toUnit(from[i]);
        }
    }
}

// Finite values only; a NaN fails every comparison, and x - x is 0 for the
// finite x alone.
inline void takeFinite(double x, double& low, double& high)
{
    const bool finite = (x - x) == 0.0;
    low = finite && x < low ? x : low;
    high = finite && x > high ? x : high;
}

template <class T>
void extentRun(const void* data, std::ptrdiff_t at, std::ptrdiff_t n, double& low, double& high)
{
    const T* from = static_cast<const T*>(data) + at;
    if constexpr (std::is_floating_point_v<T>) {
        double l = low;
        double h = high;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            takeFinite(static_cast<double>(from[i]), l, h);
        }
        low = l;
        high = h;
    } else {
        // Every value of the other classes is finite, and the unit values
        // grow with the stored ones: the extremes of the stored values are
        // those of the unit values.
        if (n == 0) {
            return;
        }
        using S = std::conditional_t<std::is_same_v<T, Logical>, unsigned char, T>;
        const S* v = reinterpret_cast<const S*>(from);
        S l = v[0];
        S h = v[0];
        for (std::ptrdiff_t i = 1; i < n; ++i) {
            l = v[i] < l ? v[i] : l;
            h = v[i] > h ? v[i] : h;
        }
        takeFinite(toUnit(*reinterpret_cast<const T*>(&l)), low, high);
        takeFinite(toUnit(*reinterpret_cast<const T*>(&h)), low, high);
    }
}

template <class T>
void writeRun(const double* from, std::ptrdiff_t n, void* data, std::ptrdiff_t at)
{
    T* to = static_cast<T*>(data) + at;
    double highest = 0.0;
    if constexpr (std::is_integral_v<T>) {
        highest = highestBeforeSaturation<T>();
    }
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        to[i] = fromUnit<T>(from[i], highest);
    }
}

// f(T{}) for the element type of the class.
template <class F>
auto withType(PixelClass cls, F&& f)
{
    switch (cls) {
    case PixelClass::single: return f(float{});
    case PixelClass::logical: return f(Logical{});
    case PixelClass::int8: return f(std::int8_t{});
    case PixelClass::uint8: return f(std::uint8_t{});
    case PixelClass::int16: return f(std::int16_t{});
    case PixelClass::uint16: return f(std::uint16_t{});
    case PixelClass::int32: return f(std::int32_t{});
    case PixelClass::uint32: return f(std::uint32_t{});
    case PixelClass::int64: return f(std::int64_t{});
    case PixelClass::uint64: return f(std::uint64_t{});
    case PixelClass::double_: break;
    }
    return f(double{});
}

}  // namespace

std::size_t elementBytes(PixelClass cls)
{
    return withType(cls, [](auto t) { return sizeof t; });
}

bool isFloating(PixelClass cls)
{
    return cls == PixelClass::double_ || cls == PixelClass::single;
}

void readUnit(const void* data, PixelClass cls, std::ptrdiff_t at, std::ptrdiff_t n, double* to)
{
    if (cls == PixelClass::double_) {
        std::memcpy(to, static_cast<const double*>(data) + at, static_cast<std::size_t>(n) * sizeof(double));
        return;
    }
    withType(cls, [&](auto t) { readRun<decltype(t)>(data, at, n, to); });
}

void writeUnit(const double* from, std::ptrdiff_t n, void* data, PixelClass cls, std::ptrdiff_t at)
{
    if (cls == PixelClass::double_) {
        std::memcpy(static_cast<double*>(data) + at, from, static_cast<std::size_t>(n) * sizeof(double));
        return;
    }
    withType(cls, [&](auto t) { writeRun<decltype(t)>(from, n, data, at); });
}

void finiteExtent(const void* data, PixelClass cls, std::ptrdiff_t at, std::ptrdiff_t n, double& low, double& high)
{
    withType(cls, [&](auto t) { extentRun<decltype(t)>(data, at, n, low, high); });
}

void finiteExtentOfUnits(const double* values, std::ptrdiff_t n, double& low, double& high)
{
    extentRun<double>(values, 0, n, low, high);
}

void copyElements(const void* from, void* to, PixelClass cls, std::ptrdiff_t at, std::ptrdiff_t n)
{
    const std::size_t bytes = elementBytes(cls);
    std::memcpy(static_cast<char*>(to) + static_cast<std::size_t>(at) * bytes,
                static_cast<const char*>(from) + static_cast<std::size_t>(at) * bytes, static_cast<std::size_t>(n) * bytes);
}

void markNonzero(const void* data, PixelClass cls, std::ptrdiff_t at, std::ptrdiff_t n, std::uint8_t bit,
                 std::uint8_t* marks)
{
    withType(cls, [&](auto t) {
        using T = decltype(t);
        using S = std::conditional_t<std::is_same_v<T, Logical>, unsigned char, T>;
        const S* from = static_cast<const S*>(data) + at;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            // !(v == 0) holds for NaN as well.
            marks[i] = static_cast<std::uint8_t>(marks[i] | (!(from[i] == S{0}) ? bit : 0));
        }
    });
}

double unitValue(const void* data, PixelClass cls, std::ptrdiff_t at)
{
    return withType(cls, [&](auto t) { return toUnit(static_cast<const decltype(t)*>(data)[at]); });
}

}  // namespace edgesmooth

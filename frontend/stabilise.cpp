/*
 * Maps pixel values into a domain where the noise has one deviation, and back. stabiliserOf
 * derives the constants once per channel, and the other functions only read them, so both
 * directions must get the same Stabiliser. The scalar pair handles one value, while the array
 * functions hand their work to the kernels of the given instruction set. With a = 0 values pass
 * through unchanged.
 */
#include "common/fp_strict.h"

#include "frontend/stabilise.h"

#include "common/kernels/kernels.h"
#include "frontend/kernels/front_end_kernels.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace edgesmooth {
namespace {

// 3a^2/8 + b: g(x)^2 - a x.
double offsetOf(const Stabiliser& s)
{
    return 0.375 * (s.a * s.a) + s.b;
}

}  // namespace

Stabiliser stabiliserOf(const NoiseModel& model)
{
    Stabiliser s{model.a, model.b, 0.0, 0.0, std::sqrt(model.b)};
    // With a = 0, g0 and g1 stay 0, so later code must test a before dividing by their sum. For a
    // = 1, b = 0.1875: offset 0.5625, g0 = 0.75, g1 = 1.25, unit 1.
    if (model.a > 0.0) {
        const double offset = offsetOf(s);
        s.g0 = std::sqrt(offset);
        s.g1 = std::sqrt(s.a + offset);
        s.unit = (s.g1 + s.g0) / 2.0;
    }
    return s;
}

double stabilised(const Stabiliser& s, double x)
{
    // Infinity must leave here: +Inf would become Inf / Inf, a NaN, and -Inf the finite floor
    // value.
    if (!(s.a > 0.0) || !(std::fabs(x) < std::numeric_limits<double>::infinity())) {
        return x;
    }
    const double square = s.a * x + offsetOf(s);
    // Below the transform's domain g is 0: z = -g0 (g1 + g0) / a.
    const double g = square < 0.0 ? 0.0 : std::sqrt(square);
    return square < 0.0 ? -(s.g0 * (s.g1 + s.g0)) / s.a : x * (s.g1 + s.g0) / (g + s.g0);
}

double unstabilised(const Stabiliser& s, double z)
{
    if (!(s.a > 0.0) || std::isnan(z)) {
        return z;
    }
    if (z < 0.0) {
        return 0.0;
    }
    if (z == std::numeric_limits<double>::infinity()) {
        return z;
    }
    const double sum = s.g1 + s.g0;
    const double step = s.a / sum;  // g1 - g0
    // Here z >= 0 and a > 0, so G >= g0 > 0 and the division below is defined.
    const double G = s.g0 + z * step;
    const double w = s.a / G;
    const double root = std::sqrt(1.5);
    const double tail = s.a * w * (root / 8.0 + w * (-11.0 / 32.0 + w * (5.0 * root / 64.0)));
    return s.a / 4.0 + z * (2.0 * s.g0 + z * step) / sum + tail;
}

void stabiliseValues(const Stabiliser& s, double* values, Index n, Isa isa)
{
    if (s.a > 0.0) {
        frontEndKernelsFor(isa).stabilise(s, values, n);
    }
}

void stabiliseUnits(const Stabiliser& s, const void* data, PixelClass cls, Index at, Index n, double* to, Isa isa)
{
    constexpr Index kByteValues = 256;
    // The table costs 256 transforms, so runs under 1024 elements are converted directly.
    if (!(s.a > 0.0) || elementBytes(cls) != 1 || n < 4 * kByteValues) {
        kernelsFor(isa).readUnits(data, cls, at, n, to);
        stabiliseValues(s, to, n, isa);
        return;
    }
    std::uint8_t bytes[kByteValues];
    for (Index k = 0; k < kByteValues; ++k) {
        bytes[k] = static_cast<std::uint8_t>(k);
    }
    double table[kByteValues];
    readUnit(bytes, cls, 0, kByteValues, table);
    stabiliseValues(s, table, kByteValues, isa);
    const std::uint8_t* from = static_cast<const std::uint8_t*>(data) + at;
    for (Index i = 0; i < n; ++i) {
        to[i] = table[from[i]];
    }
}

void unstabiliseValues(const Stabiliser& s, double* values, Index n, Isa isa)
{
    if (s.a > 0.0) {
        frontEndKernelsFor(isa).unstabilise(s, values, n);
    }
}

}  // namespace edgesmooth

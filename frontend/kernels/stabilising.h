// The variance-stabilising transform and its way back (frontend/stabilise.h)
// over an array, a value a lane: each lane performs stabilised's or
// unstabilised's operations in their order, square roots and divisions
// correctly rounded in every set, so each set gives the scalar bits. A
// vector with a value off the formula's domain (not finite, below the
// transform's domain, below 0 on the way back) goes through the scalar
// functions, which hold those cases. One of the kernels of one instruction
// set (frontend/kernels/front_end_kernels_body.h).

constexpr double kLargestFinite = 1.7976931348623157e308;

void stabiliseArray(const Stabiliser& s, double* values, Index n)
{
    constexpr int L = Vec::kLanes;
    const double sum = s.g1 + s.g0;
    const Vec a = Vec::splat(s.a);
    const Vec offset = Vec::splat(0.375 * (s.a * s.a) + s.b);
    const Vec g0 = Vec::splat(s.g0);
    const Vec g1g0 = Vec::splat(sum);
    Index i = 0;
    for (; i + L <= n; i += L) {
        const Vec x = Vec::load(values + i);
        const Vec square = a * x + offset;
        if (allWithin(x, -kLargestFinite, kLargestFinite) && allWithin(square, 0.0, kLargestFinite)) {
            (x * g1g0 / (squareRoot(square) + g0)).store(values + i);
        } else {
            for (int j = 0; j < L; ++j) {
                values[i + j] = stabilised(s, values[i + j]);
            }
        }
    }
    for (; i < n; ++i) {
        values[i] = stabilised(s, values[i]);
    }
}

void unstabiliseArray(const Stabiliser& s, double* values, Index n)
{
    constexpr int L = Vec::kLanes;
    const double sum = s.g1 + s.g0;
    const double root = std::sqrt(1.5);
    const Vec a = Vec::splat(s.a);
    const Vec g0 = Vec::splat(s.g0);
    const Vec twiceG0 = Vec::splat(2.0 * s.g0);
    const Vec g1g0 = Vec::splat(sum);
    const Vec step = Vec::splat(s.a / sum);
    const Vec quarter = Vec::splat(s.a / 4.0);
    const Vec c1 = Vec::splat(root / 8.0);
    const Vec c2 = Vec::splat(-11.0 / 32.0);
    const Vec c3 = Vec::splat(5.0 * root / 64.0);
    Index i = 0;
    for (; i + L <= n; i += L) {
        const Vec z = Vec::load(values + i);
        if (allWithin(z, 0.0, kLargestFinite)) {
            const Vec w = a / (g0 + z * step);
            const Vec tail = a * w * (c1 + w * (c2 + w * c3));
            (quarter + z * (twiceG0 + z * step) / g1g0 + tail).store(values + i);
        } else {
            for (int j = 0; j < L; ++j) {
                values[i + j] = unstabilised(s, values[i + j]);
            }
        }
    }
    for (; i < n; ++i) {
        values[i] = unstabilised(s, values[i]);
    }
}

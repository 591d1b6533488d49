// The floors of every filter: its compute floor (the exp of its set, 2 x
// lags a pixel and iteration, plus two line passes over a band in cache)
// and its streaming floor (the bytes its passes read and write, streamed
// contiguously). floor_guard.cpp divides each square filter by both.
#include "bench_common.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace edgesmooth::bench {

namespace {

// The line pass of the compute floor: a band of this many positions, its
// values, weights and every lag's coefficients in the second-level cache.
constexpr Index kBandPositions = 256;

// A line pass in cache: the recursion of an order over one band of
// sweepVectors vectors of lines, lines in the lanes, positions one after
// another, as the kernels sweep it, with the arithmetic of their sweeps a
// position and line (forward, per tap, a product and a difference for the
// values and one for the weights; backward the same, then one division)
// and the lagged values in registers. The coefficients are given: no exp,
// no copies. Vectors of GCC and clang, compiled for each set by a target
// attribute, carry the lanes; the products are not fused (-ffp-contract=off).
#if defined(__GNUC__)
#define EDGESMOOTH_BENCH_SWEEPS 1
template <int kLanes>
struct Lanes {
    typedef double type __attribute__((vector_size(8 * kLanes), aligned(8 * kLanes)));
};
template <>
struct Lanes<1> {
    typedef double type;
};

#define EDGESMOOTH_LINE_PASS(kLanes, target)                                                                 \
    /* One position of vector v: each tap's product and difference for the */                                \
    /* values and the weights, then the newest value becomes lag one. */                                     \
    template <class V, int kV, int kLags>                                                                    \
    target inline void lineStep##kLanes(V& xt, V& yt, const V* ck, V (&lx)[kLags][kV],                       \
                                        V (&ly)[kLags][kV], int v)                                           \
    {                                                                                                        \
        for (int k = 0; k < kLags; ++k) {                                                                    \
            xt = xt - ck[k * kV] * lx[k][v];                                                                 \
            yt = yt - ck[k * kV] * ly[k][v];                                                                 \
        }                                                                                                    \
        for (int k = kLags - 1; k > 0; --k) {                                                                \
            lx[k][v] = lx[k - 1][v];                                                                         \
            ly[k][v] = ly[k - 1][v];                                                                         \
        }                                                                                                    \
        lx[0][v] = xt;                                                                                       \
        ly[0][v] = yt;                                                                                       \
    }                                                                                                        \
    template <int kV, int kLags>                                                                             \
    target void linePass##kLanes(double* x, double* y, const double* c, Index n)                             \
    {                                                                                                        \
        typedef typename Lanes<kLanes>::type V;                                                              \
        V* xv = reinterpret_cast<V*>(x);                                                                     \
        V* yv = reinterpret_cast<V*>(y);                                                                     \
        const V* cv = reinterpret_cast<const V*>(c); /* [position][lag][vector] */                           \
        const V ones = V{} + 1.0;                                                                            \
        V lx[kLags][kV] = {}, ly[kLags][kV] = {};                                                            \
        for (Index t = 0; t < n; ++t) {                                                                      \
            for (int v = 0; v < kV; ++v) {                                                                   \
                V xt = xv[t * kV + v];                                                                       \
                V yt = ones;                                                                                 \
                lineStep##kLanes<V, kV, kLags>(xt, yt, cv + t * kLags * kV + v, lx, ly, v);                  \
                xv[t * kV + v] = xt;                                                                         \
                yv[t * kV + v] = yt;                                                                         \
            }                                                                                                \
        }                                                                                                    \
        for (int k = 0; k < kLags; ++k) {                                                                    \
            for (int v = 0; v < kV; ++v) {                                                                   \
                lx[k][v] = V{};                                                                              \
                ly[k][v] = V{};                                                                              \
            }                                                                                                \
        }                                                                                                    \
        for (Index t = n - 1; t >= 0; --t) {                                                                 \
            for (int v = 0; v < kV; ++v) {                                                                   \
                V xt = xv[t * kV + v];                                                                       \
                V yt = yv[t * kV + v];                                                                       \
                lineStep##kLanes<V, kV, kLags>(xt, yt, cv + t * kLags * kV + v, lx, ly, v);                  \
                xv[t * kV + v] = xt / yt;                                                                    \
            }                                                                                                \
        }                                                                                                    \
    }

EDGESMOOTH_LINE_PASS(1, )
#if EDGESMOOTH_X86_64
EDGESMOOTH_LINE_PASS(2, __attribute__((target("sse2"))))
EDGESMOOTH_LINE_PASS(4, __attribute__((target("avx2"))))
EDGESMOOTH_LINE_PASS(8, __attribute__((target("avx512f"))))
#elif EDGESMOOTH_ARM64
EDGESMOOTH_LINE_PASS(2, )
#endif
#undef EDGESMOOTH_LINE_PASS

// The lanes of a set's vectors, 0 for a set without a line pass here.
int lanesOf(Isa isa)
{
    switch (isa) {
    case Isa::scalar: return 1;
    case Isa::sse2: return EDGESMOOTH_X86_64 ? 2 : 0;
    case Isa::avx2: return EDGESMOOTH_X86_64 ? 4 : 0;
    case Isa::avx512: return EDGESMOOTH_X86_64 ? 8 : 0;
    case Isa::neon: return EDGESMOOTH_ARM64 ? 2 : 0;
    }
    return 0;
}

using LinePass = void (*)(double*, double*, const double*, Index);

template <int kV, int kLags>
LinePass linePassOf(int lanes)
{
    switch (lanes) {
    case 1: return linePass1<kV, kLags>;
#if EDGESMOOTH_X86_64
    case 2: return linePass2<kV, kLags>;
    case 4: return linePass4<kV, kLags>;
    case 8: return linePass8<kV, kLags>;
#elif EDGESMOOTH_ARM64
    case 2: return linePass2<kV, kLags>;
#endif
    }
    return nullptr;
}

// The line pass of an order's lag count and sweep width; null where none is
// compiled (then the compute floor is left out).
LinePass linePassFor(Order order, Isa isa)
{
    const OrderDescription& d = describe(order);
    const int lanes = lanesOf(isa);
    if (d.lags == 1 && d.sweepVectors == 4) {
        return linePassOf<4, 1>(lanes);
    }
    if (d.lags == 3 && d.sweepVectors == 2) {
        return linePassOf<2, 3>(lanes);
    }
    return nullptr;
}

// ns per pixel of one line pass.
void linePassBenchmark(benchmark::State& state, Order order, Isa isa)
{
    const LinePass pass = linePassFor(order, isa);
    const OrderDescription& d = describe(order);
    const std::size_t lines = static_cast<std::size_t>(d.sweepVectors * std::max(1, lanesOf(isa)));
    const std::size_t count = static_cast<std::size_t>(kBandPositions) * lines;
    // 64-byte aligned, as the kernels' band buffers are.
    std::vector<double> storage(count * (2 + d.lags) + 8);
    double* base = storage.data();
    while (reinterpret_cast<std::uintptr_t>(base) % 64 != 0) {
        ++base;
    }
    double* x = base;
    double* y = x + count;
    double* c = y + count;
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::uniform_real_distribution<double> weight(-0.3, -0.01);
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = value(gen);
    }
    for (std::size_t i = 0; i < count * d.lags; ++i) {
        c[i] = weight(gen);
    }
    const PerItem clock;
    for (auto _ : state) {
        pass(x, y, c, kBandPositions);
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    clock.report(state, "ns/px", static_cast<double>(count));
}
#else
#define EDGESMOOTH_BENCH_SWEEPS 0
#endif

// One pass's memory traffic without its arithmetic: the working image read
// and written and the pass's map of every lag read, each contiguously,
// through a block that stays in the first-level cache.
void streamPass(double* image, const double* const* maps, int lags, std::size_t count)
{
    constexpr std::size_t kBlock = 512;
    double block[kBlock];
    for (std::size_t i0 = 0; i0 < count; i0 += kBlock) {
        const std::size_t n = std::min(kBlock, count - i0);
        for (std::size_t i = 0; i < n; ++i) {
            block[i] = 0.5 * image[i0 + i];
        }
        for (int k = 0; k < lags; ++k) {
            const double* m = maps[k] + i0;
            for (std::size_t i = 0; i < n; ++i) {
                block[i] += m[i];
            }
        }
        std::memcpy(image + i0, block, n * sizeof(double));
    }
}

// The streaming floor: per iteration both passes' bytes, (lags + 2) x 8 per
// pixel each, in the order that costs least.
void streamBenchmark(benchmark::State& state, Order order, Shape shape)
{
    const Scene& s = scene(shape);
    std::vector<double> image = s.noisy;
    const int lags = describe(order).lags;
    const double* rows[kMostLags];
    const double* columns[kMostLags];
    for (int k = 0; k < kMostLags; ++k) {
        rows[k] = s.rows[k].data();
        columns[k] = s.columns[k].data();
    }
    const PerItem clock;
    for (auto _ : state) {
        for (std::int32_t it = 0; it < kIterations; ++it) {
            streamPass(image.data(), rows, lags, image.size());
            streamPass(image.data(), columns, lags, image.size());
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    perPixelIteration(state, clock, shape);
    state.counters["B/px/it"] = 2.0 * 8.0 * (lags + 2);
}

// A floor is the least a step can cost: the fastest of five runs, which on
// a shared machine is the one least disturbed (the median moves by a third
// when other work streams memory).
void floorRuns(benchmark::internal::Benchmark* b)
{
    b->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace

std::string linePassName(Order order, Isa isa)
{
    return "floor/line_pass/" + orderLabel(order) + "/" + isaName(isa);
}
std::string streamName(Order order, const Shape& shape)
{
    return "floor/stream/" + orderLabel(order) + "/" + shape.label();
}

void registerFloors()
{
    for (Order order : allOrders()) {
#if EDGESMOOTH_BENCH_SWEEPS
        for (Isa isa : supportedIsas()) {
            if (linePassFor(order, isa) != nullptr) {
                floorRuns(benchmark::RegisterBenchmark(linePassName(order, isa).c_str(),
                                                       linePassBenchmark, order, isa));
            }
        }
#endif
        for (const Shape& shape : kSquares) {
            floorRuns(inMilliseconds(benchmark::RegisterBenchmark(
                streamName(order, shape).c_str(), streamBenchmark, order, shape)));
        }
    }
}

}  // namespace edgesmooth::bench

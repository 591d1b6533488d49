// Filter speed in ns per pixel per iteration ("ns/px/it"), the optimised
// filters beside the line-at-a-time reference, on one core.
#include "reference/reference_filters.h"
#include "single/smooth_first_order.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::int32_t kIterations = 3;

struct Scene {
    std::int32_t M, N;
    std::vector<double> noisy, h, v, out;
};

Scene makeScene(std::int32_t M, std::int32_t N)
{
    Scene s{M, N, {}, {}, {}, {}};
    const std::size_t count = static_cast<std::size_t>(M) * N;
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::uniform_real_distribution<double> edge(0.0, 0.3);
    for (std::size_t p = 0; p < count; ++p) {
        s.noisy.push_back(value(gen));
        s.h.push_back(edge(gen));
        s.v.push_back(edge(gen));
    }
    s.out.assign(count, 0.0);
    return s;
}

void perPixelIteration(benchmark::State& state, const Scene& s)
{
    state.counters["ns/px/it"] = benchmark::Counter(
        static_cast<double>(s.M) * s.N * kIterations * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SmoothFirstOrder(benchmark::State& state)
{
    Scene s = makeScene(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)));
    for (auto _ : state) {
        smoothFirstOrder(s.out.data(), s.noisy.data(), s.h.data(), s.v.data(), 8.0, 0.3, 0.0,
                         kIterations, s.M, s.N);
        benchmark::DoNotOptimize(s.out.data());
    }
    perPixelIteration(state, s);
}

void BM_ReferenceFirstOrder(benchmark::State& state)
{
    Scene s = makeScene(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)));
    for (auto _ : state) {
        auto out = referenceFirstOrder(s.noisy, s.h, s.v, 8.0, 0.3, 0.0, kIterations, s.M, s.N);
        benchmark::DoNotOptimize(out.data());
    }
    perPixelIteration(state, s);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Args({256, 256})->Args({512, 512})->Args({1024, 1024})->Args({2048, 2048})->Args({1080, 1920});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_SmoothFirstOrder)->Apply(sizes);
BENCHMARK(BM_ReferenceFirstOrder)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();

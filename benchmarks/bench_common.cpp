/*
 * Builds the inputs that the benchmarks time and the helpers that name and report them. Scenes are
 * generated on first request and kept for the life of the process, so benchmarks of one shape read
 * identical data. A TimedProblem points the filter at its own output and map buffers, and
 * refreshMaps refills those maps from the shared scene. The name helpers all go through describe,
 * so labels and table rows follow the same descriptions.
 */
#include "bench_common.h"

#include <time.h>

#include <algorithm>
#include <random>

namespace edgesmooth::bench {

const Scene& scene(const Shape& shape)
{
    // References returned from here stay valid as more shapes are added, because a std::map never
    // moves its elements.
    static std::map<std::pair<std::int32_t, std::int32_t>, Scene> scenes;
    const auto key = std::make_pair(shape.M, shape.N);
    const auto it = scenes.find(key);
    if (it != scenes.end()) {
        return it->second;
    }
    Scene s;
    const std::size_t count = static_cast<std::size_t>(pixels(shape));
    // The fixed seed repeats the same draws in every run. The image is drawn first, then rows and
    // columns lag by lag, so reordering these loops changes the data.
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::uniform_real_distribution<double> edge(0.0, 0.3);
    s.noisy.resize(count);
    for (double& v : s.noisy) {
        v = value(gen);
    }
    for (int k = 0; k < kMostLags; ++k) {
        for (std::vector<double>* map : {&s.rows[k], &s.columns[k]}) {
            map->resize(count);
            for (double& v : *map) {
                v = edge(gen);
            }
        }
    }
    return scenes.emplace(key, std::move(s)).first->second;
}

TimedProblem::TimedProblem(Order order, const Shape& shape, const std::vector<double>& noisy,
                           int channels, int threads)
    : scene_(scene(shape)), order_(order), out_(noisy.size())
{
    problem.output = out_.data();
    // Not copied: the caller's image must outlive this object.
    problem.noisy = noisy.data();
    problem.order = order;
    // Only the lags this order uses are copied; the later map pointers stay null from the
    // value-initialised problem.
    for (int k = 0; k < describe(order).lags; ++k) {
        rows_[k] = scene_.rows[k];
        columns_[k] = scene_.columns[k];
        problem.maps.rows[k] = rows_[k].data();
        problem.maps.columns[k] = columns_[k].data();
    }
    problem.a = kA;
    problem.sigma_s = kSigmaS;
    problem.sigma_r = kSigmaR;
    problem.threshold = 0.0;
    problem.iterations = kIterations;
    problem.M = shape.M;
    problem.N = shape.N;
    problem.channels = channels;
    problem.threads = threads;
}

void TimedProblem::refreshMaps()
{
    for (int k = 0; k < describe(order_).lags; ++k) {
        // Copying in place keeps each vector's storage, so the pointers set in the constructor
        // remain valid.
        std::copy(scene_.rows[k].begin(), scene_.rows[k].end(), rows_[k].begin());
        std::copy(scene_.columns[k].begin(), scene_.columns[k].end(), columns_[k].begin());
    }
}

std::vector<Order> allOrders()
{
    std::vector<Order> orders;
    // Relies on the enumerators running from 0 to kOrderCount - 1 without gaps.
    for (int o = 0; o < kOrderCount; ++o) {
        orders.push_back(static_cast<Order>(o));
    }
    return orders;
}

std::string orderLabel(Order order)
{
    std::string label = describe(order).name;
    std::replace(label.begin(), label.end(), ' ', '_');
    return label;
}

std::vector<std::string> orderNames()
{
    std::vector<std::string> names;
    for (Order order : allOrders()) {
        names.push_back(describe(order).name);
    }
    return names;
}

Order orderNamed(const std::string& name)
{
    for (Order order : allOrders()) {
        if (name == describe(order).name) {
            return order;
        }
    }
    // An unmatched name falls back to the first order; that includes orderLabel's underscored form
    // of a name with spaces.
    return Order::first;
}

std::vector<Isa> supportedIsas()
{
    std::vector<Isa> isas;
    for (Isa isa : compiledIsas()) {
        if (isaSupported(isa)) {
            isas.push_back(isa);
        }
    }
    return isas;
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void perPixelIteration(benchmark::State& state, const PerItem& clock, const Shape& shape)
{
    // For 256x256 and 3 iterations, one call counts as 196608 items.
    clock.report(state, "ns/px/it", pixels(shape) * kIterations);
}

void scratchPerPixel(benchmark::State& state, Order order, const Shape& shape, Isa isa)
{
    state.counters["scratch B/px"] =
        static_cast<double>(scratchBytes(order, shape.M, shape.N, isa)) / pixels(shape);
}

benchmark::internal::Benchmark* inMilliseconds(benchmark::internal::Benchmark* b)
{
    return b->Unit(benchmark::kMillisecond);
}

}  // namespace edgesmooth::bench

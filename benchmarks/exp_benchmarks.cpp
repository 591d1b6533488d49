// The vector exp of every set this CPU runs beside a loop over the C
// library's exp, per element; TSC/elem is the time-stamp count of the
// median call.
#include "bench_common.h"

#include "common/kernels/kernels.h"

#if EDGESMOOTH_X86_64
#include <x86intrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <random>

namespace edgesmooth::bench {

namespace {

// Elements per call: input and output stay in the first-level cache.
constexpr std::size_t kExpCount = 2048;

std::uint64_t timeStamp()
{
#if EDGESMOOTH_X86_64
    return __rdtsc();
#else
    return 0;
#endif
}

void libcExpArray(double* out, const double* in, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = std::exp(in[i]);
    }
}

template <class ExpArray>
void expBenchmark(benchmark::State& state, ExpRange range, ExpArray expArray)
{
    std::vector<double> in(kExpCount), out(kExpCount);
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> argument(range.low, range.high);
    for (double& x : in) {
        x = argument(gen);
    }
    // The median of the calls' time-stamp counts is what a call takes when
    // nothing else ran on its core meanwhile.
    std::vector<std::uint64_t> ticks;
    const PerItem clock;
    for (auto _ : state) {
        const std::uint64_t start = timeStamp();
        expArray(out.data(), in.data(), kExpCount);
        ticks.push_back(timeStamp() - start);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    clock.report(state, "ns/elem", static_cast<double>(kExpCount));
#if EDGESMOOTH_X86_64
    std::nth_element(ticks.begin(), ticks.begin() + ticks.size() / 2, ticks.end());
    state.counters["TSC/elem"] =
        static_cast<double>(ticks[ticks.size() / 2]) / static_cast<double>(kExpCount);
#endif
}

}  // namespace

std::string expName(const char* form, const ExpRange& range)
{
    return std::string("exp/") + form + "/" + range.name;
}

void registerExp()
{
    for (const ExpRange& range : kExpRanges) {
        for (Isa isa : supportedIsas()) {
            benchmark::RegisterBenchmark(
                expName(isaName(isa), range).c_str(), [isa, range](benchmark::State& s) {
                    expBenchmark(s, range, [isa](double* out, const double* in, std::size_t n) {
                        edgesmooth::expArray(isa, out, in, n);
                    });
                });
        }
        benchmark::RegisterBenchmark(
            expName("std::exp", range).c_str(),
            [range](benchmark::State& s) { expBenchmark(s, range, libcExpArray); });
    }
}

void reportExp(const RatioReporter& reporter)
{
    std::vector<std::string> sets, ranges;
    for (Isa isa : supportedIsas()) {
        sets.push_back(isaName(isa));
    }
    for (const ExpRange& range : kExpRanges) {
        ranges.push_back(range.name);
    }
    reporter.printTable("exp / std::exp loop, per element", sets, ranges,
                        [](const std::string& row, const std::string& column) {
                            const ExpRange* range =
                                std::find_if(std::begin(kExpRanges), std::end(kExpRanges),
                                             [&](const ExpRange& r) { return column == r.name; });
                            return std::make_pair(expName(row.c_str(), *range),
                                                  expName("std::exp", *range));
                        });
}

}  // namespace edgesmooth::bench

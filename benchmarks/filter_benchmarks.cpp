// Filter speed in ns per pixel per iteration, on one core, in one run:
//   the optimised filters (the system's own exp and log);
//   the same filters built with the C library's exp and log;
//   the plain line-at-a-time references;
//   OpenCV's domain-transform recursive filter (dtFilter, DTF_RF, float32).
// After the usual table it prints the ratios per image size.
#include "reference/reference_filters.h"
#include "single/smooth_first_order.h"
#include "triple/smooth_third_order.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#if EDGESMOOTH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/ximgproc.hpp>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kIterations = 3;
constexpr double kSigmaS = 8.0;
constexpr double kSigmaR = 0.3;
const double kA[3] = {-0.6, -0.25, -0.1};

using FirstOrderFn = decltype(&smoothFirstOrder);
using ThirdOrderFn = decltype(&smoothThirdOrder);

struct LibcCore {
    FirstOrderFn first = nullptr;
    ThirdOrderFn third = nullptr;
};

const LibcCore& libcCore()
{
    static const LibcCore core = [] {
        LibcCore c;
        void* handle = dlopen(EDGESMOOTH_LIBC_EXP_CORE, RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            c.first = reinterpret_cast<FirstOrderFn>(dlsym(handle, "_Z16smoothFirstOrderPdPKdS1_S1_dddiii"));
            c.third = reinterpret_cast<ThirdOrderFn>(
                dlsym(handle, "_Z16smoothThirdOrderPdPKdS1_S1_S1_S1_S1_S1_dddiS1_ii"));
        }
        return c;
    }();
    return core;
}

// A noisy image and six guide maps of random edge strength.
struct Scene {
    std::int32_t M, N;
    std::vector<double> noisy, out;
    std::vector<double> maps[6];
};

const Scene& scene(std::int32_t M, std::int32_t N)
{
    static std::map<std::pair<int, int>, Scene> scenes;
    auto it = scenes.find({M, N});
    if (it != scenes.end()) {
        return it->second;
    }
    Scene s{M, N, {}, {}, {}};
    const std::size_t count = static_cast<std::size_t>(M) * N;
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::uniform_real_distribution<double> edge(0.0, 0.3);
    s.noisy.resize(count);
    for (double& v : s.noisy) {
        v = value(gen);
    }
    for (auto& map : s.maps) {
        map.resize(count);
        for (double& v : map) {
            v = edge(gen);
        }
    }
    s.out.assign(count, 0.0);
    return scenes.emplace(std::make_pair(M, N), std::move(s)).first->second;
}

void perPixelIteration(benchmark::State& state, std::int32_t M, std::int32_t N)
{
    state.counters["ns/px/it"] = benchmark::Counter(
        static_cast<double>(M) * N * kIterations * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::int32_t rowsOf(const benchmark::State& state) { return static_cast<std::int32_t>(state.range(0)); }
std::int32_t colsOf(const benchmark::State& state) { return static_cast<std::int32_t>(state.range(1)); }

void runFirst(benchmark::State& state, FirstOrderFn f)
{
    if (f == nullptr) {
        state.SkipWithError("filter not available");
        return;
    }
    const Scene& s = scene(rowsOf(state), colsOf(state));
    std::vector<double> out(s.noisy.size());
    for (auto _ : state) {
        f(out.data(), s.noisy.data(), s.maps[0].data(), s.maps[1].data(), kSigmaS, kSigmaR, 0.0,
          kIterations, s.M, s.N);
        benchmark::DoNotOptimize(out.data());
    }
    perPixelIteration(state, s.M, s.N);
}

void runThird(benchmark::State& state, ThirdOrderFn f)
{
    if (f == nullptr) {
        state.SkipWithError("filter not available");
        return;
    }
    const Scene& s = scene(rowsOf(state), colsOf(state));
    std::vector<double> out(s.noisy.size());
    for (auto _ : state) {
        f(out.data(), s.noisy.data(), s.maps[0].data(), s.maps[1].data(), s.maps[2].data(),
          s.maps[3].data(), s.maps[4].data(), s.maps[5].data(), kSigmaS, kSigmaR, 0.0, kIterations,
          kA, s.M, s.N);
        benchmark::DoNotOptimize(out.data());
    }
    perPixelIteration(state, s.M, s.N);
}

void BM_FirstOrder(benchmark::State& state) { runFirst(state, smoothFirstOrder); }
void BM_FirstOrderLibcExp(benchmark::State& state) { runFirst(state, libcCore().first); }
void BM_ThirdOrder(benchmark::State& state) { runThird(state, smoothThirdOrder); }
void BM_ThirdOrderLibcExp(benchmark::State& state) { runThird(state, libcCore().third); }

void BM_FirstOrderReference(benchmark::State& state)
{
    const Scene& s = scene(rowsOf(state), colsOf(state));
    for (auto _ : state) {
        auto out = referenceFirstOrder(s.noisy, s.maps[0], s.maps[1], kSigmaS, kSigmaR, 0.0,
                                       kIterations, s.M, s.N);
        benchmark::DoNotOptimize(out.data());
    }
    perPixelIteration(state, s.M, s.N);
}

void BM_ThirdOrderReference(benchmark::State& state)
{
    const Scene& s = scene(rowsOf(state), colsOf(state));
    for (auto _ : state) {
        auto out = referenceThirdOrder(s.noisy, s.maps[0], s.maps[1], s.maps[2], s.maps[3], s.maps[4],
                                       s.maps[5], kSigmaS, kSigmaR, 0.0, kIterations, kA, s.M, s.N);
        benchmark::DoNotOptimize(out.data());
    }
    perPixelIteration(state, s.M, s.N);
}

#if EDGESMOOTH_HAVE_OPENCV
void BM_OpenCvDtFilterRF(benchmark::State& state)
{
    cv::setNumThreads(1);
    const Scene& s = scene(rowsOf(state), colsOf(state));
    cv::Mat image(s.M, s.N, CV_32F);
    for (int i = 0; i < s.M; ++i) {
        for (int j = 0; j < s.N; ++j) {
            image.at<float>(i, j) = static_cast<float>(s.noisy[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * s.M]);
        }
    }
    cv::Mat out;
    for (auto _ : state) {
        cv::ximgproc::dtFilter(image, image, out, kSigmaS, kSigmaR, cv::ximgproc::DTF_RF, kIterations);
        benchmark::DoNotOptimize(out.data);
    }
    perPixelIteration(state, s.M, s.N);
}
#endif

void sizes(benchmark::internal::Benchmark* b)
{
    b->Args({256, 256})->Args({512, 512})->Args({1024, 1024})->Args({2048, 2048})->Args({1080, 1920});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
}

BENCHMARK(BM_FirstOrder)->Apply(sizes);
BENCHMARK(BM_FirstOrderLibcExp)->Apply(sizes);
BENCHMARK(BM_FirstOrderReference)->Apply(sizes);
BENCHMARK(BM_ThirdOrder)->Apply(sizes);
BENCHMARK(BM_ThirdOrderLibcExp)->Apply(sizes);
BENCHMARK(BM_ThirdOrderReference)->Apply(sizes);
#if EDGESMOOTH_HAVE_OPENCV
BENCHMARK(BM_OpenCvDtFilterRF)->Apply(sizes);
#endif

// Collects ns/px/it per benchmark and size for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("ns/px/it");
            if (run.error_occurred || it == run.counters.end()) {
                continue;
            }
            // "BM_Name/rows/cols/..." -> "BM_Name", "rowsxcols"
            const std::string name = run.benchmark_name();
            const auto first = name.find('/');
            const auto second = name.find('/', first + 1);
            const auto third = name.find('/', second + 1);
            const std::string size = name.substr(first + 1, second - first - 1) + "x" +
                                     name.substr(second + 1, third - second - 1);
            perPixel_[name.substr(0, first)][size] = it->second.value;
            if (std::find(sizes_.begin(), sizes_.end(), size) == sizes_.end()) {
                sizes_.push_back(size);
            }
        }
    }

    void printRatios() const
    {
        const struct {
            const char* label;
            const char* numerator;
            const char* denominator;
        } ratios[] = {
            {"first order / OpenCV DTF_RF", "BM_FirstOrder", "BM_OpenCvDtFilterRF"},
            {"third order / OpenCV DTF_RF", "BM_ThirdOrder", "BM_OpenCvDtFilterRF"},
            {"first-order reference / first order", "BM_FirstOrderReference", "BM_FirstOrder"},
            {"third-order reference / third order", "BM_ThirdOrderReference", "BM_ThirdOrder"},
            {"first order with libc exp / first order", "BM_FirstOrderLibcExp", "BM_FirstOrder"},
            {"third order with libc exp / third order", "BM_ThirdOrderLibcExp", "BM_ThirdOrder"},
        };
        std::printf("\nRatios of ns per pixel per iteration (%d iterations):\n%-42s", kIterations, "");
        for (const auto& size : sizes_) {
            std::printf("%12s", size.c_str());
        }
        std::printf("\n");
        for (const auto& r : ratios) {
            std::printf("%-42s", r.label);
            for (const auto& size : sizes_) {
                const double n = lookup(r.numerator, size);
                const double d = lookup(r.denominator, size);
                if (n > 0 && d > 0) {
                    std::printf("%12.2f", n / d);
                } else {
                    std::printf("%12s", "-");
                }
            }
            std::printf("\n");
        }
    }

private:
    double lookup(const std::string& name, const std::string& size) const
    {
        const auto a = perPixel_.find(name);
        if (a == perPixel_.end()) {
            return 0.0;
        }
        const auto b = a->second.find(size);
        return b == a->second.end() ? 0.0 : b->second;
    }

    std::map<std::string, std::map<std::string, double>> perPixel_;
    std::vector<std::string> sizes_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

// Speed on one core, in one run:
//   both filters in every instruction set this CPU runs, square and thin
//   images, in ns per pixel per iteration, with their peak scratch per pixel;
//   the vector exp of every set beside a loop over the C library's exp;
//   the plain line-at-a-time references (256x256 only: they are slow);
//   OpenCV's domain-transform recursive filter (dtFilter, DTF_RF, float32);
//   whole calls of both modules through the test host, whose guide smoothing
//   is made an identity and whose unset arrays are left unwritten, as a
//   host's are, so that only the module's own work is timed;
//   the stride check: 1024 rows against 1056, per pixel, in the chosen set;
//   the floors of every filter, measured in the same run: its compute floor
//   (the exp of its set, 2 x lags a pixel and iteration, plus two line
//   passes over a band in cache) and its streaming floor (the bytes its
//   passes read and write, streamed contiguously), with the ratio of each
//   square filter to both, checked against the ratios recorded in
//   benchmarks/recorded_ratios.txt.
// Per-item figures are process CPU time, which leaves out the time spent
// waiting for a core on a shared machine; TSC/elem is the time-stamp count of
// the median exp call. After the usual table come the ratios, read from the
// median rows when the benchmarks ran with repetitions.
#include "common/exp/exp_log.h"
#include "common/kernels/kernels.h"
#include "common/isa.h"
#include "common/parallel.h"
#include "common/recursive_filter.h"
#include "reference/reference_filters.h"
#include "testhost.h"

#include <benchmark/benchmark.h>

#if EDGESMOOTH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/ximgproc.hpp>
#endif
#if EDGESMOOTH_X86_64
#include <x86intrin.h>
#endif

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <random>
#include <string>
#include <vector>

// The two entry points, renamed apart at compile time (both are mexFunction).
extern "C" void edgesmoothSingleMex(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
extern "C" void edgesmoothTripleMex(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
extern "C" void edgesmoothFrontEndMex(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using namespace edgesmooth;

namespace {

constexpr std::int32_t kIterations = 3;
constexpr double kSigmaS = 8.0;
constexpr double kSigmaR = 0.3;
const double kA[3] = {-0.6, -0.25, -0.1};

struct Shape {
    std::int32_t M, N;
    std::string label() const { return std::to_string(M) + "x" + std::to_string(N); }
};

const Shape kSquares[] = {{256, 256}, {1024, 1024}, {2048, 2048}};
// Thin images of 1024x1024's pixel count, to compare per-pixel costs with it.
const Shape kSquareOfThin = {1024, 1024};
const Shape kThin[] = {{1, 1 << 20}, {1 << 20, 1}, {8, 1 << 17}};
const Shape kModuleShapes[] = {{1024, 1024}, {2048, 2048}};
// The stride check: a height whose column stride, unpadded, would be a large
// power of two (8 KiB), against a neighbouring one (8448 bytes, 33 x 256)
// that fills whole bands of every instruction set as well. A row band sweeps
// one short run per column: on a power-of-two stride all the runs fall on
// the same few cache sets and the sweep slows by a third and more, which
// the per-pixel cost of the two heights shows.
const Shape kStrideShapes[] = {{1024, 1024}, {1056, 1024}};
// The line pass of the compute floor: a band of this many positions, its
// values, weights and every lag's coefficients in the second-level cache.
constexpr Index kBandPositions = 256;
// A ratio to a floor this much above the recorded one flags the filter.
constexpr double kGuardFactor = 1.3;

double pixels(const Shape& s) { return static_cast<double>(s.M) * s.N; }

// A noisy image in [0, 1] and the row and column guide maps of every lag,
// of random edge strength.
struct Scene {
    std::vector<double> noisy;
    std::vector<double> rows[kMostLags];     // H1, H2, H3
    std::vector<double> columns[kMostLags];  // V1, V2, V3
};

// Every order, in the order of their descriptions.
std::vector<Order> allOrders()
{
    std::vector<Order> orders;
    for (int o = 0; o < kOrderCount; ++o) {
        orders.push_back(static_cast<Order>(o));
    }
    return orders;
}

// "first_order" and the like, for benchmark names.
std::string orderLabel(Order order)
{
    std::string label = describe(order).name;
    std::replace(label.begin(), label.end(), ' ', '_');
    return label;
}

const Scene& scene(const Shape& shape)
{
    static std::map<std::pair<std::int32_t, std::int32_t>, Scene> scenes;
    const auto key = std::make_pair(shape.M, shape.N);
    const auto it = scenes.find(key);
    if (it != scenes.end()) {
        return it->second;
    }
    Scene s;
    const std::size_t count = static_cast<std::size_t>(pixels(shape));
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

// Process CPU time: on a shared machine it leaves out the time the
// benchmark waits for a core, which the wall clock does not.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Brackets a benchmark's loop and reports its CPU time per item (a pixel and
// iteration, an element), so that sizes and filters compare.
class PerItem {
public:
    PerItem() : start_(cpuSeconds()) {}
    // Leaves out time spent outside what is measured.
    void exclude(double seconds) { start_ += seconds; }
    void report(benchmark::State& state, const char* counter, double itemsPerCall) const
    {
        const double seconds = cpuSeconds() - start_;
        state.counters[counter] =
            1e9 * seconds / (itemsPerCall * static_cast<double>(state.iterations()));
    }

private:
    double start_;
};

void perPixelIteration(benchmark::State& state, const PerItem& clock, const Shape& shape)
{
    clock.report(state, "ns/px/it", pixels(shape) * kIterations);
}

void scratchPerPixel(benchmark::State& state, Order order, const Shape& shape, Isa isa)
{
    state.counters["scratch B/px"] =
        static_cast<double>(scratchBytes(order, shape.M, shape.N, isa)) / pixels(shape);
}

// A problem of the benchmarks' settings on the scene's maps. The filter
// overwrites its maps, so it works on copies, which refreshMaps makes
// again before each call.
class TimedProblem {
public:
    TimedProblem(Order order, const Shape& shape, const std::vector<double>& noisy, int channels,
                 int threads)
        : scene_(scene(shape)), order_(order), out_(noisy.size())
    {
        problem.output = out_.data();
        problem.noisy = noisy.data();
        problem.order = order;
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
    TimedProblem(const TimedProblem&) = delete;
    TimedProblem& operator=(const TimedProblem&) = delete;

    void refreshMaps()
    {
        for (int k = 0; k < describe(order_).lags; ++k) {
            std::copy(scene_.rows[k].begin(), scene_.rows[k].end(), rows_[k].begin());
            std::copy(scene_.columns[k].begin(), scene_.columns[k].end(), columns_[k].begin());
        }
    }
    const double* output() const { return out_.data(); }

    SmoothingProblem problem{};

private:
    const Scene& scene_;
    Order order_;
    std::vector<double> out_;
    std::vector<double> rows_[kMostLags], columns_[kMostLags];
};

void filterBenchmark(benchmark::State& state, Order order, Isa isa, Shape shape)
{
    TimedProblem timed(order, shape, scene(shape).noisy, 1, 1);
    PerItem clock;
    for (auto _ : state) {
        state.PauseTiming();
        const double copyStart = cpuSeconds();
        timed.refreshMaps();
        clock.exclude(cpuSeconds() - copyStart);
        state.ResumeTiming();
        smoothRecursive(timed.problem, isa);
        benchmark::DoNotOptimize(timed.output());
        benchmark::ClobberMemory();
    }
    perPixelIteration(state, clock, shape);
    scratchPerPixel(state, order, shape, isa);
}

void referenceBenchmark(benchmark::State& state, Order order, Shape shape)
{
    const Scene& s = scene(shape);
    const PerItem clock;
    for (auto _ : state) {
        PlaneData out =
            order == Order::first
                ? referenceFirstOrder(s.noisy, s.rows[0], s.columns[0], kSigmaS, kSigmaR, 0.0,
                                      kIterations, shape.M, shape.N)
                : referenceThirdOrder(s.noisy, s.rows[0], s.columns[0], s.rows[1], s.columns[1],
                                      s.rows[2], s.columns[2], kSigmaS, kSigmaR, 0.0, kIterations,
                                      kA, shape.M, shape.N);
        benchmark::DoNotOptimize(out.data());
    }
    perPixelIteration(state, clock, shape);
}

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

std::uint64_t timeStamp()
{
#if EDGESMOOTH_X86_64
    return __rdtsc();
#else
    return 0;
#endif
}

// Arguments of exp: those of the feedback weights exp(L * d), L * d in
// [-30, -0.1] for the usual sigmas, or the whole finite range of results.
struct ExpRange {
    const char* name;
    double low, high;
};
const ExpRange kExpRanges[] = {{"feedback", -30.0, -0.1}, {"full", -745.0, 709.0}};

// Elements per call: input and output stay in the first-level cache.
constexpr std::size_t kExpCount = 2048;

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
    state.counters["TSC/elem"] = static_cast<double>(ticks[ticks.size() / 2]) / static_cast<double>(kExpCount);
#endif
}

// The host's own arrays for one module call: the image and the two sigmas.
struct ModuleInputs {
    explicit ModuleInputs(const Shape& shape)
    {
        image = testhost::doubleMatrix(static_cast<std::size_t>(shape.M),
                                       static_cast<std::size_t>(shape.N), scene(shape).noisy);
        sigmaS = testhost::scalar(kSigmaS);
        sigmaR = testhost::scalar(kSigmaR);
    }
    ~ModuleInputs()
    {
        testhost::release(sigmaR);
        testhost::release(sigmaS);
        testhost::release(image);
    }
    ModuleInputs(const ModuleInputs&) = delete;
    ModuleInputs& operator=(const ModuleInputs&) = delete;
    mxArray* image;
    mxArray* sigmaS;
    mxArray* sigmaR;
};

// A module and the order of its filter (none: a module that returns at once,
// to time what the test host itself does around a call, such as copying the
// inputs to check they are unchanged).
struct Module {
    const char* name;
    testhost::MexFunction entry;
    const Order* order;
};

void emptyMex(int, mxArray*[], int, const mxArray*[]) {}

constexpr Order kFirst = Order::first;
constexpr Order kThird = Order::third;
const Module kModules[] = {
    {"edgesmooth_single", edgesmoothSingleMex, &kFirst},
    {"edgesmooth_triple", edgesmoothTripleMex, &kThird},
    {"empty", emptyMex, nullptr},
};

void moduleBenchmark(benchmark::State& state, const Module& module, Shape shape)
{
    const ModuleInputs inputs(shape);
    const PerItem clock;
    for (auto _ : state) {
        // 3 iterations is the modules' default.
        const testhost::Call call =
            testhost::run(module.entry, 1, {inputs.image, inputs.sigmaS, inputs.sigmaR});
        if (call.raised || (call.output == nullptr && module.order != nullptr)) {
            state.SkipWithError(call.raised ? call.message.c_str() : "no output");
            break;
        }
        benchmark::DoNotOptimize(call.output);
    }
    perPixelIteration(state, clock, shape);
    if (module.order != nullptr) {
        scratchPerPixel(state, *module.order, shape, bestIsa());
    }
}

#if EDGESMOOTH_HAVE_OPENCV
// One whole dtFilter call (3 iterations, a fresh output each time) on the
// image in float32, guided by itself.
void openCvBenchmark(benchmark::State& state, Shape shape)
{
    const Scene& s = scene(shape);
    cv::Mat image(shape.M, shape.N, CV_32F);
    for (std::int32_t i = 0; i < shape.M; ++i) {
        for (std::int32_t j = 0; j < shape.N; ++j) {
            image.at<float>(i, j) =
                static_cast<float>(s.noisy[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * shape.M]);
        }
    }
    const PerItem clock;
    for (auto _ : state) {
        cv::Mat out;
        cv::ximgproc::dtFilter(image, image, out, kSigmaS, kSigmaR, cv::ximgproc::DTF_RF, kIterations);
        benchmark::DoNotOptimize(out.data);
    }
    perPixelIteration(state, clock, shape);
}
#endif

// The front end's own module on a grey or RGB image guided by itself (the
// joint guide), and dtFilter on the same image in float32, on T threads.
// Timed by the wall clock: the CPU time of T threads is T times the wait.
const Shape kColourShapes[] = {{1024, 1024}, {2048, 2048}};
// The filter alone: a size whose RGB working set fits the last-level cache,
// and the module's sizes.
const Shape kColourFilterShapes[] = {{512, 512}, {1024, 1024}, {2048, 2048}};
const int kScalingThreads[] = {2, 4, 8};

int coresAllowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? std::max(CPU_COUNT(&set), 1) : 1;
}

// The noisy plane of the shape, and two more from it for the G and B channels.
std::vector<double> colourPlanes(const Shape& shape, int channels)
{
    const std::vector<double>& grey = scene(shape).noisy;
    std::vector<double> planes(grey);
    for (int c = 1; c < channels; ++c) {
        for (double v : grey) {
            planes.push_back(c == 1 ? 1.0 - v : v * v);
        }
    }
    return planes;
}

// The share of the machine's CPU time the hypervisor gave to other guests
// while a benchmark ran ("steal" of /proc/stat, over every CPU): a threaded
// figure taken while it is high measures the host machine, not the code.
class StealMeter {
public:
    StealMeter() : start_(read()) {}
    void report(benchmark::State& state) const
    {
        const Ticks end = read();
        const double total = static_cast<double>(end.total - start_.total);
        if (total > 0) {
            state.counters["steal%"] = 100.0 * static_cast<double>(end.steal - start_.steal) / total;
        }
    }

private:
    struct Ticks {
        unsigned long long total = 0;
        unsigned long long steal = 0;
    };
    static Ticks read()
    {
        Ticks t;
        std::ifstream stat("/proc/stat");
        std::string cpu;
        stat >> cpu;
        unsigned long long value = 0;
        for (int field = 0; field < 8 && stat >> value; ++field) {
            t.total += value;
            if (field == 7) {
                t.steal = value;
            }
        }
        return t;
    }
    Ticks start_;
};

void perPixelIterationWall(benchmark::State& state, double seconds, const Shape& shape)
{
    state.counters["ns/px/it"] =
        1e9 * seconds / (pixels(shape) * kIterations * static_cast<double>(state.iterations()));
}

// The front end's module on a uint8 image guided by itself, as a user's
// call makes it: the class read and written by the module, the guide maps
// smoothed by the module itself.
void colourModuleBenchmark(benchmark::State& state, Order order, int channels, Shape shape, int threads)
{
    const std::vector<double> planes = colourPlanes(shape, channels);
    mxArray* image = testhost::array(mxUINT8_CLASS, {static_cast<std::size_t>(shape.M),
                                                     static_cast<std::size_t>(shape.N),
                                                     static_cast<std::size_t>(channels)});
    unsigned char* bytes = static_cast<unsigned char*>(mxGetData(image));
    for (std::size_t i = 0; i < planes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(std::lround(255.0 * std::min(std::max(planes[i], 0.0), 1.0)));
    }
    mxArray* none = testhost::array(mxDOUBLE_CLASS, {0, 0});
    mxArray* taps = testhost::doubleMatrix(1, 3, std::vector<double>(kA, kA + 3));
    mxArray* scalars[] = {testhost::scalar(order == Order::first ? 1.0 : 3.0), testhost::scalar(kSigmaS),
                          testhost::scalar(kSigmaR), testhost::scalar(0.0), testhost::scalar(0.5),
                          testhost::scalar(kIterations), testhost::scalar(threads), testhost::scalar(1.0),
                          testhost::scalar(1.0)};
    const std::vector<const mxArray*> inputs = {image,      none,       scalars[0], taps,       scalars[1], scalars[2],
                                                scalars[3], scalars[4], scalars[5], scalars[6], scalars[7], scalars[8]};
    double seconds = 0.0;
    const StealMeter steal;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const testhost::Call call = testhost::run(edgesmoothFrontEndMex, 1, inputs);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (call.raised || call.output == nullptr) {
            state.SkipWithError(call.raised ? call.message.c_str() : "no output");
            break;
        }
        benchmark::DoNotOptimize(call.output);
    }
    perPixelIterationWall(state, seconds, shape);
    steal.report(state);
    for (mxArray* a : scalars) {
        testhost::release(a);
    }
    testhost::release(taps);
    testhost::release(none);
    testhost::release(image);
}

// The bytes the filter of C channels streams per pixel of a call, the
// same count the streaming floor makes: per iteration both passes read each
// lag's distances and read and write every channel's working image, and the
// distance layout reads and writes every map once.
double colourFilterBytesPerPixel(Order order, int channels)
{
    const int lags = describe(order).lags;
    return kIterations * 2.0 * (8.0 * lags + 16.0 * channels) + 2.0 * lags * 16.0;
}

// The filter alone on C channels and T threads: no host, its arrays touched
// before the clock starts, so the figure is the filter's own and its gain
// with T is the core's.
void colourFilterBenchmark(benchmark::State& state, Order order, int channels, Shape shape, int threads)
{
    const std::vector<double> planes = colourPlanes(shape, channels);
    TimedProblem timed(order, shape, planes, channels, threads);
    double seconds = 0.0;
    const StealMeter steal;
    for (auto _ : state) {
        timed.refreshMaps();
        const auto start = std::chrono::steady_clock::now();
        smoothRecursive(timed.problem, bestIsa());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(timed.output());
        benchmark::ClobberMemory();
    }
    perPixelIterationWall(state, seconds, shape);
    steal.report(state);
    state.counters["GB/s"] = colourFilterBytesPerPixel(order, channels) * pixels(shape) *
                             static_cast<double>(state.iterations()) / seconds / 1e9;
}

// The memory's own streaming rate on T threads, the ceiling of any pass
// that streams planes larger than the caches: a 512 MiB array read and
// written once, claimed by the threads in blocks of 2^16 elements as the
// filter's bands are. ns/px is per element (16 bytes
// moved).
void streamThreadsBenchmark(benchmark::State& state, int threads)
{
    const std::ptrdiff_t count = std::ptrdiff_t{64} << 20;
    std::vector<double> a(static_cast<std::size_t>(count), 1.0);
    double* data = a.data();
    const auto share = [data](int, std::ptrdiff_t begin, std::ptrdiff_t end) {
        for (std::ptrdiff_t i = begin; i < end; ++i) {
            data[i] = 0.5 * data[i] + 1.0;
        }
    };
    double seconds = 0.0;
    const StealMeter steal;
    WorkerTeam team(threads);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        team.forEachBlock(threads, count, std::ptrdiff_t{1} << 16, share);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    const double elements = static_cast<double>(count) * static_cast<double>(state.iterations());
    state.counters["ns/px"] = 1e9 * seconds / elements;
    state.counters["GB/s"] = 16.0 * elements / seconds / 1e9;
    steal.report(state);
}

#if EDGESMOOTH_HAVE_OPENCV
void openCvColourBenchmark(benchmark::State& state, int channels, Shape shape, int threads)
{
    const std::vector<double> planes = colourPlanes(shape, channels);
    const std::size_t count = static_cast<std::size_t>(pixels(shape));
    cv::Mat image(shape.M, shape.N, channels == 3 ? CV_32FC3 : CV_32F);
    for (std::int32_t i = 0; i < shape.M; ++i) {
        float* row = image.ptr<float>(i);
        for (std::int32_t j = 0; j < shape.N; ++j) {
            for (int c = 0; c < channels; ++c) {
                row[j * channels + c] = static_cast<float>(
                    planes[static_cast<std::size_t>(c) * count + static_cast<std::size_t>(i) +
                           static_cast<std::size_t>(j) * shape.M]);
            }
        }
    }
    cv::setNumThreads(threads);
    double seconds = 0.0;
    const StealMeter steal;
    for (auto _ : state) {
        cv::Mat out;
        const auto start = std::chrono::steady_clock::now();
        cv::ximgproc::dtFilter(image, image, out, kSigmaS, kSigmaR, cv::ximgproc::DTF_RF, kIterations);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(1);
    perPixelIterationWall(state, seconds, shape);
    steal.report(state);
}
#endif

const char* channelLabel(int channels) { return channels == 3 ? "rgb" : "grey"; }
std::string colourModuleName(Order order, int channels, const Shape& shape, int threads)
{
    return "colour_module/" + orderLabel(order) + "/" + channelLabel(channels) + "/" + shape.label() +
           "/threads:" + std::to_string(threads);
}
std::string colourFilterName(Order order, int channels, const Shape& shape, int threads)
{
    return "colour_filter/" + orderLabel(order) + "/" + channelLabel(channels) + "/" + shape.label() +
           "/threads:" + std::to_string(threads);
}
std::string streamThreadsName(int threads) { return "stream/threads:" + std::to_string(threads); }
std::string openCvColourName(int channels, const Shape& shape, int threads)
{
    return std::string("opencv_dtfilter_rf_colour/") + channelLabel(channels) + "/" + shape.label() +
           "/threads:" + std::to_string(threads);
}

std::string filterName(Order order, Isa isa, const Shape& shape)
{
    return orderLabel(order) + "/" + isaName(isa) + "/" + shape.label();
}
std::string strideName(Order order, const Shape& shape)
{
    return "stride_check/" + filterName(order, bestIsa(), shape);
}
std::string expName(const char* form, const ExpRange& range)
{
    return std::string("exp/") + form + "/" + range.name;
}
std::string moduleName(const Module& module, const Shape& shape)
{
    return std::string("module/") + module.name + "/" + shape.label();
}
std::string openCvName(const Shape& shape) { return "opencv_dtfilter_rf/" + shape.label(); }
std::string linePassName(Order order, Isa isa)
{
    return "floor/line_pass/" + orderLabel(order) + "/" + isaName(isa);
}
std::string streamName(Order order, const Shape& shape)
{
    return "floor/stream/" + orderLabel(order) + "/" + shape.label();
}
std::string referenceName(Order order, const Shape& shape)
{
    return "reference/" + orderLabel(order) + "/" + shape.label();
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

benchmark::internal::Benchmark* inMilliseconds(benchmark::internal::Benchmark* b)
{
    return b->Unit(benchmark::kMillisecond);
}

// A floor is the least a step can cost: the fastest of five runs, which on
// a shared machine is the one least disturbed (the median moves by a third
// when other work streams memory).
void floorRuns(benchmark::internal::Benchmark* b)
{
    b->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

void registerBenchmarks()
{
    std::vector<Shape> filterShapes(std::begin(kSquares), std::end(kSquares));
    filterShapes.insert(filterShapes.end(), std::begin(kThin), std::end(kThin));
    for (Order order : allOrders()) {
        for (Isa isa : supportedIsas()) {
            for (const Shape& shape : filterShapes) {
                inMilliseconds(benchmark::RegisterBenchmark(filterName(order, isa, shape).c_str(),
                                                            filterBenchmark, order, isa, shape));
            }
        }
    }
    for (Order order : allOrders()) {
        for (const Shape& shape : kStrideShapes) {
            // Medians of five runs: the check compares two figures a few per cent apart.
            inMilliseconds(benchmark::RegisterBenchmark(strideName(order, shape).c_str(),
                                                        filterBenchmark, order, bestIsa(), shape)
                               ->Repetitions(5)
                               ->ReportAggregatesOnly(true));
        }
    }
    for (Order order : allOrders()) {
#if EDGESMOOTH_BENCH_SWEEPS
        for (Isa isa : supportedIsas()) {
            if (linePassFor(order, isa) != nullptr) {
                floorRuns(benchmark::RegisterBenchmark(linePassName(order, isa).c_str(), linePassBenchmark,
                                                       order, isa));
            }
        }
#endif
        for (const Shape& shape : kSquares) {
            floorRuns(inMilliseconds(benchmark::RegisterBenchmark(streamName(order, shape).c_str(),
                                                                  streamBenchmark, order, shape)));
        }
    }
    for (const ExpRange& range : kExpRanges) {
        for (Isa isa : supportedIsas()) {
            benchmark::RegisterBenchmark(expName(isaName(isa), range).c_str(), [isa, range](benchmark::State& s) {
                expBenchmark(s, range, [isa](double* out, const double* in, std::size_t n) {
                    edgesmooth::expArray(isa, out, in, n);
                });
            });
        }
        benchmark::RegisterBenchmark(expName("std::exp", range).c_str(), [range](benchmark::State& s) {
            expBenchmark(s, range, libcExpArray);
        });
    }
    for (Order order : allOrders()) {
        inMilliseconds(benchmark::RegisterBenchmark(referenceName(order, kSquares[0]).c_str(),
                                                    referenceBenchmark, order, kSquares[0]));
    }
#if EDGESMOOTH_HAVE_OPENCV
    for (const Shape& shape : kSquares) {
        inMilliseconds(
            benchmark::RegisterBenchmark(openCvName(shape).c_str(), openCvBenchmark, shape));
    }
#endif
    for (const Shape& shape : kModuleShapes) {
        for (const Module& module : kModules) {
            inMilliseconds(benchmark::RegisterBenchmark(moduleName(module, shape).c_str(),
                                                        moduleBenchmark, module, shape));
        }
    }
    const int all = coresAllowed();
    // 1, 2, 4, 8 threads (those below the cores allowed) and every core.
    std::vector<int> scaling = {1};
    for (int t : kScalingThreads) {
        if (t < all) {
            scaling.push_back(t);
        }
    }
    if (all > 1) {
        scaling.push_back(all);
    }
    const std::vector<int> ends = all > 1 ? std::vector<int>{1, all} : std::vector<int>{1};
    for (int t : scaling) {
        benchmark::RegisterBenchmark(streamThreadsName(t).c_str(), streamThreadsBenchmark, t)->UseRealTime();
    }
    for (const Shape& shape : kColourFilterShapes) {
        for (int channels : {1, 3}) {
            for (Order order : allOrders()) {
                const bool curve = channels == 3 && shape.M == 2048 && order == Order::first;
                for (int t : curve ? scaling : ends) {
                    inMilliseconds(benchmark::RegisterBenchmark(colourFilterName(order, channels, shape, t).c_str(),
                                                                colourFilterBenchmark, order, channels, shape, t)
                                       ->UseRealTime());
                }
            }
        }
    }
    for (const Shape& shape : kColourShapes) {
        for (int channels : {1, 3}) {
            std::vector<int> counts = {1};
            if (channels == 3 && shape.M == 2048) {
                for (int t : kScalingThreads) {
                    if (t < all) {
                        counts.push_back(t);
                    }
                }
            }
            if (all > 1) {
                counts.push_back(all);
            }
            for (Order order : allOrders()) {
                for (int t : (order == Order::first ? counts : std::vector<int>{1, all})) {
                    if (t > all) {
                        continue;
                    }
                    inMilliseconds(benchmark::RegisterBenchmark(colourModuleName(order, channels, shape, t).c_str(),
                                                                colourModuleBenchmark, order, channels, shape, t)
                                       ->UseRealTime());
                }
            }
#if EDGESMOOTH_HAVE_OPENCV
            for (int t : {1, all}) {
                if (t == all && all == 1) {
                    continue;
                }
                inMilliseconds(benchmark::RegisterBenchmark(openCvColourName(channels, shape, t).c_str(),
                                                            openCvColourBenchmark, channels, shape, t)
                                   ->UseRealTime());
            }
#endif
        }
    }
}

// The console table, then the ratios. Each benchmark's figure (ns/px/it, or
// ns/elem for exp) is its median aggregate when one was reported, else the
// median of its runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            auto counter = run.counters.find("ns/px/it");
            for (const char* other : {"ns/elem", "ns/px"}) {
                if (counter == run.counters.end()) {
                    counter = run.counters.find(other);
                }
            }
            if (counter == run.counters.end()) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration) {
                runs_[name].push_back(counter->second.value);
            } else if (run.aggregate_name == "median" || run.aggregate_name == "min") {
                aggregates_[run.aggregate_name][name] = counter->second.value;
            }
        }
    }

    // One table: a row per label, a column per heading; each cell divides
    // the figures of two benchmarks named by `cell(row, column)`. Rows with
    // no figure (benchmarks filtered out or not built) are left out.
    template <class Cell>
    void printTable(const std::string& title, const std::vector<std::string>& rows,
                    const std::vector<std::string>& columns, Cell cell) const
    {
        std::vector<std::pair<std::string, std::vector<double>>> table;
        for (const auto& row : rows) {
            std::vector<double> ratios;
            bool any = false;
            for (const auto& column : columns) {
                const std::pair<std::string, std::string> names = cell(row, column);
                ratios.push_back(ratio(names.first, names.second));
                any = any || ratios.back() > 0;
            }
            if (any) {
                table.emplace_back(row, ratios);
            }
        }
        if (table.empty()) {
            return;
        }
        std::printf("\n%-46s", title.c_str());
        for (const auto& column : columns) {
            std::printf("%12s", column.c_str());
        }
        std::printf("\n");
        for (const auto& [row, ratios] : table) {
            std::printf("%-46s", row.c_str());
            for (double r : ratios) {
                if (r > 0) {
                    std::printf("%12.2f", r);
                } else {
                    std::printf("%12s", "-");
                }
            }
            std::printf("\n");
        }
    }

    // The figure of one benchmark over another's, 0 when either is missing.
    double ratio(const std::string& numerator, const std::string& denominator) const
    {
        const double n = figure(numerator);
        const double d = figure(denominator);
        return n > 0 && d > 0 ? n / d : 0.0;
    }

    // A benchmark's figure, 0 when it did not run: its `aggregate` (the
    // median, or for floors the minimum) when one was reported.
    double figure(const std::string& name, const char* aggregate = "median") const
    {
        const auto found = aggregates_.find(aggregate);
        if (found != aggregates_.end()) {
            const auto value = found->second.find(name);
            if (value != found->second.end()) {
                return value->second;
            }
        }
        const auto runs = runs_.find(name);
        if (runs == runs_.end() || runs->second.empty()) {
            return 0.0;
        }
        std::vector<double> v = runs->second;
        std::sort(v.begin(), v.end());
        const std::size_t h = v.size() / 2;
        return v.size() % 2 == 1 ? v[h] : (v[h - 1] + v[h]) / 2;
    }

private:
    std::map<std::string, std::vector<double>> runs_;
    std::map<std::string, std::map<std::string, double>> aggregates_;  // by aggregate, then name
};

// Each square filter against its two floors, in ns per pixel and
// iteration. The compute floor is what a pixel's arithmetic costs with
// nothing waiting for memory: its 2 x lags exps (one per tap and pass, at
// the speed of exp alone) and two line passes in cache. The streaming floor
// moves the passes' bytes and does nothing else.
struct FloorRow {
    std::string key;  // "first_order avx2 1024x1024", as recorded
    double figure, expPart, passes, stream;
    double compute() const { return expPart > 0 && passes > 0 ? expPart + passes : 0.0; }
    double computeRatio() const { return compute() > 0 ? figure / compute() : 0.0; }
    double streamRatio() const { return stream > 0 ? figure / stream : 0.0; }
};

std::vector<FloorRow> floorRows(const RatioReporter& reporter)
{
    std::vector<FloorRow> rows;
    for (Order order : allOrders()) {
        const int lags = describe(order).lags;
        for (Isa isa : supportedIsas()) {
            const double exp = reporter.figure(expName(isaName(isa), kExpRanges[0]));
            for (const Shape& shape : kSquares) {
                FloorRow row{orderLabel(order) + " " + isaName(isa) + " " + shape.label(),
                             reporter.figure(filterName(order, isa, shape)), exp * 2 * lags,
                             2 * reporter.figure(linePassName(order, isa), "min"),
                             reporter.figure(streamName(order, shape), "min")};
                if (row.figure > 0 && (row.compute() > 0 || row.stream > 0)) {
                    rows.push_back(row);
                }
            }
        }
    }
    return rows;
}

// "key compute stream" a line; '#' starts a comment.
std::map<std::string, std::pair<double, double>> readRecordedRatios(const std::string& path)
{
    std::map<std::string, std::pair<double, double>> recorded;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string order, isa, size;
        double compute = 0, stream = 0;
        if (fields >> order >> isa >> size >> compute >> stream) {
            recorded[order + " " + isa + " " + size] = {compute, stream};
        }
    }
    return recorded;
}

std::string cpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown CPU";
}

void writeRecordedRatios(const std::string& path, const std::vector<FloorRow>& rows)
{
    std::ofstream out(path);
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    out << "# Each square filter's time over its compute floor and over its streaming floor\n"
        << "# (benchmarks/filter_benchmarks.cpp), one pinned core, " << kIterations << " iterations.\n"
        << "# scripts/run.sh bench warns when both ratios of a filter pass " << kGuardFactor
        << " x the ones here;\n# EDGESMOOTH_RECORD_RATIOS=1 scripts/run.sh bench rewrites this file.\n"
        << "# " << when << ", " << cpuModel() << "\n"
        << "# order isa size x_compute x_streaming\n";
    char line[160];
    for (const FloorRow& row : rows) {
        std::snprintf(line, sizeof line, "%s %.3f %.3f\n", row.key.c_str(), row.computeRatio(), row.streamRatio());
        out << line;
    }
}

// The floor table, then the guard: with EDGESMOOTH_RECORD_RATIOS=1 the
// ratios are written to EDGESMOOTH_RECORDED_RATIOS, otherwise compared
// with the ones written there, a line for each filter whose ratios to both
// floors passed kGuardFactor times their records and one line of summary.
// Both: a filter that got slower raises both ratios, while a floor measured
// while other work shared the machine moves one (the streaming floor by a
// quarter between runs here).
void printFloors(const RatioReporter& reporter)
{
    const std::vector<FloorRow> rows = floorRows(reporter);
    if (rows.empty()) {
        return;
    }
    std::printf("\nFloors, ns/px/it: compute = exp (alone) x 2 lags + 2 line passes over a band in cache;\n"
                "streaming = the passes' (lags + 2) x 16 B/px/it moved contiguously\n");
    std::printf("%-30s%9s%9s%9s%9s%11s%11s%11s\n", "", "figure", "exp", "passes", "compute", "x compute",
                "streaming", "x stream");
    const auto cell = [](double v, const char* format) {
        char text[32];
        if (v > 0) {
            std::snprintf(text, sizeof text, format, v);
        } else {
            std::snprintf(text, sizeof text, "%s", "-");
        }
        return std::string(text);
    };
    for (const FloorRow& row : rows) {
        std::printf("%-30s%9s%9s%9s%9s%11s%11s%11s\n", row.key.c_str(), cell(row.figure, "%.2f").c_str(),
                    cell(row.expPart, "%.2f").c_str(), cell(row.passes, "%.2f").c_str(),
                    cell(row.compute(), "%.2f").c_str(),
                    cell(row.computeRatio(), "%.2f").c_str(), cell(row.stream, "%.2f").c_str(),
                    cell(row.streamRatio(), "%.2f").c_str());
    }

    const char* path = std::getenv("EDGESMOOTH_RECORDED_RATIOS");
    const char* record = std::getenv("EDGESMOOTH_RECORD_RATIOS");
    std::printf("\n");
    if (path == nullptr || *path == '\0') {
        std::printf("floor guard: no record to compare with (EDGESMOOTH_RECORDED_RATIOS is unset)\n");
        return;
    }
    if (record != nullptr && std::strcmp(record, "1") == 0) {
        writeRecordedRatios(path, rows);
        std::printf("floor guard: %zu ratios recorded in %s\n", rows.size(), path);
        return;
    }
    const auto recorded = readRecordedRatios(path);
    int checked = 0, above = 0;
    for (const FloorRow& row : rows) {
        const auto found = recorded.find(row.key);
        if (found == recorded.end()) {
            continue;
        }
        ++checked;
        const std::pair<double, double> now = {row.computeRatio(), row.streamRatio()};
        const std::pair<double, double> then = found->second;
        // Every ratio that both runs have must be above; a floor that did
        // not run is left out.
        int compared = 0, ratiosAbove = 0;
        const std::pair<double, double> pairs[] = {{now.first, then.first}, {now.second, then.second}};
        for (const auto& [n, t] : pairs) {
            if (n > 0 && t > 0) {
                ++compared;
                ratiosAbove += n > kGuardFactor * t ? 1 : 0;
            }
        }
        if (compared > 0 && ratiosAbove == compared) {
            ++above;
            std::printf("floor guard: WARNING %s at %.2f x its compute floor (recorded %.2f), %.2f x its "
                        "streaming floor (recorded %.2f): is a working stride or band layout off?\n",
                        row.key.c_str(), now.first, then.first, now.second, then.second);
        }
    }
    std::printf("floor guard: %d of %zu filters compared with %s, %d above %.1f x the recorded ratios to "
                "both floors\n",
                checked, rows.size(), path, above, kGuardFactor);
}

void printRatios(const RatioReporter& reporter)
{
    const std::vector<Isa> isas = supportedIsas();
    std::vector<std::string> orderRows, vectorRows;
    std::map<std::string, std::pair<Order, Isa>> rowOf;
    for (Order order : allOrders()) {
        for (Isa isa : isas) {
            const std::string label = std::string(describe(order).name) + " " + isaName(isa);
            rowOf[label] = {order, isa};
            orderRows.push_back(label);
            if (isa != Isa::scalar) {
                vectorRows.push_back(label);
            }
        }
    }
    const auto labels = [](const Shape* begin, const Shape* end) {
        std::vector<std::string> v;
        for (const Shape* s = begin; s != end; ++s) {
            v.push_back(s->label());
        }
        return v;
    };
    std::map<std::string, Shape> shapeOf;
    for (const Shape& s : kSquares) {
        shapeOf[s.label()] = s;
    }
    for (const Shape& s : kThin) {
        shapeOf[s.label()] = s;
    }
    const std::vector<std::string> squares = labels(std::begin(kSquares), std::end(kSquares));
    const std::vector<std::string> thin = labels(std::begin(kThin), std::end(kThin));
    std::vector<std::string> allShapes = squares;
    allShapes.insert(allShapes.end(), thin.begin(), thin.end());

    std::printf("\nRatios (%d iterations; from the median rows when repeated)\n", kIterations);
    reporter.printTable("ours / OpenCV DTF_RF, per px per iteration", orderRows, squares,
                        [&](const std::string& row, const std::string& column) {
                            const auto [order, isa] = rowOf.at(row);
                            return std::make_pair(filterName(order, isa, shapeOf.at(column)),
                                                  openCvName(shapeOf.at(column)));
                        });
    std::vector<std::string> moduleRows;
    for (const Module& module : kModules) {
        moduleRows.push_back(module.name);
    }
    reporter.printTable("whole module call / dtFilter call (empty: the test host alone)", moduleRows,
                        labels(std::begin(kModuleShapes), std::end(kModuleShapes)),
                        [&](const std::string& row, const std::string& column) {
                            const Shape shape = shapeOf.at(column);
                            const Module& module = *std::find_if(
                                std::begin(kModules), std::end(kModules),
                                [&](const Module& m) { return row == m.name; });
                            return std::make_pair(moduleName(module, shape), openCvName(shape));
                        });
    reporter.printTable("thin / " + kSquareOfThin.label() + ", per pixel", orderRows, thin,
                        [&](const std::string& row, const std::string& column) {
                            const auto [order, isa] = rowOf.at(row);
                            return std::make_pair(filterName(order, isa, shapeOf.at(column)),
                                                  filterName(order, isa, kSquareOfThin));
                        });
    reporter.printTable("instruction set / scalar", vectorRows, allShapes,
                        [&](const std::string& row, const std::string& column) {
                            const auto [order, isa] = rowOf.at(row);
                            return std::make_pair(filterName(order, isa, shapeOf.at(column)),
                                                  filterName(order, Isa::scalar, shapeOf.at(column)));
                        });
    std::vector<std::string> expRows, rangeColumns;
    for (Isa isa : isas) {
        expRows.push_back(isaName(isa));
    }
    for (const ExpRange& range : kExpRanges) {
        rangeColumns.push_back(range.name);
    }
    reporter.printTable("exp / std::exp loop, per element", expRows, rangeColumns,
                        [&](const std::string& row, const std::string& column) {
                            const ExpRange* range = std::find_if(
                                std::begin(kExpRanges), std::end(kExpRanges),
                                [&](const ExpRange& r) { return column == r.name; });
                            return std::make_pair(expName(row.c_str(), *range), expName("std::exp", *range));
                        });
    const std::string best = isaName(bestIsa());
    std::vector<std::string> orderNames;
    for (Order order : allOrders()) {
        orderNames.push_back(describe(order).name);
    }
    reporter.printTable("reference / ours (" + best + "), per px per iteration", orderNames,
                        {kSquares[0].label()}, [&](const std::string& row, const std::string&) {
                            const Order order = rowOf.at(row + " " + best).first;
                            return std::make_pair(referenceName(order, kSquares[0]),
                                                  filterName(order, bestIsa(), kSquares[0]));
                        });
    // The colour module: RGB against grey per pixel, the threads' gain, and dtFilter.
    const int all = coresAllowed();
    std::vector<std::string> colourRows;
    for (Order order : allOrders()) {
        colourRows.push_back(describe(order).name);
    }
    const std::vector<std::string> colourShapes = labels(std::begin(kColourShapes), std::end(kColourShapes));
    std::map<std::string, Shape> colourShapeOf;
    for (const Shape& s : kColourShapes) {
        colourShapeOf[s.label()] = s;
    }
    const auto orderOf = [&](const std::string& row) { return rowOf.at(row + " " + best).first; };
    reporter.printTable("colour module, RGB / grey per pixel, 1 thread", colourRows, colourShapes,
                        [&](const std::string& row, const std::string& column) {
                            const Shape shape = colourShapeOf.at(column);
                            return std::make_pair(colourModuleName(orderOf(row), 3, shape, 1),
                                                  colourModuleName(orderOf(row), 1, shape, 1));
                        });
    std::vector<std::string> threadColumns;
    for (int t : kScalingThreads) {
        if (t < all) {
            threadColumns.push_back("T=" + std::to_string(t));
        }
    }
    threadColumns.push_back("T=" + std::to_string(all));
    std::vector<std::string> scalingRows;
    for (const std::string& order : colourRows) {
        for (const char* channels : {"grey", "rgb"}) {
            for (const std::string& shape : colourShapes) {
                scalingRows.push_back(order + " " + channels + " " + shape);
            }
        }
    }
    const auto parseRow = [&](const std::string& row, int& channels, Shape& shape) {
        const std::size_t second = row.rfind(' ');
        const std::size_t first = row.rfind(' ', second - 1);
        channels = row.substr(first + 1, second - first - 1) == "rgb" ? 3 : 1;
        shape = colourShapeOf.at(row.substr(second + 1));
        return orderOf(row.substr(0, first));
    };
    reporter.printTable("colour module, 1 thread / T threads (wall)", scalingRows, threadColumns,
                        [&](const std::string& row, const std::string& column) {
                            int channels;
                            Shape shape;
                            const Order order = parseRow(row, channels, shape);
                            const int t = std::stoi(column.substr(2));
                            return std::make_pair(colourModuleName(order, channels, shape, 1),
                                                  colourModuleName(order, channels, shape, t));
                        });
    reporter.printTable("colour module / dtFilter (colour guide), same threads", scalingRows,
                        {"T=1", "T=" + std::to_string(all)},
                        [&](const std::string& row, const std::string& column) {
                            int channels;
                            Shape shape;
                            const Order order = parseRow(row, channels, shape);
                            const int t = std::stoi(column.substr(2));
                            return std::make_pair(colourModuleName(order, channels, shape, t),
                                                  openCvColourName(channels, shape, t));
                        });
    // The filter alone: RGB against grey beside the ratio of their streamed
    // bytes, the bound when both stream from memory; its gain with the
    // threads beside the memory's own; the bandwidth it reaches.
    const std::vector<std::string> filterShapes =
        labels(std::begin(kColourFilterShapes), std::end(kColourFilterShapes));
    std::map<std::string, Shape> filterShapeOf;
    for (const Shape& s : kColourFilterShapes) {
        filterShapeOf[s.label()] = s;
    }
    reporter.printTable("colour filter, RGB / grey per pixel, 1 thread", colourRows, filterShapes,
                        [&](const std::string& row, const std::string& column) {
                            const Shape shape = filterShapeOf.at(column);
                            return std::make_pair(colourFilterName(orderOf(row), 3, shape, 1),
                                                  colourFilterName(orderOf(row), 1, shape, 1));
                        });
    if (reporter.figure(colourFilterName(Order::first, 3, kColourFilterShapes[0], 1)) > 0) {
        for (Order order : allOrders()) {
            std::printf("  streamed bytes, RGB / grey, %s: %.2f\n", describe(order).name,
                        colourFilterBytesPerPixel(order, 3) / colourFilterBytesPerPixel(order, 1));
        }
    }
    // Rows of the threads' tables: the memory's stream, then each order's
    // grey and RGB filter at the largest size.
    struct ScalingRow {
        std::string label;
        bool stream;
        Order order;
        int channels;
    };
    const Shape& largest = kColourFilterShapes[2];
    std::vector<ScalingRow> scalingOfFilter = {{"memory (stream)", true, Order::first, 0}};
    for (Order order : allOrders()) {
        for (int channels : {1, 3}) {
            scalingOfFilter.push_back({std::string(describe(order).name) + " " + channelLabel(channels) + " " +
                                           largest.label(),
                                       false, order, channels});
        }
    }
    std::vector<std::string> scalingLabels;
    std::map<std::string, ScalingRow> scalingRowOf;
    for (const ScalingRow& r : scalingOfFilter) {
        scalingLabels.push_back(r.label);
        scalingRowOf[r.label] = r;
    }
    const auto benchmarkOf = [&](const ScalingRow& r, int t) {
        return r.stream ? streamThreadsName(t) : colourFilterName(r.order, r.channels, largest, t);
    };
    reporter.printTable("colour filter, 1 thread / T threads (wall)", scalingLabels, threadColumns,
                        [&](const std::string& row, const std::string& column) {
                            const ScalingRow& r = scalingRowOf.at(row);
                            return std::make_pair(benchmarkOf(r, 1), benchmarkOf(r, std::stoi(column.substr(2))));
                        });
    // GB/s: the bytes a pixel moves (16 an element for the stream, the
    // filter's streamed bytes of a call) over its ns (per iteration times
    // the iterations, for the filter).
    std::vector<std::string> reachedColumns = {"T=1"};
    for (const std::string& column : threadColumns) {
        if (column != reachedColumns[0]) {
            reachedColumns.push_back(column);
        }
    }
    const auto reached = [&](const ScalingRow& r, const std::string& column) {
        const double ns = reporter.figure(benchmarkOf(r, std::stoi(column.substr(2))));
        if (ns <= 0) {
            return 0.0;
        }
        return r.stream ? 16.0 / ns : colourFilterBytesPerPixel(r.order, r.channels) / (ns * kIterations);
    };
    bool header = false;
    for (const ScalingRow& r : scalingOfFilter) {
        if (std::none_of(reachedColumns.begin(), reachedColumns.end(),
                         [&](const std::string& column) { return reached(r, column) > 0; })) {
            continue;
        }
        if (!header) {
            std::printf("\n%-46s", "colour filter, GB/s streamed (wall)");
            for (const std::string& column : reachedColumns) {
                std::printf("%12s", column.c_str());
            }
            std::printf("\n");
            header = true;
        }
        std::printf("%-46s", r.label.c_str());
        for (const std::string& column : reachedColumns) {
            const double gbs = reached(r, column);
            if (gbs > 0) {
                std::printf("%12.1f", gbs);
            } else {
                std::printf("%12s", "-");
            }
        }
        std::printf("\n");
    }
    // One line per order for scripts/run.sh bench, which warns above its limit.
    const Shape& power = kStrideShapes[0];
    const Shape& neighbour = kStrideShapes[1];
    std::printf("\n");
    for (Order order : allOrders()) {
        const double ratio =
            reporter.ratio(strideName(order, power), strideName(order, neighbour));
        if (ratio > 0) {
            std::printf("stride check: %s %s, %s / %s per pixel: %.2f\n", describe(order).name,
                        best.c_str(), power.label().c_str(), neighbour.label().c_str(), ratio);
        }
    }
    printFloors(reporter);
}

// Colour only on a terminal, unless --benchmark_color says otherwise.
bool wantsColour(int argc, char** argv)
{
    const char* flag = "--benchmark_color=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            const std::string value = argv[i] + std::strlen(flag);
            if (value != "auto") {
                return value == "true" || value == "yes" || value == "1";
            }
        }
    }
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) != 0 && term != nullptr && std::strcmp(term, "dumb") != 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool colour = wantsColour(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
#if EDGESMOOTH_HAVE_OPENCV
    cv::setNumThreads(1);
#endif
    testhost::setIdentityImfilter(true);
    testhost::setMarkUnset(false);
    testhost::setCheckInputs(false);
    registerBenchmarks();
    RatioReporter reporter(colour ? benchmark::ConsoleReporter::OO_ColorTabular
                                  : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}

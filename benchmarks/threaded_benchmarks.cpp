// The benchmarks named .../threads:T, timed by the wall clock (the CPU time
// of T threads is T times the wait): the memory's own stream, the filter
// alone on grey and RGB images, the front end's module on a whole call,
// and dtFilter with a colour guide, each on 1 to every core allowed.
#include "bench_common.h"

#include "common/parallel.h"
#include "testhost.h"

#if EDGESMOOTH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/ximgproc.hpp>
#endif

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

extern "C" void edgesmoothFrontEndMex(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace edgesmooth::bench {

namespace {

// The front end's own module on a grey or RGB image guided by itself (the
// joint guide), and dtFilter on the same image in float32, on T threads.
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
    // The options by name: the scales, threshold 0, guide sigma 0.5, the
    // iterations and threads; the joint colour guide, the module's own guide
    // smoothing and missing pixels filled by default.
    std::vector<std::pair<std::string, mxArray*>> fields = {
        {"Order", testhost::scalar(order == Order::first ? 1.0 : 3.0)}, {"SpatialSigma", testhost::scalar(kSigmaS)},
        {"RangeSigma", testhost::scalar(kSigmaR)},                      {"Threshold", testhost::scalar(0.0)},
        {"GuideSigma", testhost::scalar(0.5)},                          {"Iterations", testhost::scalar(kIterations)},
        {"Threads", testhost::scalar(threads)}};
    if (order == Order::third) {
        fields.push_back({"Taps", testhost::doubleMatrix(1, 3, std::vector<double>(kA, kA + 3))});
    }
    mxArray* options = testhost::structure(fields);
    const std::vector<const mxArray*> inputs = {image, options};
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
    testhost::release(options);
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

// 1, then 2, 4, 8 (those below the cores allowed), then every core.
std::vector<int> scalingThreads(int all)
{
    std::vector<int> scaling = {1};
    for (int t : kScalingThreads) {
        if (t < all) {
            scaling.push_back(t);
        }
    }
    if (all > 1) {
        scaling.push_back(all);
    }
    return scaling;
}

// The filter's threads curve at RGB 2048x2048, first order; its other
// cases on one thread and on every core.
void registerColourFilters(int all)
{
    const std::vector<int> ends = all > 1 ? std::vector<int>{1, all} : std::vector<int>{1};
    for (const Shape& shape : kColourFilterShapes) {
        for (int channels : {1, 3}) {
            for (Order order : allOrders()) {
                const bool curve = channels == 3 && shape.M == 2048 && order == Order::first;
                for (int t : curve ? scalingThreads(all) : ends) {
                    inMilliseconds(benchmark::RegisterBenchmark(
                                       colourFilterName(order, channels, shape, t).c_str(),
                                       colourFilterBenchmark, order, channels, shape, t)
                                       ->UseRealTime());
                }
            }
        }
    }
}

// The module's threads curve for the first order at RGB 2048x2048, and
// dtFilter on one thread and every core beside each case.
void registerColourModules(int all)
{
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
                    inMilliseconds(benchmark::RegisterBenchmark(
                                       colourModuleName(order, channels, shape, t).c_str(),
                                       colourModuleBenchmark, order, channels, shape, t)
                                       ->UseRealTime());
                }
            }
#if EDGESMOOTH_HAVE_OPENCV
            for (int t : {1, all}) {
                if (t == all && all == 1) {
                    continue;
                }
                inMilliseconds(benchmark::RegisterBenchmark(
                                   openCvColourName(channels, shape, t).c_str(),
                                   openCvColourBenchmark, channels, shape, t)
                                   ->UseRealTime());
            }
#endif
        }
    }
}

// "T=2" and the like: the threads below the cores allowed, then all of them.
std::vector<std::string> threadColumns()
{
    const int all = coresAllowed();
    std::vector<std::string> columns;
    for (int t : kScalingThreads) {
        if (t < all) {
            columns.push_back("T=" + std::to_string(t));
        }
    }
    columns.push_back("T=" + std::to_string(all));
    return columns;
}

int threadsOf(const std::string& column) { return std::stoi(column.substr(2)); }

// A row of the module's threads tables, "first order rgb 2048x2048".
struct ColourCase {
    Order order;
    int channels;
    Shape shape;
};

std::vector<std::string> colourCaseRows()
{
    std::vector<std::string> rows;
    for (const std::string& order : orderNames()) {
        for (const char* channels : {"grey", "rgb"}) {
            for (const std::string& shape : labels(kColourShapes)) {
                rows.push_back(order + " " + channels + " " + shape);
            }
        }
    }
    return rows;
}

ColourCase colourCaseOf(const std::string& row)
{
    const std::size_t second = row.rfind(' ');
    const std::size_t first = row.rfind(' ', second - 1);
    return {orderNamed(row.substr(0, first)),
            row.substr(first + 1, second - first - 1) == "rgb" ? 3 : 1,
            shapeLabelled(kColourShapes, row.substr(second + 1))};
}

// A row of the filter's threads tables: the memory's stream, then each
// order's grey and RGB filter at the largest size.
struct ScalingRow {
    std::string label;
    bool stream;
    Order order;
    int channels;
};
const Shape& kLargest = kColourFilterShapes[2];

std::vector<ScalingRow> filterScalingRows()
{
    std::vector<ScalingRow> rows = {{"memory (stream)", true, Order::first, 0}};
    for (Order order : allOrders()) {
        for (int channels : {1, 3}) {
            rows.push_back({std::string(describe(order).name) + " " + channelLabel(channels) + " " +
                                kLargest.label(),
                            false, order, channels});
        }
    }
    return rows;
}

std::string benchmarkOf(const ScalingRow& r, int t)
{
    return r.stream ? streamThreadsName(t) : colourFilterName(r.order, r.channels, kLargest, t);
}

// The filter's threads gain beside the memory's own.
void reportFilterThreads(const RatioReporter& reporter, const std::vector<ScalingRow>& rows)
{
    std::vector<std::string> labels;
    for (const ScalingRow& r : rows) {
        labels.push_back(r.label);
    }
    reporter.printTable("colour filter, 1 thread / T threads (wall)", labels, threadColumns(),
                        [&](const std::string& row, const std::string& column) {
                            const ScalingRow& r = *std::find_if(
                                rows.begin(), rows.end(),
                                [&](const ScalingRow& s) { return s.label == row; });
                            return std::make_pair(benchmarkOf(r, 1),
                                                  benchmarkOf(r, threadsOf(column)));
                        });
}

// GB/s: the bytes a pixel moves (16 an element for the stream, the
// filter's streamed bytes of a call) over its ns (per iteration times the
// iterations, for the filter).
void reportBandwidth(const RatioReporter& reporter, const std::vector<ScalingRow>& rows)
{
    std::vector<std::string> columns = {"T=1"};
    for (const std::string& column : threadColumns()) {
        if (column != columns[0]) {
            columns.push_back(column);
        }
    }
    const auto reached = [&](const ScalingRow& r, const std::string& column) {
        const double ns = reporter.figure(benchmarkOf(r, threadsOf(column)));
        if (ns <= 0) {
            return 0.0;
        }
        return r.stream ? 16.0 / ns
                        : colourFilterBytesPerPixel(r.order, r.channels) / (ns * kIterations);
    };
    bool header = false;
    for (const ScalingRow& r : rows) {
        if (std::none_of(columns.begin(), columns.end(),
                         [&](const std::string& column) { return reached(r, column) > 0; })) {
            continue;
        }
        if (!header) {
            std::printf("\n%-46s", "colour filter, GB/s streamed (wall)");
            for (const std::string& column : columns) {
                std::printf("%12s", column.c_str());
            }
            std::printf("\n");
            header = true;
        }
        std::printf("%-46s", r.label.c_str());
        for (const std::string& column : columns) {
            const double gbs = reached(r, column);
            if (gbs > 0) {
                std::printf("%12.1f", gbs);
            } else {
                std::printf("%12s", "-");
            }
        }
        std::printf("\n");
    }
}

}  // namespace

void registerThreaded()
{
    const int all = coresAllowed();
    for (int t : scalingThreads(all)) {
        benchmark::RegisterBenchmark(streamThreadsName(t).c_str(), streamThreadsBenchmark, t)
            ->UseRealTime();
    }
    registerColourFilters(all);
    registerColourModules(all);
}

// The colour module: RGB against grey per pixel, the threads' gain, and dtFilter.
void reportColourModule(const RatioReporter& reporter)
{
    reporter.printTable("colour module, RGB / grey per pixel, 1 thread", orderNames(),
                        labels(kColourShapes), [](const std::string& row, const std::string& column) {
                            const Order order = orderNamed(row);
                            const Shape shape = shapeLabelled(kColourShapes, column);
                            return std::make_pair(colourModuleName(order, 3, shape, 1),
                                                  colourModuleName(order, 1, shape, 1));
                        });
    reporter.printTable("colour module, 1 thread / T threads (wall)", colourCaseRows(),
                        threadColumns(), [](const std::string& row, const std::string& column) {
                            const ColourCase c = colourCaseOf(row);
                            return std::make_pair(
                                colourModuleName(c.order, c.channels, c.shape, 1),
                                colourModuleName(c.order, c.channels, c.shape, threadsOf(column)));
                        });
    reporter.printTable("colour module / dtFilter (colour guide), same threads", colourCaseRows(),
                        {"T=1", "T=" + std::to_string(coresAllowed())},
                        [](const std::string& row, const std::string& column) {
                            const ColourCase c = colourCaseOf(row);
                            const int t = threadsOf(column);
                            return std::make_pair(colourModuleName(c.order, c.channels, c.shape, t),
                                                  openCvColourName(c.channels, c.shape, t));
                        });
}

// The filter alone: RGB against grey beside the ratio of their streamed
// bytes, the bound when both stream from memory; its gain with the threads
// beside the memory's own; the bandwidth it reaches.
void reportColourFilter(const RatioReporter& reporter)
{
    reporter.printTable("colour filter, RGB / grey per pixel, 1 thread", orderNames(),
                        labels(kColourFilterShapes),
                        [](const std::string& row, const std::string& column) {
                            const Order order = orderNamed(row);
                            const Shape shape = shapeLabelled(kColourFilterShapes, column);
                            return std::make_pair(colourFilterName(order, 3, shape, 1),
                                                  colourFilterName(order, 1, shape, 1));
                        });
    if (reporter.figure(colourFilterName(Order::first, 3, kColourFilterShapes[0], 1)) > 0) {
        for (Order order : allOrders()) {
            std::printf("  streamed bytes, RGB / grey, %s: %.2f\n", describe(order).name,
                        colourFilterBytesPerPixel(order, 3) / colourFilterBytesPerPixel(order, 1));
        }
    }
    const std::vector<ScalingRow> rows = filterScalingRows();
    reportFilterThreads(reporter, rows);
    reportBandwidth(reporter, rows);
}

}  // namespace edgesmooth::bench

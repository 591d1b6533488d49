// The filter itself, on one core: both orders in every set this CPU runs on
// square and thin images, the stride check, the plain line-at-a-time
// references and OpenCV's domain-transform recursive filter (dtFilter,
// DTF_RF, float32) beside them.
#include "bench_common.h"

#include "reference/reference_filters.h"

#if EDGESMOOTH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/ximgproc.hpp>
#endif

#include <cstdio>

namespace edgesmooth::bench {

namespace {

// The stride check: a height whose column stride, unpadded, would be a large
// power of two (8 KiB), against a neighbouring one (8448 bytes, 33 x 256)
// that fills whole bands of every instruction set as well. A row band sweeps
// one short run per column: on a power-of-two stride all the runs fall on
// the same few cache sets and the sweep slows by a third and more, which
// the per-pixel cost of the two heights shows.
const Shape kStrideShapes[] = {{1024, 1024}, {1056, 1024}};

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

#if EDGESMOOTH_HAVE_OPENCV
// One whole dtFilter call (3 iterations, a fresh output each time) on the
// image in float32, guided by itself.
void openCvBenchmark(benchmark::State& state, Shape shape)
{
    const Scene& s = scene(shape);
    cv::Mat image(shape.M, shape.N, CV_32F);
    for (std::int32_t i = 0; i < shape.M; ++i) {
        for (std::int32_t j = 0; j < shape.N; ++j) {
            image.at<float>(i, j) = static_cast<float>(
                s.noisy[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * shape.M]);
        }
    }
    const PerItem clock;
    for (auto _ : state) {
        cv::Mat out;
        cv::ximgproc::dtFilter(image, image, out, kSigmaS, kSigmaR, cv::ximgproc::DTF_RF,
                               kIterations);
        benchmark::DoNotOptimize(out.data);
    }
    perPixelIteration(state, clock, shape);
}
#endif

std::string strideName(Order order, const Shape& shape)
{
    return "stride_check/" + filterName(order, bestIsa(), shape);
}
std::string referenceName(Order order, const Shape& shape)
{
    return "reference/" + orderLabel(order) + "/" + shape.label();
}

// The report's rows of the filter: "first order avx2", one per order and
// set this CPU runs, the scalar set's left out for `vectorOnly`.
std::vector<std::string> orderAndSetRows(bool vectorOnly)
{
    std::vector<std::string> rows;
    for (Order order : allOrders()) {
        for (Isa isa : supportedIsas()) {
            if (!vectorOnly || isa != Isa::scalar) {
                rows.push_back(std::string(describe(order).name) + " " + isaName(isa));
            }
        }
    }
    return rows;
}

std::pair<Order, Isa> orderAndSetOf(const std::string& row)
{
    const std::size_t space = row.rfind(' ');
    const std::string set = row.substr(space + 1);
    Isa isa = Isa::scalar;
    for (Isa candidate : supportedIsas()) {
        if (set == isaName(candidate)) {
            isa = candidate;
        }
    }
    return {orderNamed(row.substr(0, space)), isa};
}

// A column of the filter's tables: a square or a thin image.
Shape filterShape(const std::string& label)
{
    for (const Shape& s : kThin) {
        if (s.label() == label) {
            return s;
        }
    }
    return shapeLabelled(kSquares, label);
}

}  // namespace

std::string filterName(Order order, Isa isa, const Shape& shape)
{
    return orderLabel(order) + "/" + isaName(isa) + "/" + shape.label();
}
std::string openCvName(const Shape& shape) { return "opencv_dtfilter_rf/" + shape.label(); }

void registerFilterPasses()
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
}

void registerReferences()
{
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
}

void reportAgainstOpenCv(const RatioReporter& reporter)
{
    reporter.printTable("ours / OpenCV DTF_RF, per px per iteration", orderAndSetRows(false),
                        labels(kSquares), [](const std::string& row, const std::string& column) {
                            const auto [order, isa] = orderAndSetOf(row);
                            const Shape shape = shapeLabelled(kSquares, column);
                            return std::make_pair(filterName(order, isa, shape), openCvName(shape));
                        });
}

void reportThinImages(const RatioReporter& reporter)
{
    reporter.printTable("thin / " + kSquareOfThin.label() + ", per pixel", orderAndSetRows(false),
                        labels(kThin), [](const std::string& row, const std::string& column) {
                            const auto [order, isa] = orderAndSetOf(row);
                            return std::make_pair(
                                filterName(order, isa, shapeLabelled(kThin, column)),
                                filterName(order, isa, kSquareOfThin));
                        });
}

void reportInstructionSets(const RatioReporter& reporter)
{
    std::vector<std::string> allShapes = labels(kSquares);
    for (const std::string& thin : labels(kThin)) {
        allShapes.push_back(thin);
    }
    reporter.printTable("instruction set / scalar", orderAndSetRows(true), allShapes,
                        [](const std::string& row, const std::string& column) {
                            const auto [order, isa] = orderAndSetOf(row);
                            const Shape shape = filterShape(column);
                            return std::make_pair(filterName(order, isa, shape),
                                                  filterName(order, Isa::scalar, shape));
                        });
}

void reportReferences(const RatioReporter& reporter)
{
    reporter.printTable(std::string("reference / ours (") + isaName(bestIsa()) +
                            "), per px per iteration",
                        orderNames(), {kSquares[0].label()},
                        [](const std::string& row, const std::string&) {
                            const Order order = orderNamed(row);
                            return std::make_pair(referenceName(order, kSquares[0]),
                                                  filterName(order, bestIsa(), kSquares[0]));
                        });
}

// One line per order for scripts/run.sh bench, which warns above its limit.
void reportStrideCheck(const RatioReporter& reporter)
{
    const Shape& power = kStrideShapes[0];
    const Shape& neighbour = kStrideShapes[1];
    std::printf("\n");
    for (Order order : allOrders()) {
        const double ratio = reporter.ratio(strideName(order, power), strideName(order, neighbour));
        if (ratio > 0) {
            std::printf("stride check: %s %s, %s / %s per pixel: %.2f\n", describe(order).name,
                        isaName(bestIsa()), power.label().c_str(), neighbour.label().c_str(),
                        ratio);
        }
    }
}

}  // namespace edgesmooth::bench

// What the benchmark files share: the settings of every timed call, the
// shapes, the scene they filter, the per-item clock, the names the ratio
// report looks benchmarks up by, the reporter that keeps their figures, and
// each subject's registration and tables of the report, called in turn by
// filter_benchmarks.cpp so that benchmarks and tables keep one order.
#pragma once

#include "common/isa.h"
#include "common/recursive_filter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace edgesmooth::bench {

inline constexpr std::int32_t kIterations = 3;
inline constexpr double kSigmaS = 8.0;
inline constexpr double kSigmaR = 0.3;
inline constexpr double kA[3] = {-0.6, -0.25, -0.1};

struct Shape {
    std::int32_t M, N;
    std::string label() const { return std::to_string(M) + "x" + std::to_string(N); }
};

inline const Shape kSquares[] = {{256, 256}, {1024, 1024}, {2048, 2048}};
// Thin images of 1024x1024's pixel count, to compare per-pixel costs with it.
inline const Shape kSquareOfThin = {1024, 1024};
inline const Shape kThin[] = {{1, 1 << 20}, {1 << 20, 1}, {8, 1 << 17}};

inline double pixels(const Shape& s) { return static_cast<double>(s.M) * s.N; }

template <std::size_t n>
std::vector<std::string> labels(const Shape (&shapes)[n])
{
    std::vector<std::string> v;
    for (const Shape& s : shapes) {
        v.push_back(s.label());
    }
    return v;
}

// The shape of a table's column; the label is one of the shapes'.
template <std::size_t n>
Shape shapeLabelled(const Shape (&shapes)[n], const std::string& label)
{
    for (const Shape& s : shapes) {
        if (s.label() == label) {
            return s;
        }
    }
    return shapes[0];
}

// A noisy image in [0, 1] and the row and column guide maps of every lag,
// of random edge strength, made once per shape.
struct Scene {
    std::vector<double> noisy;
    std::vector<double> rows[kMostLags];     // H1, H2, H3
    std::vector<double> columns[kMostLags];  // V1, V2, V3
};
const Scene& scene(const Shape& shape);

// A problem of the benchmarks' settings on the scene's maps. The filter
// overwrites its maps, so it works on copies, which refreshMaps makes
// again before each call.
class TimedProblem {
public:
    TimedProblem(Order order, const Shape& shape, const std::vector<double>& noisy, int channels,
                 int threads);
    TimedProblem(const TimedProblem&) = delete;
    TimedProblem& operator=(const TimedProblem&) = delete;

    void refreshMaps();
    const double* output() const { return out_.data(); }

    SmoothingProblem problem{};

private:
    const Scene& scene_;
    Order order_;
    std::vector<double> out_;
    std::vector<double> rows_[kMostLags], columns_[kMostLags];
};

// Every order, in the order of their descriptions.
std::vector<Order> allOrders();
// "first_order" and the like, for benchmark names.
std::string orderLabel(Order order);
// Their descriptions' names ("first order"), and the order of such a name.
std::vector<std::string> orderNames();
Order orderNamed(const std::string& name);
// The compiled sets this CPU runs.
std::vector<Isa> supportedIsas();

// Process CPU time: on a shared machine it leaves out the time the
// benchmark waits for a core, which the wall clock does not.
double cpuSeconds();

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

void perPixelIteration(benchmark::State& state, const PerItem& clock, const Shape& shape);
void scratchPerPixel(benchmark::State& state, Order order, const Shape& shape, Isa isa);
benchmark::internal::Benchmark* inMilliseconds(benchmark::internal::Benchmark* b);

// Arguments of exp: those of the feedback weights exp(L * d), L * d in
// [-30, -0.1] for the usual sigmas, or the whole finite range of results.
struct ExpRange {
    const char* name;
    double low, high;
};
inline const ExpRange kExpRanges[] = {{"feedback", -30.0, -0.1}, {"full", -745.0, 709.0}};

// The names of the benchmarks other subjects' reports divide by.
std::string filterName(Order order, Isa isa, const Shape& shape);
std::string openCvName(const Shape& shape);
std::string expName(const char* form, const ExpRange& range);
std::string linePassName(Order order, Isa isa);
std::string streamName(Order order, const Shape& shape);

// The console table, then the ratios. Each benchmark's figure (ns/px/it, or
// ns/elem for exp, ns/px for the floors' line passes and the memory's
// stream) is its median aggregate when one was reported, else the median of
// its runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override;

    // The numerator's and the denominator's benchmark of a row and column.
    using Cell = std::function<std::pair<std::string, std::string>(const std::string& row,
                                                                   const std::string& column)>;
    // One table: a row per label, a column per heading; each cell divides
    // the figures of two benchmarks named by `cell(row, column)`. Rows with
    // no figure (benchmarks filtered out or not built) are left out.
    void printTable(const std::string& title, const std::vector<std::string>& rows,
                    const std::vector<std::string>& columns, const Cell& cell) const;

    // The figure of one benchmark over another's, 0 when either is missing.
    double ratio(const std::string& numerator, const std::string& denominator) const;

    // A benchmark's figure, 0 when it did not run: its `aggregate` (the
    // median, or for floors the minimum) when one was reported.
    double figure(const std::string& name, const char* aggregate = "median") const;

private:
    std::map<std::string, std::vector<double>> runs_;
    std::map<std::string, std::map<std::string, double>> aggregates_;  // by aggregate, then name
};

// Each subject's benchmarks (filter_benchmarks.cpp registers them in this
// order, which is the order they run in).
void registerFilterPasses();  // every set and shape, then the stride check
void registerFloors();
void registerExp();
void registerConversions();
void registerReferences();  // the line-at-a-time references, then OpenCV's dtFilter
void registerModuleCalls();
void registerThreaded();  // the memory's stream, the filter alone, the front end's module

// Each subject's tables of the ratio report, in the order printed.
void reportAgainstOpenCv(const RatioReporter& reporter);
void reportModuleCalls(const RatioReporter& reporter);
void reportThinImages(const RatioReporter& reporter);
void reportInstructionSets(const RatioReporter& reporter);
void reportExp(const RatioReporter& reporter);
void reportReferences(const RatioReporter& reporter);
void reportColourModule(const RatioReporter& reporter);
void reportColourFilter(const RatioReporter& reporter);
void reportStrideCheck(const RatioReporter& reporter);
void reportFloors(const RatioReporter& reporter);

}  // namespace edgesmooth::bench

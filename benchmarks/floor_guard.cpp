// The floor guard: each square filter's ratios to its two floors
// (floor_benchmarks.cpp), compared with the ones recorded in
// benchmarks/recorded_ratios.txt or recorded there.
#include "bench_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace edgesmooth::bench {

namespace {

// A ratio to a floor this much above the recorded one flags the filter.
constexpr double kGuardFactor = 1.3;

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

void printFloorTable(const std::vector<FloorRow>& rows)
{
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
}

// A line for each filter whose ratios to both floors passed kGuardFactor
// times their records, and one line of summary. Both: a filter that got
// slower raises both ratios, while a floor measured while other work shared
// the machine moves one (the streaming floor by a quarter between runs here).
void compareWithRecord(const std::vector<FloorRow>& rows, const char* path)
{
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

}  // namespace

// The floor table, then the guard: with EDGESMOOTH_RECORD_RATIOS=1 the
// ratios are written to EDGESMOOTH_RECORDED_RATIOS, otherwise compared
// with the ones written there.
void reportFloors(const RatioReporter& reporter)
{
    const std::vector<FloorRow> rows = floorRows(reporter);
    if (rows.empty()) {
        return;
    }
    printFloorTable(rows);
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
    compareWithRecord(rows, path);
}

}  // namespace edgesmooth::bench

#include "bench_common.h"

#include <algorithm>
#include <cstdio>

namespace edgesmooth::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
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

void RatioReporter::printTable(const std::string& title, const std::vector<std::string>& rows,
                               const std::vector<std::string>& columns, const Cell& cell) const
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

double RatioReporter::ratio(const std::string& numerator, const std::string& denominator) const
{
    const double n = figure(numerator);
    const double d = figure(denominator);
    return n > 0 && d > 0 ? n / d : 0.0;
}

double RatioReporter::figure(const std::string& name, const char* aggregate) const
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

}  // namespace edgesmooth::bench

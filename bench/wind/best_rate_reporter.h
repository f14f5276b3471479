/*
 * A console reporter that also keeps each benchmark's best pixel rate, for
 * the summary tables the benchmarks print at the end.
 */
#ifndef WINDQ7_BENCH_BEST_RATE_REPORTER_H
#define WINDQ7_BENCH_BEST_RATE_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace windbench {

class BestRateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto it = run.counters.find("items_per_second");
            if (it == run.counters.end()) continue;
            /* With --benchmark_repetitions the best run counts: on a shared
               machine the slower ones measure the neighbours. */
            double &best = rates_[run.run_name.function_name];
            if (it->second.value > best) best = it->second.value;
        }
    }

    /* Items (pixels) per second; 0 for a benchmark that did not run. */
    double rate(const std::string &name) const {
        const auto it = rates_.find(name);
        return it == rates_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> rates_;
};

}  // namespace windbench

#endif

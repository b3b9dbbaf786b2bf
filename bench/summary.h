// A console reporter that also keeps each benchmark's time and counters (the
// median when the runs are repeated), so a program can print its figures
// beside their references at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace skv::bench {

class Summary final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            Figures& f = figures_[run.run_name.str()];
            if (f.Median && !median) continue;
            f.Median = median;
            medians_ = medians_ || median;
            f.Ms = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kSecond        ? 1e3
                                                : run.time_unit == benchmark::kMillisecond ? 1.0
                                                : run.time_unit == benchmark::kMicrosecond ? 1e-3
                                                                                           : 1e-6);
            for (const auto& [key, counter] : run.counters) f.Counters[key] = counter.value;
        }
    }

    // The time of one iteration in milliseconds, or a counter; NaN when the
    // benchmark did not run (filtered out, or skipped with an error).
    double Ms(const std::string& name) const {
        auto it = figures_.find(name);
        return it == figures_.end() ? std::nan("") : it->second.Ms;
    }
    double Counter(const std::string& name, const std::string& counter) const {
        auto it = figures_.find(name);
        if (it == figures_.end()) return std::nan("");
        auto c = it->second.Counters.find(counter);
        return c == it->second.Counters.end() ? std::nan("") : c->second;
    }
    const char* What() const {
        return medians_ ? "medians of the repeated runs"
                        : "one run each; ./run bench takes medians of three";
    }

private:
    struct Figures {
        bool Median = false;
        double Ms = 0;
        std::map<std::string, double> Counters;
    };
    std::map<std::string, Figures> figures_;
    bool medians_ = false;
};

// main() for a program that prints a summary after its runs.
template <typename Print> int RunWithSummary(int argc, char** argv, Print print) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    print(summary);
    benchmark::Shutdown();
    return 0;
}

} // namespace skv::bench

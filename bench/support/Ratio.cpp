/*
 * Adds summary lines to Google Benchmark runs. The declare functions register named ratios and
 * figures in static lists, which main fills before runWithRatios. runWithRatios adds five
 * repetitions with aggregates only unless the caller passes a repetitions flag, then runs with a
 * reporter that keeps each benchmark's median run by name. Afterwards it prints a RATIO or FIGURE
 * line for each declaration, or a "missing" line when the run or counter is absent.
 */
#include "Ratio.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <vector>

namespace korvex::bench {

namespace {

struct TimeRatio {
    std::string name, baseline, ours;
};
struct CounterRatio {
    std::string name, bench, counter;
};
// counter empty: the benchmark's median real time per iteration, in unit.
struct Figure {
    std::string name, bench, counter, unit;
};
// Function-local statics are built on first use, so declarations made from main land in a list
// that already exists.
std::vector<TimeRatio>& timeRatios() {
    static std::vector<TimeRatio> r;
    return r;
}
std::vector<CounterRatio>& counterRatios() {
    static std::vector<CounterRatio> r;
    return r;
}
std::vector<Figure>& figures() {
    static std::vector<Figure> f;
    return f;
}

// Keeps the median of every benchmark while the console reporter prints as usual.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, benchmark::BenchmarkReporter::Run> medians;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // A lone run with no repetitions counts as its own median; otherwise only the "median"
            // aggregate is kept, under the plain run name.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (single || run.aggregate_name == "median") medians[run.run_name.str()] = run;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

void declareRatio(const std::string& name, const std::string& baseline, const std::string& ours) {
    timeRatios().push_back({name, baseline, ours});
}

void declareCounterRatio(const std::string& name, const std::string& bench, const std::string& counter) {
    counterRatios().push_back({name, bench, counter});
}

void declareTimeFigure(const std::string& name, const std::string& bench, const std::string& unit) {
    figures().push_back({name, bench, {}, unit});
}

void declareFigure(const std::string& name, const std::string& bench, const std::string& counter,
                   const std::string& unit) {
    figures().push_back({name, bench, counter, unit});
}

int runWithRatios(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) repetitionsGiven = true;
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregatesOnly = "--benchmark_report_aggregates_only=true";
    if (!repetitionsGiven) {
        // args holds pointers into these two strings, which stay in scope through Initialize.
        args.push_back(repetitions.data());
        args.push_back(aggregatesOnly.data());
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    // Any argument Google Benchmark did not consume ends the run with exit code 1.
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The console reporter may leave a colour reset on the last line: start the summary on a line of its own.
    std::printf("\n");
    int missing = 0;
    for (const auto& r : timeRatios()) {
        const auto b = reporter.medians.find(r.baseline), o = reporter.medians.find(r.ours);
        if (b == reporter.medians.end() || o == reporter.medians.end()) {
            std::printf("RATIO %s missing (benchmarks filtered out?)\n", r.name.c_str());
            ++missing;
            continue;
        }
        const double baseline = b->second.GetAdjustedRealTime(), ours = o->second.GetAdjustedRealTime();
        // The baseline time is divided by ours: a baseline of 40 and ours of 200 print 0.200, and
        // a zero time of ours prints 0.
        std::printf("RATIO %s %.3f\n", r.name.c_str(), ours > 0 ? baseline / ours : 0.0);
        std::printf("  median %s: %.3f %s; baseline %s: %.3f %s\n", r.ours.c_str(), ours,
                    benchmark::GetTimeUnitString(o->second.time_unit), r.baseline.c_str(), baseline,
                    benchmark::GetTimeUnitString(b->second.time_unit));
    }
    for (const auto& r : counterRatios()) {
        const auto it = reporter.medians.find(r.bench);
        if (it == reporter.medians.end() || !it->second.counters.count(r.counter)) {
            std::printf("RATIO %s missing (benchmarks filtered out?)\n", r.name.c_str());
            ++missing;
            continue;
        }
        std::printf("RATIO %s %.3f\n", r.name.c_str(), double(it->second.counters.at(r.counter)));
        std::printf("  median %s counter %s\n", r.bench.c_str(), r.counter.c_str());
    }
    for (const auto& f : figures()) {
        const auto it = reporter.medians.find(f.bench);
        // A time figure needs only the run; a counter figure also needs that counter in the median
        // run.
        if (it == reporter.medians.end() || (!f.counter.empty() && !it->second.counters.count(f.counter))) {
            std::printf("FIGURE %s missing (benchmarks filtered out?)\n", f.name.c_str());
            ++missing;
            continue;
        }
        if (f.counter.empty()) {
            // Adjusted times are in the run's own unit; bring them to seconds, then to the figure's unit.
            const double seconds =
                it->second.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(it->second.time_unit);
            const double perSecond = f.unit == "ns" ? 1e9 : f.unit == "us" ? 1e6 : f.unit == "ms" ? 1e3 : 1.0;
            std::printf("FIGURE %s %.3f %s\n", f.name.c_str(), seconds * perSecond, f.unit.c_str());
            continue;
        }
        // Counter figures print the median run's counter as is, with the declared unit attached as
        // a label only.
        std::printf("FIGURE %s %.3f %s\n", f.name.c_str(), double(it->second.counters.at(f.counter)),
                    f.unit.c_str());
    }
    std::fflush(stdout);
    return 0;
}

} // namespace korvex::bench

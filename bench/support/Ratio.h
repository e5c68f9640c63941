#pragma once

#include <string>

namespace korvex::bench {

// Declares the comparison printed as "RATIO <name> <baseline time / our time>", from the medians of the two
// named benchmarks (names as Google Benchmark reports them, without the aggregate suffix).
void declareRatio(const std::string& name, const std::string& baseline, const std::string& ours);

// Declares a comparison printed as "RATIO <name> <value>" where value = counter `counter` of benchmark
// `bench` (median), for comparisons that are not time against time (for example audio seconds per CPU
// second). The counter must be a ratio where higher is better; absolute quantities are figures
// (declareFigure).
void declareCounterRatio(const std::string& name, const std::string& bench, const std::string& counter);

// Declares an absolute figure printed as "FIGURE <name> <value> <unit>" (a latency, a rate, memory, CPU time
// per message): counter `counter` of benchmark `bench` (median). Whether higher or lower is better depends on
// the unit.
void declareFigure(const std::string& name, const std::string& bench, const std::string& counter,
                   const std::string& unit);

// Declares an absolute figure printed as "FIGURE <name> <value> <unit>": the median real time of benchmark
// `bench` per iteration, in unit ("ns", "us", "ms" or "s").
void declareTimeFigure(const std::string& name, const std::string& bench, const std::string& unit);

// Runs the registered benchmarks (5 repetitions unless told otherwise on the command line), then prints every
// declared RATIO line followed by the medians it was computed from, then every FIGURE line.
int runWithRatios(int argc, char** argv);

} // namespace korvex::bench

/*
 * Gathers ratios and figures in two lists, runs the registered benchmarks, and prints both lists
 * after the usual console output. RecordingReporter stores times under benchmark names as the runs
 * come in, and RunWithRatios looks up both names of each ratio there. Ratios have to be declared
 * before that lookup, while figures may also arrive from inside a running benchmark.
 */
#include "bench/support/ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace tovane::bench {
namespace {

struct Ratio {
    std::string label, numerator, denominator;
};
struct Figure {
    std::string label;
    double value;
    std::string unit;
};

// Built on first call, so DeclareRatio can run from the initialiser of a global in another source
// file, whatever the initialisation order.
std::vector<Ratio>& Ratios() {
    static std::vector<Ratio> ratios;
    return ratios;
}
std::vector<Figure>& Figures() {
    static std::vector<Figure> figures;
    return figures;
}
std::mutex& FiguresLock() {
    static std::mutex lock;
    return lock;
}

// Prints as the console reporter does and keeps each benchmark's time per iteration.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A run that ended in an error stores no time.
            if (run.error_occurred) continue;
            // With repetitions, the median of them stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.str()] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times, medians;
};

}  // namespace

void DeclareRatio(std::string label, std::string numerator, std::string denominator) {
    Ratios().push_back({std::move(label), std::move(numerator), std::move(denominator)});
}

void ReportFigure(std::string label, double value, std::string unit) {
    std::lock_guard<std::mutex> hold(FiguresLock());
    // Google Benchmark may call a benchmark function several times while it settles the iteration
    // count, so a repeated label overwrites and the last value is printed once.
    for (Figure& figure : Figures()) {
        if (figure.label == label) {
            figure.value = value;
            figure.unit = std::move(unit);
            return;
        }
    }
    Figures().push_back({std::move(label), value, std::move(unit)});
}

int RunWithRatios(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Until here times holds the last repetition under that name; the median replaces it.
    for (const auto& [name, median] : reporter.medians) reporter.times[name] = median;

    bool printedHeader = false;
    for (const Ratio& ratio : Ratios()) {
        const auto num = reporter.times.find(ratio.numerator);
        const auto den = reporter.times.find(ratio.denominator);
        if (num == reporter.times.end() || den == reporter.times.end() || den->second <= 0) continue;
        if (!printedHeader) {
            std::printf("\nRatios (time of the first / time of the second, same run):\n");
            printedHeader = true;
        }
        // Times are in each benchmark's own Unit, so both must share one: 10 ms over 4 ms prints
        // 2.50, but 10 ms over 4000 us would print 0.00.
        std::printf("  %-58s %10.2f x   (%s / %s)\n", ratio.label.c_str(), num->second / den->second,
                    ratio.numerator.c_str(), ratio.denominator.c_str());
    }
    if (!Figures().empty()) {
        std::printf("\nFigures:\n");
        for (const Figure& figure : Figures())
            std::printf("  %-58s %12.2f %s\n", figure.label.c_str(), figure.value, figure.unit.c_str());
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace tovane::bench

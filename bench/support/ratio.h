// Benchmarks report what matters as ratios between two benchmarks of the same run (a
// fast path against its plain reference), so that a noisy machine still gives a stable
// answer, and as extra figures such as bytes saved.
#pragma once

#include <string>

namespace tovane::bench {

// After the run, prints numerator time / denominator time. Names are the benchmark
// names as Google Benchmark reports them, e.g. "BM_Encode/32768".
void DeclareRatio(std::string label, std::string numerator, std::string denominator);
// Prints a figure computed by the benchmark program itself.
void ReportFigure(std::string label, double value, std::string unit);

int RunWithRatios(int argc, char** argv);

}  // namespace tovane::bench

#define TOVANE_BENCH_MAIN() \
    int main(int argc, char** argv) { return ::tovane::bench::RunWithRatios(argc, argv); }

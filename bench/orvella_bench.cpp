// Runs every benchmark, then prints the ratio of each measured operation to
// its yardstick, measured in the same run:
//   page decoding   bytes/s of DecodePage  / bytes/s of zlib's inflate
//   bitmaps         bytes/s of the conversion / bytes/s of memcpy

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

// Keeps the bytes per second of every benchmark as it is reported.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto found = run.counters.find("bytes_per_second");
            if (found == run.counters.end()) {
                continue;
            }
            // With repetitions the median stands for the benchmark.
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && !medians.contains(name)) {
                rates[name] = found->second.value;
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                rates[name] = found->second.value;
                medians.insert(name);
            }
        }
    }
    std::map<std::string, double> rates;
    std::set<std::string> medians;
};

void PrintRatio(const RatioReporter& reporter, const char* label, const char* measured,
                const char* yardstick, double target) {
    const auto m = reporter.rates.find(measured);
    const auto y = reporter.rates.find(yardstick);
    if (m == reporter.rates.end() || y == reporter.rates.end() || y->second <= 0) {
        std::printf("%s: not measured in this run\n", label);
        return;
    }
    const double ratio = m->second / y->second;
    std::printf("%s: %.2f (target %.2f, %s)\n", label, ratio, target,
                ratio >= target ? "met" : "not met");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatio(reporter, "DecodePage / inflate", "BM_DecodePages", "BM_InflatePages", 1.0);
    PrintRatio(reporter, "bitmap conversion / memcpy", "BM_ConvertBitmaps", "BM_MemcpyBitmaps",
               0.25);
    return 0;
}

// Runs every benchmark, then prints the ratio of each measured operation to
// its yardstick, measured in the same run:
//   page decoding   bytes/s of DecodePage  / bytes/s of zlib's inflate
//   bitmaps         bytes/s of the conversion / bytes/s of memcpy
//   store index     time of ReInit / time of reading the same files whole
//   cancellation    median time of CancelAll with 50 transfers stalled
//   image requests  requests/s of the program / requests/s of libcurl's multi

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
            // Bytes per second where a benchmark counts bytes, otherwise
            // runs per second of real time.
            const auto found = run.counters.find("bytes_per_second");
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const double rate = found != run.counters.end() ? found->second.value
                                                            : (seconds > 0 ? 1.0 / seconds : 0.0);
            // With repetitions the median stands for the benchmark.
            const std::string& name = run.run_name.function_name;
            const auto median = run.counters.find("median_ms");
            if (median != run.counters.end()) {
                medianMs[name] = median->second.value;
            }
            if (run.run_type == Run::RT_Iteration && !medians.contains(name)) {
                rates[name] = rate;
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                rates[name] = rate;
                medians.insert(name);
            }
        }
    }
    std::map<std::string, double> rates;
    std::set<std::string> medians;
    std::map<std::string, double> medianMs;
};

// The measured rate over the yardstick's: at least `target` is met.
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

// The measured time over the yardstick's: at most `target` is met.
void PrintTimeRatio(const RatioReporter& reporter, const char* label, const char* measured,
                    const char* yardstick, double target) {
    const auto m = reporter.rates.find(measured);
    const auto y = reporter.rates.find(yardstick);
    if (m == reporter.rates.end() || y == reporter.rates.end() || m->second <= 0) {
        std::printf("%s: not measured in this run\n", label);
        return;
    }
    const double ratio = y->second / m->second;
    std::printf("%s: %.2f (target at most %.2f, %s)\n", label, ratio, target,
                ratio <= target ? "met" : "not met");
}

// A median time in milliseconds against its limit.
void PrintMedianTime(const RatioReporter& reporter, const char* label, const char* measured,
                     double limitMs) {
    const auto m = reporter.medianMs.find(measured);
    if (m == reporter.medianMs.end()) {
        std::printf("%s: not measured in this run\n", label);
        return;
    }
    std::printf("%s: median %.1f ms (target under %.0f ms, %s)\n", label, m->second, limitMs,
                m->second < limitMs ? "met" : "not met");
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
    PrintTimeRatio(reporter, "ReInit time / reading the files whole", "BM_ReInit",
                   "BM_ReadStoreWhole", 0.5);
    PrintRatio(reporter, "DecodePage / inflate", "BM_DecodePages", "BM_InflatePages", 1.0);
    PrintRatio(reporter, "bitmap conversion / memcpy", "BM_ConvertBitmaps", "BM_MemcpyBitmaps",
               0.25);
    PrintMedianTime(reporter, "CancelAll with 50 stalled transfers",
                    "BM_CancelAllWithStalledTransfers", 50);
    PrintRatio(reporter, "200 image requests / libcurl multi", "BM_ImageRequests",
               "BM_CurlMultiImages", 0.5);
    return 0;
}

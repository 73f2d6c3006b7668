// Cost of a Glintwork call with a null renderer, against the straight
// baseline; a bound stub against a direct call; calls per second from one
// thread to every core. Ends with the figures as ratios.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "binding/entry_slots.h"
#include "binding/stubs.h"

namespace {

using bench::Path;

// The benchmark library runs this function once in each thread, so every thread has its own
// surface and result on its stack. The surface is built before the loop and stays out of the
// timing.
void library_calls(benchmark::State& st, Path path, unsigned samples) {
    const bench::Library& lib = bench::library();
    bench::Surface s;
    bench::make_surface(&s, path, samples);
    Color result = {};
    for (auto _ : st) {
        lib.glintwork(&result, &s.state, &s.params);
        benchmark::DoNotOptimize(result);
    }
    // One item is one shader call; this yields the items_per_second counter that RatioReporter
    // reads.
    st.SetItemsProcessed(st.iterations());
}

// Built exactly like library_calls, so that the two differ only in the function called and their
// times can be divided.
void baseline_calls(benchmark::State& st, Path path, unsigned samples) {
    const bench::Library& lib = bench::library();
    bench::Surface s;
    bench::make_surface(&s, path, samples);
    Color result = {};
    for (auto _ : st) {
        bench::baseline_glintwork(lib.direct, &result, &s.state, &s.params);
        benchmark::DoNotOptimize(result);
    }
    st.SetItemsProcessed(st.iterations());
}

// The same stub code as the library's, linked into this program and bound
// to the null renderer, so that one stub call can be timed by itself.
void stub_calls(benchmark::State& st) {
    ShadingState state = {};
    Color c = {0.25f, 0.5f, 0.75f, 1.0f};
    // main has already called this stub once, so the loop times the bound path and not the symbol
    // lookup.
    for (auto _ : st) benchmark::DoNotOptimize(stub::mi_luminance(&state, &c));
    st.SetItemsProcessed(st.iterations());
}

void direct_calls(benchmark::State& st) {
    const bench::Library& lib = bench::library();
    ShadingState state = {};
    Color c = {0.25f, 0.5f, 0.75f, 1.0f};
    for (auto _ : st) benchmark::DoNotOptimize(lib.direct.mi_luminance(&state, &c));
    st.SetItemsProcessed(st.iterations());
}

// Per benchmark and thread count: the best time per call of the runs seen
// (or the median when repetitions are aggregated) and calls per second.
struct Figure {
    // Zero stands for no run recorded yet; ReportRuns and ratio both test for it.
    double ns_per_call = 0.0;
    double calls_per_second = 0.0;
    bool median = false;
};

// Prints the usual console table and keeps a Figure for each benchmark on the side. figures_ grows
// over all ReportRuns calls, so print_ratios belongs after the whole run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Of the aggregates only the median is kept; a mean or a standard deviation would
            // otherwise be taken for a time.
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            // The thread count is part of the key, so threads/mirror on four threads is stored as
            // "threads/mirror@4", apart from its one-thread run.
            std::string key = run.run_name.function_name + "@" + std::to_string(run.threads);
            // The time comes in the run's own unit, and the multiplier is the number of those
            // units in a second. For 2.5 microseconds, 1e9 / 1e6 = 1000 gives 2500 ns.
            double ns = run.GetAdjustedCPUTime() *
                        (1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit));
            double rate = 0.0;
            auto found = run.counters.find("items_per_second");
            if (found != run.counters.end()) rate = found->second.value;
            Figure& f = figures_[key];
            // A median replaces whatever is there and then stays; single runs only lower the time
            // until one arrives. Runs of 120, 110 and 130 ns leave 110, and their median then sets
            // 120.
            if (median || (!f.median && (f.ns_per_call == 0.0 || ns < f.ns_per_call))) {
                f.ns_per_call = ns;
                f.median = median;
            }
            if (median || (!f.median && rate > f.calls_per_second)) f.calls_per_second = rate;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Looks figures up by the names main registers, so a renamed benchmark must be renamed here
    // too. A line whose figures are absent, for instance after a filtered run, is left out.
    void print_ratios(unsigned cores) const {
        printf("\nRatios (CPU time per call; below 1.0 is faster)\n");
        for (const char* path : {"mirror", "modifiers", "glossy/16", "glossy/64", "anisotropic/16",
                                 "anisotropic/64"}) {
            ratio(std::string("library / baseline, ") + path, "library/" + std::string(path),
                  "baseline/" + std::string(path));
        }
        for (const char* path : {"glossy", "anisotropic"}) {
            const Figure* l16 = find("library/" + std::string(path) + "/16");
            const Figure* l64 = find("library/" + std::string(path) + "/64");
            const Figure* b16 = find("baseline/" + std::string(path) + "/16");
            const Figure* b64 = find("baseline/" + std::string(path) + "/64");
            if (!l16 || !l64 || !b16 || !b64) continue;
            // Subtracting the 16-sample time from the 64-sample time cancels the fixed cost of a
            // call, leaving 48 samples. With 1000 ns and 280 ns that is 720 / 48 = 15 ns per
            // sample.
            double library = (l64->ns_per_call - l16->ns_per_call) / 48.0;
            double baseline = (b64->ns_per_call - b16->ns_per_call) / 48.0;
            printf("  %-42s %6.3f  (library %.2f ns, baseline %.2f ns per sample)\n",
                   (std::string("per glossy sample, library / baseline, ") + path).c_str(),
                   library / baseline, library, baseline);
        }
        ratio("bound stub call / direct call", "stub/mi_luminance", "direct/mi_luminance");
        for (const char* path : {"mirror", "glossy"}) {
            // The one-thread rate is the base for all the others, so without it the path has no
            // scaling line.
            const Figure* one = find("threads/" + std::string(path), 1);
            if (!one || one->calls_per_second <= 0.0) continue;
            printf("  thread scaling, %s (calls/s at N threads / N x calls/s at 1):\n   ", path);
            for (unsigned n = 1; n <= cores; ++n) {
                const Figure* f = find("threads/" + std::string(path), n);
                // 1.00 is perfect scaling: 3.6 million calls per second on 4 threads against 1
                // million on one prints 0.90. Thread counts that were not run are skipped.
                if (f) printf(" %u: %.2f", n, f->calls_per_second / (n * one->calls_per_second));
            }
            printf("\n");
        }
    }

  private:
    // Null when that benchmark has not run with that thread count. The pointer refers into
    // figures_, whose map nodes stay put when others are added.
    const Figure* find(const std::string& name, unsigned threads = 1) const {
        auto found = figures_.find(name + "@" + std::to_string(threads));
        return found == figures_.end() ? nullptr : &found->second;
    }

    void ratio(const std::string& label, const std::string& a, const std::string& b) const {
        const Figure* fa = find(a);
        const Figure* fb = find(b);
        if (!fa || !fb || fb->ns_per_call <= 0.0) return;
        printf("  %-42s %6.3f  (%.2f ns against %.2f ns)\n", label.c_str(),
               fa->ns_per_call / fb->ns_per_call, fa->ns_per_call, fb->ns_per_call);
    }

    std::map<std::string, Figure> figures_;
};

// Powers of two below the core count, then the count itself: 6 gives 1, 2, 4, 6 and 8 gives 1, 2,
// 4, 8. The strict comparison keeps the last one from appearing twice, and 1 is always present as
// the base for scaling.
std::vector<int> thread_counts(unsigned cores) {
    std::vector<int> counts;
    for (unsigned n = 1; n < cores; n *= 2) counts.push_back(static_cast<int>(n));
    counts.push_back(static_cast<int>(cores));
    return counts;
}

}  // namespace

// The order matters: load the library, prove that both sides agree, bind the stubs, register, and
// only then run. A mismatch ends the program before anything is timed.
int main(int argc, char** argv) {
    bench::library();
    bench::check_baseline_matches();
    // Bind this program's own stubs, as the library's are bound.
    binding::set_host_module(bench::library().null_module);
    {
        ShadingState state = {};
        Color c = {};
        // Has to follow set_host_module, which empties the slots; this call fills the one that
        // stub_calls uses.
        stub::mi_luminance(&state, &c);
    }

    for (Path path : {Path::mirror, Path::modifiers}) {
        std::string name = bench::path_name(path);
        benchmark::RegisterBenchmark(("library/" + name).c_str(), library_calls, path, 16u);
        benchmark::RegisterBenchmark(("baseline/" + name).c_str(), baseline_calls, path, 16u);
    }
    for (Path path : {Path::glossy, Path::anisotropic}) {
        for (unsigned samples : {16u, 64u}) {
            std::string name = std::string(bench::path_name(path)) + "/" + std::to_string(samples);
            benchmark::RegisterBenchmark(("library/" + name).c_str(), library_calls, path, samples);
            benchmark::RegisterBenchmark(("baseline/" + name).c_str(), baseline_calls, path, samples);
        }
    }
    benchmark::RegisterBenchmark("stub/mi_luminance", stub_calls);
    benchmark::RegisterBenchmark("direct/mi_luminance", direct_calls);

    // hardware_concurrency may return 0 when the count is unknown; one core is assumed then.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (Path path : {Path::mirror, Path::glossy}) {
        auto* b = benchmark::RegisterBenchmark(
            (std::string("threads/") + bench::path_name(path)).c_str(), library_calls, path, 16u);
        // Rates are taken against wall-clock time, since CPU time would not show threads waiting
        // for each other.
        b->UseRealTime();
        for (int n : thread_counts(cores)) b->Threads(n);
    }

    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so anything left over is a mistake and
    // stops the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios(cores);
    benchmark::Shutdown();
    return 0;
}

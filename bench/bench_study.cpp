// The per-task overhead of a study: 1000 tiny tasks (the majority learner on 30 rows, 100 x 10
// folds), run and written, against the learner's work alone; and the scan that finds them done.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "experiments/ExperimentReport.hpp"
#include "experiments/Study.hpp"

namespace fs = std::filesystem;
using namespace arbo::experiments;

namespace {

struct Fixture {
    fs::path folder;
    std::unique_ptr<Study> study;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture x;
        std::string pattern = (fs::temp_directory_path() / "arbo-bench-study-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        x.folder = pattern;
        std::ofstream(x.folder / "s.toml") << "seed = 3\nrepetitions = 100\nfolds = 10\n[[data]]\nfile = \""
                                           << ARBO_TEST_DATA_DIR << "/tiny.data\"\n[[learner]]\nkind = \"majority\"\n";
        x.study = std::make_unique<Study>(Study::read(x.folder / "s.toml"));
        fs::create_directories(x.study->out / "tasks");
        std::atexit([] { fs::remove_all(fixture().folder); });
        return x;
    }();
    return f;
}

// Every task planned, run, written whole and counted, on `jobs` workers (0: every core).
void BM_StudyTasks(benchmark::State& state) {
    Fixture& f = fixture();
    const int jobs = static_cast<int>(state.range(0));
    std::size_t tasks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.study->out / "tasks");
        fs::create_directories(f.study->out / "tasks");
        state.ResumeTiming();
        const StudyPlan plan(*f.study);
        const auto pending = plan.pending();
        runStudyTasks(plan, pending, jobs, {});
        tasks = pending.size();
    }
    // Seconds per task.
    state.counters["per_task"] = benchmark::Counter(static_cast<double>(tasks) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<std::int64_t>(tasks) * state.iterations());
}
BENCHMARK(BM_StudyTasks)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain counterpart: the same folds' majority counts alone, nothing planned or written.
void BM_LearnerWorkAlone(benchmark::State& state) {
    Fixture& f = fixture();
    const DataRows& rows = f.study->data.front().rows->instances;
    std::size_t tasks = 0;
    for (auto _ : state) {
        tasks = 0;
        for (int r = 0; r < f.study->repetitions; ++r)
            for (int k = 0; k < f.study->folds; ++k) {
                DataRows training, test;
                for (std::size_t i = 0; i < rows.size(); ++i)
                    (static_cast<int>(i) % f.study->folds == k ? test : training).push_back(rows[i]);
                std::int32_t counts[64] = {};
                for (const Instance& row : training) ++counts[row.back() & 63];
                benchmark::DoNotOptimize(counts);
                ++tasks;
            }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(tasks) * state.iterations());
}
BENCHMARK(BM_LearnerWorkAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// A rerun of a finished study: every task file read and its fingerprint checked.
void BM_ScanFinishedStudy(benchmark::State& state) {
    Fixture& f = fixture();
    {
        const StudyPlan plan(*f.study);
        runStudyTasks(plan, plan.pending(), 0, {});
    }
    for (auto _ : state) {
        const StudyPlan plan(*f.study);
        benchmark::DoNotOptimize(plan.pending().size());
    }
    state.SetItemsProcessed(1000 * state.iterations());
}
BENCHMARK(BM_ScanFinishedStudy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#pragma once
// A suite as a list of result blocks, each a function of one fold run, and the ways to run it:
// serially on the C library stream (the suites' own order of draws and report, written as it
// goes), or as independent task streams on worker threads, on shards of a cluster whose result
// files `mergeShards` puts together, with results also as CSV.
//
// Task streams: repetition r's partition is a shuffle drawn from a generator seeded with
// mixSeed(seed, r), the same for every block (paired folds); fold run (r, f) of block b draws
// from mixSeed(seed, r, f, b). Nothing depends on the worker count or the order tasks finish in.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/evolution/ARBO_PopulationSettings.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "engine/util/ARBO_Types.hpp"
#include "experiments/ExperimentReport.hpp"

class ARBO_Data;

namespace arbo::experiments {

// What one fold run of a block gives.
struct TaskResult {
    int index = 0;  // position in the run's task order
    int block = 0;
    int repetition = 0;
    int fold = 0;  // 0 for the fixed-file suites
    std::int64_t microseconds = 0;
    std::vector<LearnerResult> learners;
    int cycles = 0;  // generations run (the adaptive stop's count; the fixed-file suites' bar)
    // Wall-clock span of the task, microseconds since the epoch (the merged report's wall time).
    std::int64_t startedAt = 0;
    std::int64_t endedAt = 0;
};

// What several tasks find alike, found once: a repetition's shuffled rows (every block cuts
// the same partition) and the k-NN blocks' correct counts for every k of a fold run, from one
// pass. Only where every block sees the same folds (task streams); thread-safe, a second
// asker waits for the first one's answer.
class FoldMemo {
public:
    std::vector<std::int32_t> nearestNeighbours(int run, const std::function<std::vector<std::int32_t>()>& compute);
    std::shared_ptr<const ARBO_Data> partition(int repetition,
                                               const std::function<std::shared_ptr<const ARBO_Data>()>& compute);

private:
    template <typename T>
    T once(std::map<int, std::shared_future<T>>& answers, int key, const std::function<T()>& compute);

    std::mutex mutex_;
    std::map<int, std::shared_future<std::vector<std::int32_t>>> nearest_;
    std::map<int, std::shared_future<std::shared_ptr<const ARBO_Data>>> partitions_;
};

// What a fold run gets: its rows, the generator it draws from, the plot data file ("" for
// none), a call after every generation (the fixed-file suites' bar), if any, the scoring
// threads of its populations and the run's memo, if its folds are shared.
struct TaskInput {
    Fold& fold;
    arbo::rng::Generator& generator;
    const std::string& plotPath;
    const std::function<void()>& onGeneration;
    int scoringThreads = 0;  // 0: by the size of the work
    FoldMemo* memo = nullptr;
};

struct BlockSpec {
    std::string name;                 // progress and task label: "ID3", "1NN", "ARBO_Basic" ...
    std::vector<std::string> labels;  // report labels, "ID3: "; one per evolved form
    bool evolved = false;             // evolved forms: training accuracy, duration, parameters
    bool showSize = true;             // plain blocks: avg.size line
    bool dots = true;                 // a "." per fold run
    bool cycleLines = false;          // "run: cycleCount = n" per fold run, then their average
    std::optional<int> barGenerations;  // the fixed-file suites' bar over times * generations
    // Parameter line of an evolved block.
    std::optional<int> cycles;
    ARBO_PopulationSettings used;
    ARBO_PopulationSettings defaults;
    int k = 5;
    std::string plotPath;  // the serial run's plot data file; "": the suite's
    std::function<std::vector<LearnerResult>(TaskInput&, int& cycles)> run;
};

struct ExperimentPlan {
    int suite = 1;
    RunShape shape;
    ARBO_PopulationSettings used;  // the evolutionary blocks' run settings
    std::vector<BlockSpec> blocks;
    // Where the rows come from: cross-validated data (shuffled in place by the serial run), or a
    // fixed pair of training and test sets.
    ARBO_Data* data = nullptr;
    const ARBO_Data* training = nullptr;
    const ARBO_Data* test = nullptr;

    int tasksPerBlock() const { return shape.runs(); }
    int taskCount() const { return static_cast<int>(blocks.size()) * tasksPerBlock(); }
};

// A suite's plan before its blocks are added.
inline ExperimentPlan newPlan(int suite, const RunShape& shape, const ARBO_PopulationSettings& used) {
    ExperimentPlan plan;
    plan.suite = suite;
    plan.shape = shape;
    plan.used = used;
    return plan;
}

// Runs the plan as `suite` says (seed, report streams, progress, plot data file, execution); the
// report goes to the suite's `out` and `echo`. Throws std::runtime_error naming a file that could not be
// written.
void executePlan(ExperimentPlan& plan, const ExperimentSuite& suite);

// Generations per evolutionary run of suite 1 ... 7 (the automatic run of suite 7 sets its own).
int defaultGenerations(int suite);
// The run settings a suite's evolutionary blocks start from, with `generations` per run: every
// suite's defaults are set here and nowhere else. kAnySuite gives what all suites share.
inline constexpr int kAnySuite = 0;
ARBO_PopulationSettings suiteDefaults(int suite, int generations);
// The run settings of a suite object: its `run`, or its defaults with its `generations`.
inline ARBO_PopulationSettings settingsOf(const ExperimentSuite& suite, int number, int generations) {
    return suite.run ? *suite.run : suiteDefaults(number, generations);
}

// The blocks the suites share. Plain blocks work on cross-validated folds or, `fixed`, on the
// fixed-file suites' rows (k-NN then keeps only the most similar neighbours).
BlockSpec id3Block();
void addNearestNeighbourBlocks(ExperimentPlan& plan, bool fixed);
// A plain population per fold run: PRE, OPT (k neighbours) and minimum-error pruned forms.
BlockSpec basicEvolutionBlock(const ExperimentPlan& plan, int k);
// The blocks of suite 1 ... 7 for this shape and these run settings, without rows.
ExperimentPlan planOf(int suite, RunShape shape, const ARBO_PopulationSettings& used);

// The run settings of a task-streams run in one line (suite, shape, seed, data, settings),
// written into every shard result file; equal lines mean the same run.
std::string settingsLine(const ExperimentPlan& plan, unsigned seed, const std::string& dataName);

// Reads the shard result files of DIR, checks that every task of the run is there exactly
// once with the same settings, and returns the report (as --jobs writes it); `resultsCsv`, when
// not empty, gets the CSV rows. Throws std::runtime_error with a message naming what is missing
// or conflicting.
std::string mergeShards(const std::string& folder, const std::string& resultsCsv);

// The header line of the results CSV.
extern const char* const kResultsCsvHeader;
// The CSV rows of one fold run, one per learner; `suite` is the suite's number, "evolve", "auto" or
// "predict". Without a seed (a saved tree keeps none) that field stays empty.
void appendCsvRows(std::ostream& out, const std::string& suite, const std::string& data, std::optional<unsigned> seed,
                   bool taskStreams, int repetition, int fold, std::int64_t microseconds,
                   const std::vector<LearnerResult>& learners);
// The header and the rows of one run, written whole or not at all; "" or the reason it failed.
std::string writeSingleRunCsv(const std::string& path, const std::string& suite, const std::string& data,
                              std::optional<unsigned> seed, std::int64_t microseconds,
                              const std::vector<LearnerResult>& learners);
// One CSV field, quoted when it holds a comma, a quote or a line break (RFC 4180).
std::string csvField(const std::string& text);
// A number in its shortest round-trip form.
std::string shortestNumber(double value);

}  // namespace arbo::experiments

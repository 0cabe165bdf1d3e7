#pragma once
// A study: data sets (each with its reading options) times learner variants times repeated
// cross-validation, read from one TOML file and run as independent tasks that resume.
//
// Draws: the partition of data set d in repetition r comes from a generator seeded with a hash of
// (seed, d's name, r), the same for every learner (paired folds); learner variant v's run on fold
// f draws from a hash of (seed, d's name, r, f, v's canonical settings). Renaming a learner,
// reordering the file, adding a data set or a learner so changes no other result, and nothing
// depends on the job count or the order tasks finish in.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_PopulationSettings.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "experiments/LearnerResult.hpp"

namespace arbo::experiments {

// A study that cannot be run: one line. `usage` marks a fault of the study file (exit 2), else a
// data file that cannot be read or an output that cannot be written (exit 1).
struct StudyError : std::runtime_error {
    StudyError(const std::string& message, bool usage_) : std::runtime_error(message), usage(usage_) {}
    bool usage;
};

struct StudyData {
    std::string name;
    std::filesystem::path file;
    ARBO_Data::Layout layout;
    long line = 0;  // of its [[data]] table
    std::unique_ptr<ARBO_Data> rows;
    std::uint64_t bytesHash = 0;  // of the file's bytes
};

enum class StudyLearnerKind { evolved, id3, knn, majority };

struct StudyVariant {
    std::string learner;  // the learner's name
    std::string name;     // "gp", or "gp[size-weight=10]" for a grid variant
    StudyLearnerKind kind = StudyLearnerKind::majority;
    ARBO_PopulationSettings run;     // evolved
    int k = 5;                       // knn; evolved: neighbours of the optimised form
    std::vector<std::string> forms;  // evolved: pre, optimised, pruned; id3: unpruned, pruned; else one ""
    std::string canonical;           // the kind and every setting: seeds its draws, fingerprints its tasks

    // The learner column of form i: the variant's name, or "name/form" when it records several.
    std::string label(std::size_t form) const;
};

struct Study {
    std::filesystem::path file;
    std::string name;
    unsigned seed = 1;
    int repetitions = 10;
    int folds = 10;
    bool stratified = false;
    std::string baseline;  // a learner column; default: the first learner's first
    std::vector<StudyData> data;
    std::vector<StudyVariant> variants;
    std::filesystem::path out;  // default: the name, beside the file

    // Reads and checks the whole study file, then reads every data file. Throws StudyError.
    static Study read(const std::filesystem::path& file);
};

// One fold run of one learner variant on one data set.
struct StudyTask {
    int data = 0;
    int variant = 0;
    int repetition = 0;
    int fold = 0;
    int index = 0;  // in the plan's order: data, variant, repetition, fold
};

// Best fitness, tree size and training accuracy of an evolved run, per generation.
struct StudyCurvePoint {
    double fitness = 0, size = 0, accuracy = 0;
};

struct StudyTaskResult {
    std::vector<ARBO_LearnerResult> learners;  // one per form, named by form
    std::vector<StudyCurvePoint> curve;
    // Evolved: the tree of every form (pre, optimised, pruned) as saved-tree text, by form, so a
    // finished study can draw one without running again.
    std::vector<std::pair<std::string, std::string>> trees;
    std::int64_t microseconds = 0;
};

enum class StudyTaskState { missing, stale, done };

// The study's tasks with their state on disk (<out>/tasks/).
class StudyPlan {
public:
    explicit StudyPlan(const Study& study);
    const std::vector<StudyTask>& tasks() const { return tasks_; }
    StudyTaskState state(const StudyTask& task) const { return states_[static_cast<std::size_t>(task.index)]; }
    // A stale task whose file matches but holds no trees: an evolved run's from before they were kept.
    bool treeless(const StudyTask& task) const { return treeless_[static_cast<std::size_t>(task.index)]; }
    StudyLearnerKind kindOf(const StudyTask& task) const {
        return study_.variants[static_cast<std::size_t>(task.variant)].kind;
    }
    // The tasks to run: missing or stale, and of shard i/n only when given (by plan index).
    std::vector<StudyTask> pending(int shardIndex = 0, int shardCount = 1) const;
    std::filesystem::path taskFile(const StudyTask& task) const;
    std::string fingerprint(const StudyTask& task) const;
    // The result of a done task, read back from its file.
    StudyTaskResult load(const StudyTask& task) const;
    // The microseconds a done task of this data set and variant took, mean over them; 0: none done.
    double meanMicroseconds(int data, int variant) const;

    // Runs one task (any thread) and writes its file whole; returns its result.
    StudyTaskResult run(const StudyTask& task) const;

private:
    const Study& study_;
    std::vector<StudyTask> tasks_;
    std::vector<StudyTaskState> states_;
    std::vector<bool> treeless_;
    // Partition of (data, repetition): the fold of every row.
    std::map<std::pair<int, int>, std::vector<int>> partitions_;
    std::vector<AttributeScope> scopes_;
};

// What a local run calls back, on the thread of the finished task.
using StudyProgress = std::function<void(const StudyTask& task, const StudyTaskResult& result)>;

// Runs `tasks` on `jobs` workers (0: every core), the evolved ones first (they take longest);
// each task's file is written whole as it ends, so a run killed at any moment loses only the
// tasks then running. Throws StudyError when a task file cannot be written.
void runStudyTasks(const StudyPlan& plan, const std::vector<StudyTask>& tasks, int jobs, const StudyProgress& progress);

// The fold of each of `n` rows with class codes `classes`, after one shuffle drawn from
// `generator`; stratified: every fold keeps each class's count within one.
std::vector<int> studyPartition(const std::vector<std::uint32_t>& classes, int folds, bool stratified,
                                arbo::rng::Generator& generator);

// The seed of a task stream: a 64-bit FNV-1a hash of the parts, finalised by SplitMix64.
unsigned studySeed(const std::vector<std::string>& parts);

// The header of results.csv, and its rows from every task's result in plan order.
std::string studyResultsCsv(const Study& study, const StudyPlan& plan);

// Mean curves of every evolved variant per data set, in plotData.dat's eleven columns (the mean
// as best and average, the SD beside it), one file per pair under <out>/curves/; returns the files.
struct StudyCurveFile {
    int data = 0, variant = 0;
    std::size_t runs = 0;  // fold runs the mean is over
    std::filesystem::path file;
};
std::vector<StudyCurveFile> writeStudyCurves(const Study& study, const StudyPlan& plan);

// The evolved tree to show for a data set: of the baseline when it is a form of an evolved
// variant, else of the first evolved variant's first recorded form; from the fold run whose tree
// classified the most test rows right (ties: the smaller tree, then the earlier run in plan
// order), so the choice depends on the results alone. One per data set; none without an
// evolved variant.
struct StudyTree {
    int data = 0, variant = 0;
    std::size_t form = 0;  // into the variant's forms
    int repetition = 0, fold = 0;
    ARBO_LearnerResult result;
    std::string savedTree;  // saved-tree text
};
std::vector<StudyTree> studyTrees(const Study& study, const StudyPlan& plan);

// One row of results.csv: a form of a variant in one fold run, in plan order.
struct StudyRow {
    std::string data, learner;  // the data set's name, the variant's label
    int repetition = 0, fold = 0;
    int variant = 0;
    std::size_t form = 0;
    std::int64_t microseconds = 0;
    ARBO_LearnerResult result;
};
std::vector<StudyRow> studyRows(const Study& study, const StudyPlan& plan);

}  // namespace arbo::experiments

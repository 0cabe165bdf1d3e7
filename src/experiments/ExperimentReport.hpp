#pragma once
// What the experiment suites share: the report stream, seeding, fold cuts, counting, block
// statistics, the report lines, population set-up, and the ID3, nearest-neighbour and plain
// evolutionary blocks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/evolution/ARBO_Population.hpp"
#include "engine/tree/ARBO_CountCorrect.hpp"
#include "engine/util/ARBO_Types.hpp"
#include "experiments/ExperimentSettings.hpp"

class ARBO_Data;
class ARBO_DecisionTree;

namespace arbo::experiments {

// The population arguments every suite starts from.
inline constexpr std::int32_t kPopulationSize = 100;
inline constexpr std::int32_t kSizeWeight = 1000;
inline constexpr float kMutationRate = 1.0f;
inline constexpr std::int32_t kParentSelection = 2;  // sigma scaling
inline constexpr std::int32_t kAdultSelection = 2;   // generational mixing
inline constexpr std::int32_t kTournamentSize = 20;  // unused with sigma scaling
inline constexpr float kEpsilon = 0.8f;              // unused with sigma scaling
inline constexpr float kSpiceRatio = 0.1f;           // unused with generational mixing

// The report's stream, and a copy to `echo` when set.
class ReportStream {
public:
    ReportStream(std::ostream& out, std::ostream* echo) : out_(out), echo_(echo) {}
    template <class T>
    ReportStream& operator<<(const T& value) {
        out_ << value;
        if (echo_ != nullptr) *echo_ << value;
        return *this;
    }
    void flush();

private:
    std::ostream& out_;
    std::ostream* echo_;
};

// Repetitions and folds of a run; folds 0 for the fixed-file suites, which repeat one training
// and test pair `times` times.
struct RunShape {
    int times = 1;
    int folds = 0;
    int runs() const { return folds > 0 ? times * folds : times; }
    // "3 folds 1 times", or "10 times" without folds.
    std::string text() const;
};

// Whole microseconds on the steady clock since construction, truncated.
class Stopwatch {
public:
    std::int64_t microseconds() const;

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// One fold run: training rows (below and above the test range), test rows with class codes,
// the test range's fractions and the run's number (repetition * folds + fold).
struct Fold {
    DataRows training;
    DataRows test;
    AttributeScope scope;
    double lower = 0.0;
    double upper = 0.0;
    int run = 0;
};
Fold cutFold(const ARBO_Data& data, int fold, int folds);

// Rows the tree classifies correctly; rows with no values are skipped (and so missed).
using arbo::countCorrect;

// Mean and population standard deviation (divisor n).
struct MeanAndSD {
    double mean = 0.0;
    double sd = 0.0;
};
MeanAndSD meanAndSD(const std::vector<double>& values);

// One result block: a fold accuracy per run, the integer totals and the tree-size sum.
struct BlockTally {
    std::vector<double> accuracies;
    std::int32_t correct = 0;
    std::int32_t total = 0;
    double sizeSum = 0.0;
    void add(std::int32_t correctCount, std::size_t foldSize, double treeSize = 0.0);
    // Counts `tree` on `rows` and adds the result with the tree's size.
    void add(const ARBO_DecisionTree& tree, const DataRows& rows);
};

void writeHeader(ReportStream& out, const RunShape& shape);
// The three lines of a block; without a size the third reads "avg.size=N/A".
void writeBlock(ReportStream& out, const std::string& label, const BlockTally& tally, bool showSize);
void writeDuration(ReportStream& out, std::int64_t microseconds, const RunShape& shape);
// Without cycles the line starts at " popSize=" (the adaptive-stop suite).
void writeParams(ReportStream& out, std::optional<int> cycles, float crossoverRate, int k);

// Drives one suite run: seeds the generator (the given seed or the clock in seconds), writes
// the header, runs the blocks' loops with their dots and progress calls.
class ExperimentRun {
public:
    ExperimentRun(const ExperimentSuite& suite, RunShape shape);

    ReportStream out;
    RunShape shape;

    // For every repetition: shuffle the data; for every fold: perFold on the cut fold, then a
    // "." (with dots) and a progress call. "\n" after the last fold.
    void forEachFold(ARBO_Data& data, const std::string& block, bool dots, const std::function<void(Fold&)>& perFold);
    // `times` runs of perRun (the run's number), each followed by a "." (with dots) and a
    // progress call; "\n" after the last.
    void forEachRun(const std::string& block, bool dots, const std::function<void(int)>& perRun);
    void writeDuration(std::int64_t microseconds) { arbo::experiments::writeDuration(out, microseconds, shape); }

private:
    void runDone(const std::string& block, bool dots, int done);
    ExperimentProgress progress_;
};

// The measured forms of the evolved trees of one block, in report order, each with its sum of
// correctly classified training rows; the training-rows sum is shared.
class EvolvedForms {
public:
    explicit EvolvedForms(std::vector<std::string> labels);
    // Counts `tree` on the test rows into form `form`.
    void add(std::size_t form, const ARBO_DecisionTree& tree, const DataRows& test, std::int32_t trainingCorrect);
    void addTrainingRows(std::size_t rows) { trainingRows_ += static_cast<std::int64_t>(rows); }
    // Every form's block, its "trainingaccuracy reached" line and an empty line; then the
    // duration and parameter lines.
    void write(ExperimentRun& run, std::int64_t microseconds, std::optional<int> cycles, float crossoverRate,
               int k) const;

private:
    struct Form {
        std::string label;
        BlockTally tally;
        std::int32_t trainingCorrect = 0;
    };
    std::vector<Form> forms_;
    std::int64_t trainingRows_ = 0;
};

// Empties (or creates) the plot data file; a file that cannot be made is ignored.
void emptyFile(const std::string& path);

struct PopulationOptions {
    float crossoverRate = 1.0f;
    bool rejectWorseGeneration = true;
    bool writePlotData = false;
};

// The suites' run settings with the block's options.
ARBO_PopulationSettings suiteSettings(const std::string& plotPath, const PopulationOptions& options);

// Empties the plot data file, then builds a population of kind P (the plain one or a variant
// with the same constructor) with the suites' arguments.
template <class P = ARBO_Population>
std::unique_ptr<P> newPopulation(const AttributeScope& scope, const DataRows& rows, const std::string& plotPath,
                                 const PopulationOptions& options = {}) {
    emptyFile(plotPath);
    return std::make_unique<P>(scope, rows, suiteSettings(plotPath, options));
}

// Runs cycles until the population has `generations` of them; afterCycle (if any) after each.
void evolve(ARBO_Population& population, int generations, const std::function<void()>& afterCycle = {});

// Adds the training rows and the tree of `bestAdult` as evolved (form 0); returns the training
// rows it classifies correctly (its `accuracy`).
std::int32_t measureEvolved(const ARBO_Population& population, const DataRows& training, const DataRows& test,
                            EvolvedForms& forms);

// Adds the training rows, re-classes the unreached end nodes of `bestAdult`'s tree by k
// neighbours and counts it into form `form`, with its `accuracy`, which it returns.
std::int32_t measureOptimised(ARBO_Population& population, const DataRows& training, const DataRows& test, int k,
                              EvolvedForms& forms, std::size_t form);

// The trees of `bestAdult` as evolved, end-node optimised with k neighbours and minimum-error
// pruned on the training rows (the pruned tree replaces the individual's), into forms 0, 1, 2.
void measureBasicForms(ARBO_Population& population, const DataRows& training, const DataRows& test, int k,
                       EvolvedForms& forms);

// Cross-validated blocks.
void runID3Block(ExperimentRun& run, ARBO_Data& data);
void runNearestNeighbourBlocks(ExperimentRun& run, ARBO_Data& data);
// A plain population per fold: PRE, OPT and minimum-error pruned forms, then the block's
// duration and parameter lines.
void runBasicEvolutionBlock(ExperimentRun& run, ARBO_Data& data, const std::string& plotPath, int generations, int k);

// Fixed training and test rows, `times` runs each.
void runFixedNearestNeighbourBlocks(ExperimentRun& run, const DataRows& training, const DataRows& test);
void runFixedID3Block(ExperimentRun& run, const DataRows& training, const DataRows& test, const AttributeScope& scope);

// The fixed-file suites' bar in place of dots: a frame 60 characters wide, then a "-" whenever
// a counter raised after every generation reaches the step (times * generations) / 60.
class GenerationBar {
public:
    GenerationBar(ReportStream& out, int times, int generations);
    void generationDone();

private:
    ReportStream& out_;
    int step_;
    int counter_ = 0;
};

// How a fixed-file suite evolves: population options and plot file, generations, k of the
// end-node optimisation, the labels of its forms and how a run measures them.
struct FixedEvolution {
    PopulationOptions options;
    std::string plotPath;
    int generations = 1000;
    int k = 3;
    std::vector<std::string> labels;
    std::function<void(ARBO_Population&, const DataRows& training, const DataRows& test, EvolvedForms&)> measure;
};
// The whole fixed-file suite: header, nearest-neighbour blocks, ID3, then the evolutionary block
// with its bar, on all rows of the two data sets.
void runFixedFileSuite(const ExperimentSuite& suite, int times, const ARBO_Data& training, const ARBO_Data& test,
                       const FixedEvolution& evolution);

}  // namespace arbo::experiments

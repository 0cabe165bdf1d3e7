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
#include "engine/evolution/ARBO_PopulationSettings.hpp"
#include "engine/util/ARBO_Types.hpp"
#include "experiments/ExperimentSettings.hpp"
#include "experiments/LearnerResult.hpp"

class ARBO_Data;
class ARBO_DecisionTree;

namespace arbo::experiments {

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
// The same line with the values a block ran with; a size weight, tournament, epsilon or
// rejection rule other than the suite's own is added at the end.
void writeParams(ReportStream& out, std::optional<int> cycles, const ARBO_PopulationSettings& used,
                 const ARBO_PopulationSettings& suiteDefaults, int k);

// One learner's result in one fold run (or run, for the fixed-file suites).
using LearnerResult = ARBO_LearnerResult;

// The measured forms of the evolved trees of one fold run, in report order, each with the
// training rows it classifies correctly; the training-rows count is shared.
class EvolvedForms {
public:
    explicit EvolvedForms(const std::vector<std::string>& labels);
    // Counts `tree` on the test rows into form `form`.
    void add(std::size_t form, const ARBO_DecisionTree& tree, const DataRows& test, std::int32_t trainingCorrect);
    void addTrainingRows(std::size_t rows) { trainingRows_ += static_cast<std::int64_t>(rows); }
    std::vector<LearnerResult> results() const;

private:
    std::vector<LearnerResult> forms_;
    std::int64_t trainingRows_ = 0;
};

// Empties (or creates) the plot data file; one that cannot be written throws ARBO_WriteError.
void emptyFile(const std::string& path);

// Empties the plot data file, then builds a population of kind P (the plain one or a variant
// with the same constructor) with the block's settings, drawing from `generator`; scoringThreads
// as the population takes it.
template <class P = ARBO_Population>
std::unique_ptr<P> newPopulation(const AttributeScope& scope, const DataRows& rows, const std::string& plotPath,
                                 const ARBO_PopulationSettings& s, int scoringThreads,
                                 arbo::rng::Generator& generator) {
    emptyFile(plotPath);
    ARBO_PopulationSettings settings = s;
    settings.writePlotData = s.writePlotData && !plotPath.empty();
    settings.plotFile = plotPath;
    settings.scoringThreads = scoringThreads;
    return std::make_unique<P>(scope, rows, settings, generator);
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
// pruned on the training rows (the pruned tree replaces the individual's), into forms 0, 1, 2;
// `seen`, when given, is shown each form's tree as it is counted.
void measureBasicForms(ARBO_Population& population, const DataRows& training, const DataRows& test, int k,
                       EvolvedForms& forms,
                       const std::function<void(std::size_t form, const ARBO_DecisionTree& tree)>& seen = {});

// A fold's test rows without their class codes, as the classifier is asked about them.
DataRows withoutClass(const DataRows& rows);
// Test rows classified correctly by the k nearest training rows; `queries` holds the rows the
// classifier is asked about (the test rows themselves, or copies without their class codes).
std::int32_t countNearestNeighbours(const DataRows& training, const DataRows& test, const DataRows& queries, int k,
                                    bool keepMostSimilar);
// The same for every k from 1 to largestK (entry k - 1), from one pass over the training rows
// on up to `threads` threads.
std::vector<std::int32_t> countNearestNeighboursEachK(const DataRows& training, const DataRows& test,
                                                      const DataRows& queries, int largestK, bool keepMostSimilar,
                                                      unsigned threads);

}  // namespace arbo::experiments

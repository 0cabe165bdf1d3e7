/*
 * Supplies the steps between a data set and the printed report: cutting folds, evolving and
 * scoring learners, and formatting the tallies. cutFold splits the rows, and the measuring
 * functions turn a population into one LearnerResult per form through EvolvedForms. BlockTally
 * gathers counts per fold, from which writeBlock derives the averages. Evolved forms are measured
 * in a fixed order, because each later form is made by changing the best adult's tree of the one
 * before.
 */
#include "experiments/ExperimentReport.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <utility>

#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/baselines/ARBO_KNearestClassifier.hpp"
#include "engine/baselines/ARBO_TreePruner.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "experiments/ExperimentPlan.hpp"
#include "engine/util/ARBO_PlotDataPath.hpp"

// localtime_r fills a local struct, so threads do not overwrite each other's time as they could
// with localtime. %X follows the C locale setting; in the "C" locale it gives the form 14:07:09.
std::string ExperimentSuite::currentDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[80];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d.%X", &local);
    return buffer;
}

// Prefers ARBO_INSTALLED_DATA_DIR, taken from the folder of the running executable, if that
// directory exists; otherwise falls back to the compiled-in ARBO_DATA_DIR. The fallback itself is
// not checked for existence.
std::string ARBO_dataDirectory() {
    // Looked up once: the answer does not change while the program runs.
    static const std::string folder = [] {
        // With an error code, an unreadable link or a missing folder leads to the fallback instead
        // of an exception.
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec && self.has_parent_path()) {
            // Normalising works on the text alone: "/opt/x/bin/../share" becomes "/opt/x/share".
            const std::filesystem::path installed = (self.parent_path() / ARBO_INSTALLED_DATA_DIR).lexically_normal();
            if (std::filesystem::is_directory(installed, ec)) return installed.string();
        }
        return std::string(ARBO_DATA_DIR);
    }();
    return folder;
}

std::string ARBO_installationPath(const std::string& lastComponents) {
    return ARBO_dataDirectory() + "/" + lastComponents;
}

// The training file has to be read first: its value lists and code maps are handed to the test
// set, because learners compare value codes across the two.
ExperimentOnFixedFiles::ExperimentOnFixedFiles(const std::string& trainingPath, const std::string& testPath,
                                               char separator, const std::vector<std::int32_t>& ignoredColumns,
                                               std::int32_t classIndex) {
    plotDataPath = ARBO_installationPath(kARBO_SharedPlotData);
    trainingData = std::make_unique<ARBO_Data>(trainingPath, separator, ignoredColumns, classIndex,
                                               std::vector<attributeType>{});
    testData = std::make_unique<ARBO_Data>(testPath, trainingData->attributeValueLists, trainingData->intToStringMaps,
                                           trainingData->stringToIntMaps, separator, ignoredColumns, classIndex,
                                           std::vector<attributeType>{});
}

// Defined here because destroying the unique_ptr members needs the complete ARBO_Data type.
ExperimentOnFixedFiles::~ExperimentOnFixedFiles() = default;

namespace arbo::experiments {

void ReportStream::flush() {
    out_.flush();
    if (echo_ != nullptr) echo_->flush();
}

// Gives "10 folds 3 times", or just "3 times" when folds is 0, as for fixed files.
std::string RunShape::text() const {
    std::string text;
    if (folds > 0) text = std::to_string(folds) + " folds ";
    return text + std::to_string(times) + " times";
}

// Uses the steady clock, so setting the system time during a run does not distort the duration.
std::int64_t Stopwatch::microseconds() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

Fold cutFold(const ARBO_Data& data, int fold, int folds) {
    Fold cut;
    const double step = 1.0 / folds;
    cut.lower = fold * step;
    // (F - 1 + 1) * (1 / F) falls just below 1 for some F (49, 98): the last fold ends at 1, so
    // that the last instance is tested too.
    cut.upper = fold + 1 == folds ? 1.0 : (fold + 1) * step;
    cut.training = data.getNewTrainingSubset(0.0, cut.lower);
    DataRows above = data.getNewTrainingSubset(cut.upper, 1.0);
    // `above` is this function's own copy, so its rows can be moved rather than copied again.
    cut.training.insert(cut.training.end(), std::make_move_iterator(above.begin()),
                        std::make_move_iterator(above.end()));
    cut.test = data.getNewTrainingSubset(cut.lower, cut.upper);
    cut.scope = data.getNewFullAttributeScope();
    return cut;
}

// Divides by n, not n - 1, so this is the population deviation: 0.8 and 0.9 give mean 0.85 and SD
// 0.05. An empty list gives NaN for both.
MeanAndSD meanAndSD(const std::vector<double>& values) {
    const double n = static_cast<double>(values.size());
    double sum = 0.0;
    for (double x : values) sum += x;
    MeanAndSD result;
    result.mean = sum / n;
    double squares = 0.0;
    for (double x : values) squares += (x - result.mean) * (x - result.mean);
    result.sd = std::sqrt(squares / n);
    return result;
}

// Keeps the accuracy of each fold for mean and SD, and the raw counts for the pooled percentage.
// An empty fold would add 0/0, a NaN that carries through to the block's mean.
void BlockTally::add(std::int32_t correctCount, std::size_t foldSize, double treeSize) {
    accuracies.push_back(static_cast<double>(correctCount) / static_cast<double>(foldSize));
    correct += correctCount;
    total += static_cast<std::int32_t>(foldSize);
    sizeSum += treeSize;
}

void BlockTally::add(const ARBO_DecisionTree& tree, const DataRows& rows) {
    add(countCorrect(tree, rows), rows.size(), tree.size);
}

void writeHeader(ReportStream& out, const RunShape& shape) {
    out << "-- ARBO experiment run " << shape.text() << ", on " << ExperimentSuite::currentDateTime() << " : --\n";
}

// `avg` is the mean of the fold accuracies, while the percentage pools all rows, so they differ
// when fold sizes do. Folds of 9/10 and 3/5 give avg=0.75 but 12/15, that is 80%. The SD belongs
// to the fold accuracies in both lines.
void writeBlock(ReportStream& out, const std::string& label, const BlockTally& tally, bool showSize) {
    const MeanAndSD stats = meanAndSD(tally.accuracies);
    out << label << tally.correct << "/" << tally.total << " avg=" << stats.mean << " SD=" << stats.sd << "\n";
    out << "      (" << tally.correct / (tally.total * 0.01) << "% SD=" << stats.sd * 100 << "%)\n";
    if (showSize)
        out << "      (avg.size=" << tally.sizeSum / static_cast<double>(tally.accuracies.size()) << ")\n";
    else
        out << "      (avg.size=N/A)\n";
}

void writeDuration(ReportStream& out, std::int64_t microseconds, const RunShape& shape) {
    out << "      (Duration=" << microseconds << " microseconds " << shape.text() << ")\n";
}

// Passes the same settings as used and as defaults, so none of the optional fields is printed.
void writeParams(ReportStream& out, std::optional<int> cycles, float crossoverRate, int k) {
    ARBO_PopulationSettings used = suiteDefaults(kAnySuite, cycles ? *cycles : 0);
    used.crossoverRate = crossoverRate;
    writeParams(out, cycles, used, used, k);
}

void writeParams(ReportStream& out, std::optional<int> cycles, const ARBO_PopulationSettings& used,
                 const ARBO_PopulationSettings& suiteDefaults, int k) {
    if (cycles) out << "      (Params: cycles=" << *cycles;
    out << " popSize=" << used.populationSize << " mutation=" << used.mutationRate
        << " crossover=" << used.crossoverRate << " \nparentSelection=" << used.parentSelection
        << " adultSelection=" << used.adultSelection << " spice=" << used.spiceRatio << " k=" << k;
    // From here on a field appears only when it differs from the suite's default. Exact comparison
    // suits the floats too, as an untouched setting holds the very same value as its default.
    if (used.sizeWeight != suiteDefaults.sizeWeight) out << " sizeWeight=" << used.sizeWeight;
    if (used.tournamentSize != suiteDefaults.tournamentSize) out << " tournament=" << used.tournamentSize;
    if (used.epsilon != suiteDefaults.epsilon) out << " epsilon=" << used.epsilon;
    if (used.rejectWorseGeneration != suiteDefaults.rejectWorseGeneration)
        out << " rejectWorse=" << (used.rejectWorseGeneration ? 1 : 0);
    out << ")\n";
}

// The order of the labels fixes the form numbers that add() takes. "ARBO_Basic_PRE: " becomes the
// learner name "ARBO_Basic_PRE"; a label without ": " is kept whole, since rfind then returns
// npos.
EvolvedForms::EvolvedForms(const std::vector<std::string>& labels) {
    for (const std::string& label : labels) {
        LearnerResult form;
        form.learner = label.substr(0, label.rfind(": "));
        forms_.push_back(std::move(form));
    }
}

// The test rows are scored here, but the training count comes from the caller, who may already
// know it. A form number without a label makes at() throw.
void EvolvedForms::add(std::size_t form, const ARBO_DecisionTree& tree, const DataRows& test,
                       std::int32_t trainingCorrect) {
    LearnerResult& result = forms_.at(form);
    result.correct = countCorrect(tree, test);
    result.total = static_cast<std::int32_t>(test.size());
    result.treeSize = tree.size;
    result.trainingCorrect = trainingCorrect;
}

// The training row count is shared by all forms, so it is filled in on a copy here rather than at
// each add().
std::vector<LearnerResult> EvolvedForms::results() const {
    std::vector<LearnerResult> results = forms_;
    for (LearnerResult& result : results) result.trainingRows = trainingRows_;
    return results;
}

// An empty path means no plot file is wanted. The write helper reports failure as text, which is
// turned into an exception here.
void emptyFile(const std::string& path) {
    if (path.empty()) return;
    if (std::string error = ARBO_writeFileAtomically(path, ""); !error.empty()) throw ARBO_WriteError(error);
}

// Counts by the population's own generation, so one that has already advanced runs only the
// remainder, and one at or past the target runs no cycle. The loop relies on each cycle raising
// that number.
void evolve(ARBO_Population& population, int generations, const std::function<void()>& afterCycle) {
    population.setUndoable(false);  // a failed generation fails the task
    while (population.generation < generations) {
        population.do_evolution_cycle();
        if (afterCycle) afterCycle();
    }
}

// Fills form 0 with the tree as evolved, so it must run before anything alters that tree. The
// training count is the one the creature already carries. A best adult must exist; the assert
// checks this only in builds without NDEBUG.
std::int32_t measureEvolved(const ARBO_Population& population, const DataRows& training, const DataRows& test,
                            EvolvedForms& forms) {
    assert(population.bestAdult != nullptr);
    const ARBO_TreeCreature& best = *population.bestAdult;
    forms.addTrainingRows(training.size());
    forms.add(0, *best.tree, test, best.accuracy);
    return best.accuracy;
}

std::int32_t measureOptimised(ARBO_Population& population, const DataRows& training, const DataRows& test, int k,
                              EvolvedForms& forms, std::size_t form) {
    assert(population.bestAdult != nullptr);
    forms.addTrainingRows(training.size());
    // Must precede the lines below, which read the tree and its accuracy as the optimisation
    // leaves them.
    population.doPostCycleEndNodeOptimizations(k, false);
    forms.add(form, *population.bestAdult->tree, test, population.bestAdult->accuracy);
    return population.bestAdult->accuracy;
}

// Needs `forms` to have at least three labels. All three forms pass through the same creature, so
// neither the order nor the point at which each is scored can change. `seen` gets a tree that the
// next step alters or replaces, so it must copy whatever it wants to keep.
void measureBasicForms(ARBO_Population& population, const DataRows& training, const DataRows& test, int k,
                       EvolvedForms& forms, const std::function<void(std::size_t, const ARBO_DecisionTree&)>& seen) {
    const std::int32_t reached = measureEvolved(population, training, test, forms);
    ARBO_TreeCreature& best = *population.bestAdult;
    if (seen) seen(0, *best.tree);
    population.doPostCycleEndNodeOptimizations(k, false);
    forms.add(1, *best.tree, test, reached);
    if (seen) seen(1, *best.tree);
    best.tree = ARBO_TreePruner::minimum_error_prune(*best.tree, training);
    // Replacing the tree does not update best.accuracy, so the pruned tree's training hits are
    // counted anew.
    forms.add(2, *best.tree, test, countCorrect(*best.tree, training));
    if (seen) seen(2, *best.tree);
}

// The result lines up with `rows` index by index, which the counting functions rely on when they
// pair queries with test rows.
DataRows withoutClass(const DataRows& rows) {
    DataRows queries;
    queries.reserve(rows.size());
    for (const Instance& row : rows) {
        // An empty row has no class to drop, and end() - 1 would be undefined for it, so it is
        // kept as a placeholder.
        if (row.empty()) queries.push_back(row);
        else queries.emplace_back(row.begin(), row.end() - 1);
    }
    return queries;
}

// queries[i] must be the query for test[i]. Empty test rows are skipped and so never count as
// correct.
std::int32_t countNearestNeighbours(const DataRows& training, const DataRows& test, const DataRows& queries, int k,
                                    bool keepMostSimilar) {
    ARBO_KNearestClassifier classifier(training);
    std::int32_t correct = 0;
    for (std::size_t i = 0; i < test.size(); ++i) {
        if (test[i].empty()) continue;
        const std::int32_t predicted = classifier.classify(queries[i], k, keepMostSimilar, false);
        // Both sides are widened because one is signed and the other unsigned: compared directly,
        // -1 would equal the code 4294967295.
        if (static_cast<std::int64_t>(predicted) == static_cast<std::int64_t>(test[i].back())) ++correct;
    }
    return correct;
}

// Returns the correct counts for 1 to largestK neighbours, with k neighbours at index k - 1.
// Predictions lie row after row, largestK to a row: with largestK = 19, the answer for test row 2
// and 5 neighbours is at 2 * 19 + 4 = 42.
std::vector<std::int32_t> countNearestNeighboursEachK(const DataRows& training, const DataRows& test,
                                                      const DataRows& queries, int largestK, bool keepMostSimilar,
                                                      unsigned threads) {
    const ARBO_KNearestClassifier classifier(training);
    const std::vector<std::int32_t> predicted = classifier.classifyEachK(queries, largestK, keepMostSimilar, threads);
    // A negative largestK would turn into a huge size when cast, so it is raised to 0 and gives an
    // empty result.
    std::vector<std::int32_t> correct(static_cast<std::size_t>(std::max(largestK, 0)), 0);
    for (std::size_t i = 0; i < test.size(); ++i) {
        if (test[i].empty()) continue;
        for (std::size_t k = 0; k < correct.size(); ++k)
            if (static_cast<std::int64_t>(predicted[i * correct.size() + k]) == static_cast<std::int64_t>(test[i].back()))
                ++correct[k];
    }
    return correct;
}

}  // namespace arbo::experiments

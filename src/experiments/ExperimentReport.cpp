#include "experiments/ExperimentReport.hpp"

#include <cassert>
#include <cmath>
#include <ctime>
#include <fstream>
#include <utility>

#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/baselines/ARBO_KNearestClassifier.hpp"
#include "engine/baselines/ARBO_TreePruner.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/util/ARBO_Random.hpp"

std::string ExperimentSuite::currentDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[80];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d.%X", &local);
    return buffer;
}

std::string ARBO_installationPath(const std::string& lastComponents) {
    return std::string(ARBO_DATA_DIR) + "/" + lastComponents;
}

ExperimentOnFixedFiles::ExperimentOnFixedFiles(const std::string& trainingPath, const std::string& testPath,
                                               char separator, const std::vector<std::int32_t>& ignoredColumns,
                                               std::int32_t classIndex) {
    plotDataPath = ARBO_installationPath("plotdata/plotData.dat");
    trainingData = std::make_unique<ARBO_Data>(trainingPath, separator, ignoredColumns, classIndex,
                                               std::vector<attributeType>{});
    testData = std::make_unique<ARBO_Data>(testPath, trainingData->attributeValueLists, trainingData->intToStringMaps,
                                           trainingData->stringToIntMaps, separator, ignoredColumns, classIndex,
                                           std::vector<attributeType>{});
}

ExperimentOnFixedFiles::~ExperimentOnFixedFiles() = default;

namespace arbo::experiments {

void ReportStream::flush() {
    out_.flush();
    if (echo_ != nullptr) echo_->flush();
}

std::string RunShape::text() const {
    std::string text;
    if (folds > 0) text = std::to_string(folds) + " folds ";
    return text + std::to_string(times) + " times";
}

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
    cut.training.insert(cut.training.end(), std::make_move_iterator(above.begin()),
                        std::make_move_iterator(above.end()));
    cut.test = data.getNewTrainingSubset(cut.lower, cut.upper);
    cut.scope = data.getNewFullAttributeScope();
    return cut;
}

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

void writeParams(ReportStream& out, std::optional<int> cycles, float crossoverRate, int k) {
    if (cycles) out << "      (Params: cycles=" << *cycles;
    out << " popSize=" << kPopulationSize << " mutation=" << kMutationRate << " crossover=" << crossoverRate
        << " \nparentSelection=" << kParentSelection << " adultSelection=" << kAdultSelection
        << " spice=" << kSpiceRatio << " k=" << k << ")\n";
}

ExperimentRun::ExperimentRun(const ExperimentSuite& suite, RunShape shape)
    : out(*suite.out, suite.echo), shape(shape), progress_(suite.progress) {
    arbo::rng::seed(suite.seed ? *suite.seed : static_cast<unsigned>(std::time(nullptr)));
    writeHeader(out, shape);
}

void ExperimentRun::runDone(const std::string& block, bool dots, int done) {
    if (dots) {
        out << ".";
        out.flush();
    }
    if (progress_) progress_(block, done, shape.runs());
}

void ExperimentRun::forEachFold(ARBO_Data& data, const std::string& block, bool dots,
                                const std::function<void(Fold&)>& perFold) {
    int done = 0;
    for (int repetition = 0; repetition < shape.times; ++repetition) {
        data.randomizeDataOrder();
        for (int f = 0; f < shape.folds; ++f) {
            Fold fold = cutFold(data, f, shape.folds);
            fold.run = repetition * shape.folds + f;
            perFold(fold);
            runDone(block, dots, ++done);
        }
    }
    out << "\n";
}

void ExperimentRun::forEachRun(const std::string& block, bool dots, const std::function<void(int)>& perRun) {
    for (int r = 0; r < shape.times; ++r) {
        perRun(r);
        runDone(block, dots, r + 1);
    }
    out << "\n";
}

EvolvedForms::EvolvedForms(std::vector<std::string> labels) {
    for (std::string& label : labels) forms_.push_back(Form{std::move(label), {}, 0});
}

void EvolvedForms::add(std::size_t form, const ARBO_DecisionTree& tree, const DataRows& test,
                       std::int32_t trainingCorrect) {
    forms_.at(form).tally.add(tree, test);
    forms_.at(form).trainingCorrect += trainingCorrect;
}

void EvolvedForms::write(ExperimentRun& run, std::int64_t microseconds, std::optional<int> cycles,
                         float crossoverRate, int k) const {
    for (const Form& form : forms_) {
        writeBlock(run.out, form.label, form.tally, true);
        run.out << "      (trainingaccuracy reached="
                << static_cast<double>(form.trainingCorrect) / static_cast<double>(trainingRows_) << ")\n\n";
    }
    run.writeDuration(microseconds);
    writeParams(run.out, cycles, crossoverRate, k);
}

void emptyFile(const std::string& path) { std::ofstream file(path, std::ios::out | std::ios::trunc); }

ARBO_PopulationSettings suiteSettings(const std::string& plotPath, const PopulationOptions& options) {
    ARBO_PopulationSettings s;
    s.populationSize = kPopulationSize;
    s.sizeWeight = kSizeWeight;
    s.mutationRate = kMutationRate;
    s.crossoverRate = options.crossoverRate;
    s.rejectWorseGeneration = options.rejectWorseGeneration;
    s.parentSelection = kParentSelection;
    s.adultSelection = kAdultSelection;
    s.tournamentSize = kTournamentSize;
    s.epsilon = kEpsilon;
    s.spiceRatio = kSpiceRatio;
    s.writePlotData = options.writePlotData;
    s.plotFile = plotPath;
    return s;
}

void evolve(ARBO_Population& population, int generations, const std::function<void()>& afterCycle) {
    while (population.generation < generations) {
        population.do_evolution_cycle();
        if (afterCycle) afterCycle();
    }
}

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
    population.doPostCycleEndNodeOptimizations(k, false);
    forms.add(form, *population.bestAdult->tree, test, population.bestAdult->accuracy);
    return population.bestAdult->accuracy;
}

void measureBasicForms(ARBO_Population& population, const DataRows& training, const DataRows& test, int k,
                       EvolvedForms& forms) {
    const std::int32_t reached = measureEvolved(population, training, test, forms);
    ARBO_TreeCreature& best = *population.bestAdult;
    population.doPostCycleEndNodeOptimizations(k, false);
    forms.add(1, *best.tree, test, reached);
    best.tree = ARBO_TreePruner::minimum_error_prune(*best.tree, training);
    forms.add(2, *best.tree, test, countCorrect(*best.tree, training));
}

void runID3Block(ExperimentRun& run, ARBO_Data& data) {
    const Stopwatch watch;
    BlockTally tally;
    run.forEachFold(data, "ID3", true, [&](Fold& fold) {
        ARBO_ID3Classifier id3(fold.training, fold.scope);
        id3.makeTree();
        tally.add(*id3.tree, fold.test);
    });
    const std::int64_t microseconds = watch.microseconds();
    writeBlock(run.out, "ID3: ", tally, true);
    run.writeDuration(microseconds);
}

namespace {
// Test rows classified correctly by the k nearest training rows; `queries` holds the rows the
// classifier is asked about (the test rows themselves, or copies without their class codes).
std::int32_t countNearestNeighbours(const DataRows& training, const DataRows& test, const DataRows& queries, int k,
                                    bool keepMostSimilar) {
    ARBO_KNearestClassifier classifier(training);
    std::int32_t correct = 0;
    for (std::size_t i = 0; i < test.size(); ++i) {
        if (test[i].empty()) continue;
        const std::int32_t predicted = classifier.classify(queries[i], k, keepMostSimilar, false);
        if (static_cast<std::int64_t>(predicted) == static_cast<std::int64_t>(test[i].back())) ++correct;
    }
    return correct;
}

void runNearestNeighbourBlocksWith(ExperimentRun& run,
                                   const std::function<void(const std::string&, int, BlockTally&)>& block) {
    for (int k = 1; k < 20; k += 2) {
        const Stopwatch watch;
        BlockTally tally;
        const std::string label = std::to_string(k) + "NN";
        block(label, k, tally);
        const std::int64_t microseconds = watch.microseconds();
        writeBlock(run.out, label + ": ", tally, false);
        run.writeDuration(microseconds);
    }
}
}  // namespace

void runNearestNeighbourBlocks(ExperimentRun& run, ARBO_Data& data) {
    runNearestNeighbourBlocksWith(run, [&](const std::string& label, int k, BlockTally& tally) {
        run.forEachFold(data, label, true, [&](Fold& fold) {
            const DataRows queries = data.getNewTestSubset(fold.lower, fold.upper);
            tally.add(countNearestNeighbours(fold.training, fold.test, queries, k, false), fold.test.size());
        });
    });
}

void runBasicEvolutionBlock(ExperimentRun& run, ARBO_Data& data, const std::string& plotPath, int generations,
                            int k) {
    const Stopwatch watch;
    EvolvedForms forms({"ARBO_Basic_PRE: ", "ARBO_Basic_OPT: ", "ARBO_Basic_Min-Err-pruned: "});
    run.forEachFold(data, "ARBO_Basic", true, [&](Fold& fold) {
        auto population = newPopulation(fold.scope, fold.training, plotPath);
        evolve(*population, generations);
        measureBasicForms(*population, fold.training, fold.test, k, forms);
    });
    forms.write(run, watch.microseconds(), generations, 1.0f, k);
}

void runFixedNearestNeighbourBlocks(ExperimentRun& run, const DataRows& training, const DataRows& test) {
    runNearestNeighbourBlocksWith(run, [&](const std::string& label, int k, BlockTally& tally) {
        run.forEachRun(label, true, [&](int) {
            // The test rows keep their class codes; the classifier leaves them out of the comparison.
            tally.add(countNearestNeighbours(training, test, test, k, true), test.size());
        });
    });
}

void runFixedID3Block(ExperimentRun& run, const DataRows& training, const DataRows& test,
                      const AttributeScope& scope) {
    const Stopwatch watch;
    BlockTally tally;
    run.forEachRun("ID3", true, [&](int) {
        ARBO_ID3Classifier id3(training, scope);
        id3.makeTree();
        tally.add(*id3.tree, test);
    });
    const std::int64_t microseconds = watch.microseconds();
    writeBlock(run.out, "ID3: ", tally, true);
    run.writeDuration(microseconds);
}

GenerationBar::GenerationBar(ReportStream& out, int times, int generations)
    : out_(out), step_((times * generations) / 60) {
    out_ << "|" << std::string(58, ' ') << "|\n";
}

void GenerationBar::generationDone() {
    if (++counter_ == step_) {
        counter_ = 0;
        out_ << "-";
        out_.flush();
    }
}

void runFixedFileSuite(const ExperimentSuite& suite, int times, const ARBO_Data& training, const ARBO_Data& test,
                       const FixedEvolution& evolution) {
    ExperimentRun run(suite, RunShape{times, 0});
    const DataRows& trainingRows = training.instances;
    const DataRows& testRows = test.instances;
    const AttributeScope scope = training.getNewFullAttributeScope();
    runFixedNearestNeighbourBlocks(run, trainingRows, testRows);
    runFixedID3Block(run, trainingRows, testRows, scope);

    const Stopwatch watch;
    EvolvedForms forms(evolution.labels);
    GenerationBar bar(run.out, times, evolution.generations);
    run.forEachRun("ARBO_Basic", false, [&](int) {
        auto population = newPopulation(scope, trainingRows, evolution.plotPath, evolution.options);
        evolve(*population, evolution.generations, [&] { bar.generationDone(); });
        evolution.measure(*population, trainingRows, testRows, forms);
    });
    forms.write(run, watch.microseconds(), evolution.generations, evolution.options.crossoverRate, evolution.k);
}

}  // namespace arbo::experiments

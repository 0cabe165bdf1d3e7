/*
 * Keeps one data set and at most one evolving population, and carries out the work asked for on
 * them, from loading rows to comparing learners and running experiment suites. A single run loads
 * data, calls populationInit, which splits the rows through cutData, then calls doEvolutionCycle
 * for each generation and finishRun at the end. The split parts and the random generator are
 * shared state, replaced by each new cut. Figures for display are published through fields with
 * set(), while failures come back as an Outcome or Result, or as false with the reason in
 * writeError. Cutting shuffles the loaded rows in place, so experiments first put them back in
 * file order.
 */
#include "facade/ARBO_Engine_Wrapper.hpp"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/baselines/ARBO_KNearestClassifier.hpp"
#include "engine/baselines/ARBO_TreePruner.hpp"
#include "engine/evolution/ARBO_MemoryBudget.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/evolution/ARBO_PopulationFactory.hpp"
#include "engine/evolution/ARBO_autoRun.hpp"
#include "engine/export/ARBO_DotTreeWrapper.hpp"
#include "engine/tree/ARBO_CountCorrect.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "engine/tree/ARBO_SavedTree.hpp"
#include "engine/util/ARBO_Cores.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "experiments/ExperimentPlan.hpp"
#include "experiments/MergeChecks.hpp"
#include "facade/ARBO_ExperimentRequest.hpp"
#include "facade/ARBO_Requests.hpp"
#include "experiments/ExperimentSuite1.hpp"
#include "experiments/ExperimentSuite2.hpp"
#include "experiments/ExperimentSuite3.hpp"
#include "experiments/ExperimentSuite4.hpp"
#include "experiments/ExperimentSuite5_pruning.hpp"
#include "experiments/ExperimentSuite6_pruning.hpp"
#include "experiments/ExperimentSuite7.hpp"

ARBO_Engine_Wrapper::ARBO_Engine_Wrapper() { settings.outputDirectory = ARBO_applicationDirectory(); }

ARBO_Engine_Wrapper::~ARBO_Engine_Wrapper() = default;

void ARBO_Engine_Wrapper::data_init(const std::string& path) { data_init(path, ARBO_ReadOptions{}); }

void ARBO_Engine_Wrapper::data_init(const std::string& path, const ARBO_ReadOptions& options) {
    // The old data is released before the new file is read, so both need not fit in memory
    // together. If reading throws, there is no data set afterwards, and methods that check for one
    // treat it as not loaded.
    data.reset();
    dataPath = path;
    data = std::make_unique<ARBO_Data>(
        path, ARBO_Data::Layout{options.separator, options.ignoredColumns, options.classIndex, options.header,
                                options.format});
    publishData();
}

// Makes the parts that training and testing use. The generator starts afresh and the rows return
// to file order first, so a fixed seed and share give the same split however often the data was
// cut before. Returns false, without touching the existing parts, when there is nothing to learn
// from.
bool ARBO_Engine_Wrapper::cutData(float trainingShare) {
    generator_ = arbo::rng::Generator(settings.seed ? *settings.seed : static_cast<unsigned>(std::time(nullptr)));
    // A data set needs a class and at least one attribute to learn from.
    if (!data || data->instanceCount == 0 || data->attributeCount < 2) return false;
    // Without this the shuffle would start from the order left by the previous cut, and the same
    // seed would give different parts.
    restoreFileOrder();
    data->randomizeDataOrder(generator_);
    const double t = static_cast<double>(trainingShare);
    trainingData = std::make_unique<DataRows>(data->getNewTrainingSubset(0.0, t));
    // An empty range: no rows are set aside here, and publishGeneration then reports an internal
    // validation accuracy of 0.
    validationData = std::make_unique<DataRows>(data->getNewTrainingSubset(0.0, 0.0));
    // The test range is cut twice, once without the class for the nearest-neighbour classifier and
    // once with it for counting hits. Both must keep the same row order, because
    // performanceFeedbackOutput matches them by position.
    testDataNoCategory = std::make_unique<DataRows>(data->getNewTestSubset(t, 1.0));
    testData = std::make_unique<DataRows>(data->getNewTrainingSubset(t, 1.0));
    return true;
}

// A failure without text means that there was no usable data to cut; a failure to write the plot
// file carries its reason.
arbo::Outcome ARBO_Engine_Wrapper::populationInit(const ARBO_PopulationSettings& run) {
    if (!cutData(run.trainingShare)) return arbo::Failure{};
    const AttributeScope scope = data->getNewFullAttributeScope();
    ARBO_PopulationSettings built = run;
    built.writePlotData = true;
    built.plotFile = settings.plotDataPath();
    writeError.set("");
    population.reset();
    // Empties the plot file of the previous run and finds out whether it can be written before the
    // costly building starts. The old population is already gone by now, so a failure here leaves
    // none.
    if (std::string error = ARBO_writeFileAtomically(built.plotFile, ""); !error.empty())
        return arbo::Failure{std::move(error)};
    // The generator comes here straight from the shuffle, so any extra draw between the two would
    // change the population that a given seed produces.
    population = ARBO_makePopulation(scope, *trainingData, built, generator_);
    population->setUndoable(undoFailedGenerations);
    return {};
}

// Works without the population member, but replaces the row parts through cutData. An empty result
// with an empty writeError means there was no usable data; with a text in writeError, the run
// itself failed.
ARBO_AutoRunResult ARBO_Engine_Wrapper::autoRun(float trainingShare, bool explore,
                                                const std::function<void(int)>& onGeneration) {
    ARBO_AutoRunResult result;
    writeError.set("");
    if (!cutData(trainingShare)) return result;
    auto made = ARBO_autoRun::autoARBO(*trainingData, data->getNewFullAttributeScope(), explore,
                                       settings.autoRunPlotDataPath(), &result.generations, onGeneration, generator_,
                                       0, true);
    if (!made) {
        writeError.set(made.error());
        // A fresh result is returned because the generation count in the old one may already have
        // been raised by the failed run.
        return ARBO_AutoRunResult{};
    }
    result.tree = std::move(made.value());
    result.testRows = testData->size();
    result.trainingRows = trainingData->size();
    // Without a tree the row counts are still reported, and the numbers of correct rows keep their
    // initial values.
    if (result.tree) {
        result.testCorrect = arbo::countCorrect(*result.tree, *testData);
        result.trainingCorrect = arbo::countCorrect(*result.tree, *trainingData);
    }
    return result;
}

// Having no population counts as success, so false always means a failed generation with its
// reason in writeError. The figures are published only after success, which keeps failed
// generations out of the cycle count.
bool ARBO_Engine_Wrapper::doEvolutionCycle() {
    if (!population) return true;
    // A generation that fails (its plot line, memory) stops the run there with the reason; an
    // undoable population is left as before it, so that the window's Go runs it again.
    if (const arbo::Outcome done = population->tryEvolutionCycle(); !done) {
        writeError.set(done.error());
        return false;
    }
    publishGeneration();
    return true;
}

// Copies the state of the population into the displayed fields after a generation. Without a best
// creature, its size, fitness and accuracies are shown as 0 rather than left at the previous
// values.
void ARBO_Engine_Wrapper::publishGeneration() {
    cyclecount.set(cyclecount.get() + 1);
    const ARBO_TreeCreature* best = population->bestAdult;
    treeSizeBest.set(best != nullptr ? best->tree->size : 0);
    treeSizeAverage.set(population->avgTreeSize);
    fitnessBest.set(best != nullptr ? static_cast<double>(best->fitness) : 0.0);
    fitnessAverage.set(population->avgFitness);
    currentGenerationInfoText.set(population->report);

    double testAccuracy = 0.0;
    if (best != nullptr && !testData->empty()) {
        const std::int32_t hits = arbo::countCorrect(*best->tree, *testData);
        // Divides in single precision and widens afterwards, so 1 hit in 3 rows gives about
        // 0.33333334, not the closest double to a third.
        testAccuracy = static_cast<double>(static_cast<float>(hits) / static_cast<float>(testData->size()));
    }
    TESTvalidationAccuracy.set(testAccuracy);
    double internal = 0.0;
    if (best != nullptr && !validationData->empty()) {
        const std::int32_t hits = arbo::countCorrect(*best->tree, *validationData);
        internal = static_cast<double>(static_cast<float>(hits) / static_cast<float>(validationData->size()));
    }
    TESTinternalValidationAccuracy.set(internal);
    TESTmaxTreeSize.set(static_cast<double>(population->settings().maxTreeSize));
}

// The tree still belongs to the population. The pointer must not be kept across calls that replace
// the best tree or the population, such as the pruning in performanceFeedbackOutput.
const ARBO_DecisionTree* ARBO_Engine_Wrapper::bestTree() const {
    if (!population || population->bestAdult == nullptr || !population->bestAdult->tree) return nullptr;
    return population->bestAdult->tree.get();
}

// Without data the check passes, because the estimate depends on the attribute scope. The sizes in
// the message are rounded to one decimal: 1610612736 bytes reads "1.5 GiB".
arbo::Outcome ARBO_Engine_Wrapper::checkPopulationFits(std::int64_t size) const {
    if (!data) return {};
    const std::uint64_t needed = ARBO_MemoryBudget::populationBytes(size, data->getNewFullAttributeScope());
    const std::uint64_t available = ARBO_MemoryBudget::availableBytes();
    if (needed <= available) return {};
    const auto gib = [](std::uint64_t bytes) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
        return std::string(text);
    };
    return arbo::Failure{"--population " + std::to_string(size) + " needs more than " + gib(needed) +
                         " of memory, and this machine gives the program " + gib(available)};
}

ARBO_PopulationSettings ARBO_Engine_Wrapper::suiteDefaults(int suite) {
    return arbo::experiments::suiteDefaults(suite, arbo::experiments::defaultGenerations(suite));
}

std::string ARBO_Engine_Wrapper::foldRunsProblem(std::int64_t times, std::int64_t folds) {
    return arbo::experiments::foldRunsProblem(times, folds);
}

// Turns runtime errors, which include those of the filesystem library, into a Failure with their
// text. Exceptions of other kinds pass through to the caller.
arbo::Result<std::string> ARBO_Engine_Wrapper::mergeShards(const std::string& folder, const std::string& resultsCsv) {
    try {
        return arbo::experiments::mergeShards(folder, resultsCsv);
    } catch (const std::runtime_error& e) {
        return arbo::Failure{e.what()};
    }
}

arbo::Outcome ARBO_Engine_Wrapper::writeSingleRunCsv(const std::string& path, const std::string& kind,
                                                     const std::string& data, std::optional<unsigned> seed,
                                                     std::int64_t microseconds,
                                                     const std::vector<ARBO_LearnerResult>& learners) {
    // The function called here reports success as an empty string, which becomes an Outcome here.
    std::string error = arbo::experiments::writeSingleRunCsv(path, kind, data, seed, microseconds, learners);
    if (!error.empty()) return arbo::Failure{std::move(error)};
    return {};
}

// Brings the plot data to its file at the end of a run and keeps the population, so that its best
// tree can still be compared and exported. Without a population there is nothing to write, which
// counts as success.
bool ARBO_Engine_Wrapper::finishRun() {
    if (!population) return true;
    if (std::string error = population->syncPlotData(); !error.empty()) {
        writeError.set(std::move(error));
        return false;
    }
    return true;
}

namespace {
// The stream prints six significant digits and drops trailing zeros: 124 of 432 gives "28.7037",
// and 90 of 120 gives "75".
std::string percentage(std::int32_t hits, std::size_t total) {
    const double c = static_cast<double>(static_cast<float>(hits));
    const double n = static_cast<double>(static_cast<float>(total));
    std::ostringstream out;
    out << c / (n * 0.01);
    return out.str();
}

// The label brings its own colon and blank: "ID3: ", 90, 120 and 31 give "ID3: 90/120 (75%)
// (size=31)" and then the separator.
std::string resultBlock(const std::string& label, std::int32_t hits, std::size_t total, std::int32_t size,
                        const std::string& separator) {
    return label + std::to_string(hits) + "/" + std::to_string(total) + " (" + percentage(hits, total) + "%)" +
           " (size=" + std::to_string(size) + ")" + separator;
}
}  // namespace

// Compares the best tree, before and after pruning, with ID3 and nearest neighbours, all trained
// on the same rows and counted on the same test rows. It is not a pure report: the population is
// optimised and its best tree pruned, so a later export shows the pruned tree.
void ARBO_Engine_Wrapper::performanceFeedbackOutput() {
    if (!population || population->bestAdult == nullptr || !data || !trainingData) return;
    const AttributeScope scope = data->getNewFullAttributeScope();
    const DataRows& training = *trainingData;
    const DataRows& noClass = *testDataNoCategory;
    const DataRows& test = *testData;
    const std::size_t N = test.size();
    std::string text;

    // Gathered locally and handed over only at the end, so an exception on the way leaves the
    // previous comparison whole.
    std::vector<ARBO_LearnerResult> rows;
    const auto record = [&](const std::string& learner, std::int32_t hits, std::optional<std::int32_t> size,
                            std::optional<std::int32_t> trainingHits) {
        ARBO_LearnerResult r;
        r.learner = learner;
        r.correct = hits;
        r.total = static_cast<std::int32_t>(N);
        r.treeSize = size;
        r.trainingCorrect = trainingHits;
        r.trainingRows = static_cast<std::int64_t>(training.size());
        rows.push_back(std::move(r));
    };

    population->doPostCycleEndNodeOptimizations(3, false);
    // Taken after the optimisation, so that it refers to the creature which is the best one from
    // then on.
    ARBO_TreeCreature& best = *population->bestAdult;
    std::int32_t hits0 = arbo::countCorrect(*best.tree, test);
    text += resultBlock("ARBO OPT: ", hits0, N, best.tree->size, "  ");
    // Counted over the training rows it is divided by: a validation-set population's own
    // accuracy covers only its part of them.
    record("ARBO_Basic_OPT", hits0, best.tree->size, arbo::countCorrect(*best.tree, training));
    // The unpruned figures must be recorded before this line, since the pruned tree takes the
    // place of the original in the creature.
    best.tree = ARBO_TreePruner::minimum_error_prune(*best.tree, training);
    hits0 = arbo::countCorrect(*best.tree, test);
    text += resultBlock("Pruned: ", hits0, N, best.tree->size, "\n");
    record("ARBO_Basic_Min-Err-pruned", hits0, best.tree->size, arbo::countCorrect(*best.tree, training));

    ARBO_ID3Classifier id3(training, scope);
    id3.makeTree();
    hits0 = arbo::countCorrect(*id3.tree, test);
    text += resultBlock("ID3: ", hits0, N, id3.tree->size, "  ");
    // The baselines leave their count of correct training rows empty, though record still fills in
    // the number of training rows.
    record("ID3", hits0, id3.tree->size, std::nullopt);
    id3.tree = ARBO_TreePruner::minimum_error_prune(*id3.tree, training);
    hits0 = arbo::countCorrect(*id3.tree, test);
    text += resultBlock("Pruned: ", hits0, N, id3.tree->size, "\n");
    record("ID3_Min-Err-pruned", hits0, id3.tree->size, std::nullopt);

    // Every test row and every k in one pass over the training rows.
    const ARBO_KNearestClassifier neighbours(training);
    // A positive scoringThreads setting is obeyed; otherwise the classifier gets the cores that
    // are idle.
    const unsigned threads =
        population->settings().scoringThreads > 0 ? static_cast<unsigned>(population->settings().scoringThreads)
                                                  : arbo::idleCores();
    // The answer is one flat list with 19 entries for each test row, for k from 1 to 19. Test row
    // 2 with k = 7 is thus found at 2 * 19 + 6 = 44.
    const std::vector<std::int32_t> byK = neighbours.classifyEachK(noClass, 19, false, threads);
    std::int32_t hits[10] = {};
    for (std::size_t i = 0; i < N; ++i) {
        // An empty row has no last value to read a class from. It still counts in N, so it lowers
        // the percentages like a miss.
        if (test[i].empty()) continue;
        // Only the odd k are counted: j from 0 to 9 stands for k = 2j + 1, which is 1 to 19.
        for (int j = 0; j < 10; ++j)
            if (byK[i * 19 + static_cast<std::size_t>(2 * j)] == static_cast<std::int64_t>(test[i].back())) ++hits[j];
    }
    for (int j = 0; j < 10; ++j) {
        text += std::to_string(2 * j + 1) + "-Nearest: " + std::to_string(hits[j]) + "/" + std::to_string(N) + " (" +
                percentage(hits[j], N) + "%) ";
        // Breaks the line after every second entry, so 1 and 3 share a line, then 5 and 7.
        if (j % 2 == 1) text += "\n";
        record(std::to_string(2 * j + 1) + "NN", hits[j], std::nullopt, std::nullopt);
    }
    comparison = std::move(rows);
    resultsInfoText.set(text);
}

// Writes five views of the best tree and stops at the first that fails; files already written
// stay. A failure without text means that there was no tree or no data to export.
arbo::Outcome ARBO_Engine_Wrapper::exportTreeToDot() {
    if (!population || population->bestAdult == nullptr || !data) return arbo::Failure{};
    ARBO_TreeCreature& best = *population->bestAdult;
    // Builds a wrapper on demand, so each traffic export gets one made after its counts were
    // determined.
    const auto wrapperOf = [&] {
        ARBO_DotTreeWrapper wrapper(*best.tree, data->intToStringMaps);
        wrapper.attributeNames = data->attributeNames;
        return wrapper;
    };
    std::string error;
    {
        const ARBO_DotTreeWrapper wrapper = wrapperOf();
        wrapper.exportToDot(settings.dotPath("treeLarge.dot"), &error);
        if (!error.empty()) return arbo::Failure{std::move(error)};
        wrapper.exportToDotSmall(settings.dotPath("treeSmall.dot"), &error);
        if (!error.empty()) return arbo::Failure{std::move(error)};
        wrapper.exportToDotTreelike(settings.dotPath("treeVisual.dot"), &error);
        if (!error.empty()) return arbo::Failure{std::move(error)};
    }
    // The same tree is measured twice, first with the training rows and then with the test rows,
    // so each export has to come before the next measurement.
    best.determineEndNodeAccuraciesAndTreeTraffic(*trainingData);
    wrapperOf().exportToDotTrafficAndAccu(settings.dotPath("treeTrafficTrain.dot"), &error);
    if (!error.empty()) return arbo::Failure{std::move(error)};
    best.determineEndNodeAccuraciesAndTreeTraffic(*testData);
    wrapperOf().exportToDotTrafficAndAccu(settings.dotPath("treeTrafficTest.dot"), &error);
    if (!error.empty()) return arbo::Failure{std::move(error)};
    return {};
}

// Runs the first suite with 10 repetitions of 10 folds and returns its report text. Without data
// the result is an empty text, not a failure.
arbo::Result<std::string> ARBO_Engine_Wrapper::conductExperiment() {
    if (!data || data->instanceCount == 0) return std::string();
    restoreFileOrder();
    const std::filesystem::path plotPath = settings.experimentPlotDataPath();
    std::error_code ec;
    // A false return alone is no error: it also comes when the folder already exists. Only
    // together with an error code does it mean that the folder could not be made.
    if (!std::filesystem::create_directories(plotPath.parent_path(), ec) && ec)
        return arbo::Failure{"cannot write " + plotPath.string() + ": " + ec.message()};
    Experiment1 experiment(data.get());
    experiment.seed = settings.seed;
    experiment.plotDataPath = plotPath.string();
    std::ostringstream copy;
    experiment.echo = &copy;
    try {
        experiment.runCrossvalidation(10, 10);
    } catch (const ARBO_WriteError& e) {
        return arbo::Failure{e.what()};
    }
    return copy.str();
}

void ARBO_Engine_Wrapper::setOutputDirectory(const std::string& folder) {
    settings.outputDirectory = folder;
    if (population) {
        // The population has plot settings of its own, so changing the engine's folder alone would
        // leave it writing to the old one.
        ARBO_PopulationSettings moved = population->settings();
        moved.plotFile = settings.plotDataPath();
        population->setSettings(moved);
    }
}

namespace {
// Names a fixed file that cannot be read or holds nothing to learn from.
void checkFixedFile(const std::string& role, const std::string& path, const ARBO_Data& data) {
    std::error_code ec;
    // Tested first because on some platforms a directory can be opened like a file, and would then
    // be reported as holding no instances.
    if (std::filesystem::is_directory(path, ec)) throw std::runtime_error(role + " file '" + path + "' is a directory");
    if (!std::ifstream(path, std::ios::binary)) throw std::runtime_error("cannot read " + role + " file '" + path + "'");
    if (data.instanceCount == 0) throw std::runtime_error(role + " file '" + path + "' holds no instances");
    if (data.attributeCount < 2)
        throw std::runtime_error(role + " file '" + path + "' has fewer than two columns: nothing to learn from");
}

// Hands the request over to the suite. The suite keeps a pointer to the copy stream, which must
// therefore outlive it; runSuite owns that stream for the whole call.
void configure(ExperimentSuite& suite, const ARBO_ExperimentRequest& request, const std::string& plotPath,
               const std::string& dataName, std::ostream& copy) {
    suite.seed = request.seed;
    suite.plotDataPath = plotPath;
    suite.out = request.report != nullptr ? request.report : &std::cout;
    suite.echo = &copy;
    suite.progress = request.progress;
    suite.run = request.run;
    suite.execution.jobs = request.jobs;
    suite.execution.threads = request.threads;
    suite.execution.shard = request.shard;
    suite.execution.resultsDir = request.resultsDir;
    suite.execution.resultsCsv = request.resultsCsv;
    // A name given in the request replaces the path of the data file.
    suite.execution.dataName = request.dataName.empty() ? dataName : request.dataName;
    suite.execution.cancel = request.cancel;
}

template <class Suite>
void runOnData(ARBO_Data& data, const ARBO_ExperimentRequest& request, const std::string& plotPath,
               const std::string& dataName, std::ostream& copy) {
    // These suites work on the engine's own data object and not on a copy, which is why runSuite
    // restores the row order before calling this.
    Suite suite(&data);
    configure(suite, request, plotPath, dataName, copy);
    suite.runCrossvalidation(request.times, request.folds);
}

template <class Suite>
void runOnFixedFiles(const ARBO_ExperimentRequest& request, const std::string& plotPath, std::ostream& copy,
                     const std::string& defaultTraining, const std::string& defaultTest) {
    // Each file has its own fallback, so a request may replace just the training file or just the
    // test file.
    const std::string training = request.trainingFile.empty() ? defaultTraining : request.trainingFile;
    const std::string test = request.testFile.empty() ? defaultTest : request.testFile;
    Suite suite(training, test);
    // The suite has already been given both files when it was built. Checking before the run turns
    // a bad path into an error that names the file and its role.
    checkFixedFile("training", training, *suite.trainingData);
    checkFixedFile("test", test, *suite.testData);
    configure(suite, request, plotPath, training, copy);
    // Compiled only for suites that have this member, so one template serves both kinds.
    if constexpr (requires { suite.autoRunPlotDataPath; }) suite.autoRunPlotDataPath = plotPath;
    suite.run(request.times);
}
}  // namespace

// Checks the whole request before it touches the row order or starts a suite. Bad requests throw
// invalid_argument and unusable fixed files throw runtime_error, a difference that
// conductExperiment passes on. A suite that needs loaded data returns an empty text when there is
// none.
std::string ARBO_Engine_Wrapper::runSuite(const ARBO_ExperimentRequest& request) {
    if (request.suite < 1 || request.suite > 7) throw std::invalid_argument("There is no experiment suite " +
                                                                            std::to_string(request.suite) + ".");
    if (request.times < 1) throw std::invalid_argument("An experiment needs at least 1 repetition.");
    // Zero is allowed: in task streams, workerCount turns it into the number of usable cores.
    if (request.jobs && *request.jobs < 0) throw std::invalid_argument("The number of workers must be at least 0.");
    if (request.threads && *request.threads < 0) throw std::invalid_argument("The number of threads must be at least 0.");
    // Shards count from 0, so with n = 3 the valid ones are 0, 1 and 2. The folder is required
    // because a shard leaves its results there, one file for each task.
    if (request.shard && (request.shard->count < 1 || request.shard->index < 0 ||
                          request.shard->index >= request.shard->count || request.resultsDir.empty()))
        throw std::invalid_argument("A shard i/n needs 0 <= i < n and a results folder.");
    if (request.run) {
        const std::string invalid = request.run->validate();
        if (!invalid.empty()) throw std::invalid_argument(invalid);
    }
    // These two suites read their own training and test files, so they need neither loaded data
    // nor a number of folds.
    const bool fixed = request.suite == 3 || request.suite == 5;
    if (!fixed) {
        if (!data || data->instanceCount == 0) return "";
        if (request.folds < 2) throw std::invalid_argument("A cross-validation needs at least 2 folds.");
        // With more folds than rows, such as 11 folds for 10 rows, at least one fold would have
        // nothing to test.
        if (request.folds > data->instanceCount)
            throw std::invalid_argument("The " + std::to_string(request.folds) + " folds are more than the " +
                                        std::to_string(data->instanceCount) + " instances.");
    }
    if (!fixed) restoreFileOrder();
    const std::string plotPath =
        request.plotDataPath.empty() ? settings.experimentPlotDataPath() : request.plotDataPath;
    // Collects the text to return, while the report itself goes to the request's stream or to
    // standard output.
    std::ostringstream copy;
    switch (request.suite) {
        case 1: runOnData<Experiment1>(*data, request, plotPath, dataPath, copy); break;
        case 2: runOnData<Experiment2>(*data, request, plotPath, dataPath, copy); break;
        case 3:
            runOnFixedFiles<Experiment3>(request, plotPath, copy, Experiment3::mofnTrainingPath(),
                                         Experiment3::mofnTestPath());
            break;
        case 4: runOnData<Experiment4>(*data, request, plotPath, dataPath, copy); break;
        case 5:
            runOnFixedFiles<Experiment5>(request, plotPath, copy, Experiment5::monksTrainingPath(),
                                         Experiment5::monksTestPath());
            break;
        case 6: runOnData<Experiment6>(*data, request, plotPath, dataPath, copy); break;
        // Can only be suite 7, since the range was checked at the top.
        default: runOnData<Experiment7>(*data, request, plotPath, dataPath, copy); break;
    }
    return copy.str();
}

// Turns the exceptions of runSuite into failures. The flag set to true marks a request that was
// refused as invalid, as opposed to work that went wrong.
arbo::Result<std::string> ARBO_Engine_Wrapper::conductExperiment(const ARBO_ExperimentRequest& request) {
    try {
        return runSuite(request);
    } catch (const std::invalid_argument& e) {
        return arbo::Failure{e.what(), true};
    } catch (const std::runtime_error& e) {
        return arbo::Failure{e.what()};
    }
}

void ARBO_Engine_Wrapper::reset_cycleCount() { cyclecount.set(0); }

void ARBO_Engine_Wrapper::population_delete() {
    if (!population) return;
    // The population goes before the rows it was built from. When there is none, the method has
    // already returned, and parts cut by autoRun stay in place.
    population.reset();
    trainingData.reset();
    validationData.reset();
    testDataNoCategory.reset();
    testData.reset();
}

// ---- For the window ----

void ARBO_Engine_Wrapper::publishData() {
    // A 64-bit number takes at most 20 characters with its sign, so 32 bytes are enough.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%" PRId64, data->attributeCount);
    dataAttributesCountText.set(buffer);
    std::snprintf(buffer, sizeof buffer, "%" PRId64, data->instanceCount);
    dataInstancesCountText.set(buffer);
    dataAttributeValuesText.set(data->attributeValues_to_string());
    // Remembers the order in which the rows were read. It must be taken before the first cut
    // shuffles them, since restoreFileOrder has no other source.
    fileOrder_ = data->instances;
    cyclecount.set(0);
}

// Undoes the shuffling of cutData. The comparison of sizes keeps a remembered order from being put
// over data with a different number of rows; then nothing changes.
void ARBO_Engine_Wrapper::restoreFileOrder() {
    if (data && data->instances.size() == fileOrder_.size()) data->instances = fileOrder_;
}

// Makes the same estimate as checkPopulationFits, but words the message without the command-line
// option. An empty text means that the population fits or that no data is loaded.
std::string ARBO_Engine_Wrapper::populationMemoryProblem(std::int64_t populationSize) const {
    if (!data) return "";
    const std::uint64_t needed = ARBO_MemoryBudget::populationBytes(populationSize, data->getNewFullAttributeScope());
    const std::uint64_t available = ARBO_MemoryBudget::availableBytes();
    if (needed <= available) return "";
    const auto gib = [](std::uint64_t bytes) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
        return std::string(text);
    };
    return "a population of " + std::to_string(populationSize) + " needs more than " + gib(needed) +
           " of memory, and this machine gives the program " + gib(available);
}

std::pair<std::size_t, std::size_t> ARBO_Engine_Wrapper::partSizes(float trainingShare) const {
    if (!data) return {0, 0};
    // Counted as cutData cuts; the order of the rows does not change the counts.
    const double t = static_cast<double>(trainingShare);
    // Both parts are really built and then dropped just to be counted, so a call costs more than
    // simple arithmetic on the share.
    return {data->getNewTrainingSubset(0.0, t).size(), data->getNewTrainingSubset(t, 1.0).size()};
}

// Takes over data that was read elsewhere, which must not be null because publishData reads from
// it at once. The population and its parts go first, as they belong to the old data.
void ARBO_Engine_Wrapper::adoptData(std::unique_ptr<ARBO_Data> read, const std::string& path) {
    population_delete();
    data = std::move(read);
    dataPath = path;
    publishData();
}

std::int32_t ARBO_Engine_Wrapper::populationGeneration() const { return population ? population->generation : 0; }

std::string ARBO_Engine_Wrapper::bestTreeText() const {
    if (!population || population->bestAdult == nullptr || !population->bestAdult->tree || !data) return "";
    // The number of training rows is passed along with the tree, or 0 when no parts have been cut.
    const ARBO_SavedTree saved(*population->bestAdult->tree, *data,
                               trainingData ? static_cast<std::int64_t>(trainingData->size()) : 0);
    return saved.indentedText();
}

// Without a tree or data this returns false and leaves the error text untouched, so a caller can
// tell that case from a failed write.
bool ARBO_Engine_Wrapper::writeBestTreeDot(const std::string& path, std::string* error) const {
    if (!population || population->bestAdult == nullptr || !population->bestAdult->tree || !data) return false;
    ARBO_DotTreeWrapper wrapper(*population->bestAdult->tree, data->intToStringMaps);
    wrapper.attributeNames = data->attributeNames;
    return wrapper.exportToDot(path, error);
}

// Gives the same settings as the engine's suiteDefaults, but can be called without naming the
// class.
ARBO_PopulationSettings ARBO_suiteRunSettings(int suite) {
    return arbo::experiments::suiteDefaults(suite, arbo::experiments::defaultGenerations(suite));
}

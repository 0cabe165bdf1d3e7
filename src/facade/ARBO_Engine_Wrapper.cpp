#include "facade/ARBO_Engine_Wrapper.hpp"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/baselines/ARBO_KNearestClassifier.hpp"
#include "engine/baselines/ARBO_TreePruner.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/evolution/ARBO_PopulationFactory.hpp"
#include "engine/evolution/ARBO_autoRun.hpp"
#include "engine/export/ARBO_DotTreeWrapper.hpp"
#include "engine/tree/ARBO_CountCorrect.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "experiments/ExperimentSuite1.hpp"

ARBO_Engine_Wrapper::ARBO_Engine_Wrapper() { settings.outputDirectory = ARBO_applicationDirectory(); }

ARBO_Engine_Wrapper::~ARBO_Engine_Wrapper() = default;

void ARBO_Engine_Wrapper::data_init(const std::string& path) { data_init(path, ARBO_ReadOptions{}); }

void ARBO_Engine_Wrapper::data_init(const std::string& path, const ARBO_ReadOptions& options) {
    data.reset();
    data = std::make_unique<ARBO_Data>(path, options.separator, options.ignoredColumns, options.classIndex,
                                       std::vector<attributeType>{});
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%" PRId64, data->attributeCount);
    dataAttributesCountText.set(buffer);
    std::snprintf(buffer, sizeof buffer, "%" PRId64, data->instanceCount);
    dataInstancesCountText.set(buffer);
    dataAttributeValuesText.set(data->attributeValues_to_string());
    cyclecount.set(0);
}

bool ARBO_Engine_Wrapper::cutData(float trainingShare) {
    arbo::rng::seed(settings.seed ? *settings.seed : static_cast<unsigned>(std::time(nullptr)));
    // A data set needs a class and at least one attribute to learn from.
    if (!data || data->instanceCount == 0 || data->attributeCount < 2) return false;
    data->randomizeDataOrder();
    const double t = static_cast<double>(trainingShare);
    trainingData = std::make_unique<DataRows>(data->getNewTrainingSubset(0.0, t));
    validationData = std::make_unique<DataRows>(data->getNewTrainingSubset(0.0, 0.0));
    testDataNoCategory = std::make_unique<DataRows>(data->getNewTestSubset(t, 1.0));
    testData = std::make_unique<DataRows>(data->getNewTrainingSubset(t, 1.0));
    return true;
}

bool ARBO_Engine_Wrapper::populationInit(const ARBO_PopulationSettings& run) {
    if (!cutData(run.trainingShare)) return false;
    const AttributeScope scope = data->getNewFullAttributeScope();
    ARBO_PopulationSettings built = run;
    built.writePlotData = true;
    built.plotFile = settings.plotDataPath();
    { std::ofstream empty(built.plotFile, std::ios::trunc); }
    population = ARBO_makePopulation(scope, *trainingData, built);
    return true;
}

ARBO_AutoRunResult ARBO_Engine_Wrapper::autoRun(float trainingShare, bool explore,
                                                const std::function<void(int)>& onGeneration) {
    ARBO_AutoRunResult result;
    if (!cutData(trainingShare)) return result;
    result.tree = ARBO_autoRun::autoARBO(*trainingData, data->getNewFullAttributeScope(), explore,
                                         settings.autoRunPlotDataPath(), &result.generations, onGeneration);
    result.testRows = testData->size();
    if (result.tree) result.testCorrect = arbo::countCorrect(*result.tree, *testData);
    return result;
}

void ARBO_Engine_Wrapper::doEvolutionCycle() {
    if (!population) return;
    population->do_evolution_cycle();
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
        testAccuracy = static_cast<double>(static_cast<float>(hits) / static_cast<float>(testData->size()));
    }
    TESTvalidationAccuracy.set(testAccuracy);
    double internal = 0.0;
    if (best != nullptr && !validationData->empty()) {
        const std::int32_t hits = arbo::countCorrect(*best->tree, *validationData);
        internal = static_cast<double>(static_cast<float>(hits) / static_cast<float>(validationData->size()));
    }
    TESTinternalValidationAccuracy.set(internal);
    TESTmaxTreeSize.set(static_cast<double>(population->maxTreeSize));
}

namespace {
std::string percentage(std::int32_t hits, std::size_t total) {
    const double c = static_cast<double>(static_cast<float>(hits));
    const double n = static_cast<double>(static_cast<float>(total));
    std::ostringstream out;
    out << c / (n * 0.01);
    return out.str();
}

std::string resultBlock(const std::string& label, std::int32_t hits, std::size_t total, std::int32_t size,
                        const std::string& separator) {
    return label + std::to_string(hits) + "/" + std::to_string(total) + " (" + percentage(hits, total) + "%)" +
           " (size=" + std::to_string(size) + ")" + separator;
}
}  // namespace

void ARBO_Engine_Wrapper::performanceFeedbackOutput() {
    if (!population || population->bestAdult == nullptr || !data || !trainingData) return;
    const AttributeScope scope = data->getNewFullAttributeScope();
    const DataRows& training = *trainingData;
    const DataRows& noClass = *testDataNoCategory;
    const DataRows& test = *testData;
    const std::size_t N = test.size();
    std::string text;

    population->doPostCycleEndNodeOptimizations(3, false);
    ARBO_TreeCreature& best = *population->bestAdult;
    text += resultBlock("ARBO OPT: ", arbo::countCorrect(*best.tree, test), N, best.tree->size, "  ");
    best.tree = ARBO_TreePruner::minimum_error_prune(*best.tree, training);
    text += resultBlock("Pruned: ", arbo::countCorrect(*best.tree, test), N, best.tree->size, "\n");

    ARBO_ID3Classifier id3(training, scope);
    id3.makeTree();
    text += resultBlock("ID3: ", arbo::countCorrect(*id3.tree, test), N, id3.tree->size, "  ");
    id3.tree = ARBO_TreePruner::minimum_error_prune(*id3.tree, training);
    text += resultBlock("Pruned: ", arbo::countCorrect(*id3.tree, test), N, id3.tree->size, "\n");

    ARBO_KNearestClassifier neighbours(training);
    std::int32_t hits[10] = {};
    for (std::size_t i = 0; i < N; ++i) {
        if (test[i].empty()) continue;
        const std::vector<std::int32_t> byK = neighbours.classifyEachK(noClass[i], 19);
        for (int j = 0; j < 10; ++j)
            if (byK[static_cast<std::size_t>(2 * j)] == static_cast<std::int64_t>(test[i].back())) ++hits[j];
    }
    for (int j = 0; j < 10; ++j) {
        text += std::to_string(2 * j + 1) + "-Nearest: " + std::to_string(hits[j]) + "/" + std::to_string(N) + " (" +
                percentage(hits[j], N) + "%) ";
        if (j % 2 == 1) text += "\n";
    }
    resultsInfoText.set(text);
}

void ARBO_Engine_Wrapper::exportTreeToDot() {
    if (!population || population->bestAdult == nullptr || !data) return;
    ARBO_TreeCreature& best = *population->bestAdult;
    {
        ARBO_DotTreeWrapper wrapper(*best.tree, data->intToStringMaps);
        wrapper.exportToDot(settings.dotPath("treeLarge.dot"));
        wrapper.exportToDotSmall(settings.dotPath("treeSmall.dot"));
        wrapper.exportToDotTreelike(settings.dotPath("treeVisual.dot"));
    }
    best.determineEndNodeAccuraciesAndTreeTraffic(*trainingData);
    ARBO_DotTreeWrapper(*best.tree, data->intToStringMaps).exportToDotTrafficAndAccu(settings.dotPath("treeTrafficTrain.dot"));
    best.determineEndNodeAccuraciesAndTreeTraffic(*testData);
    ARBO_DotTreeWrapper(*best.tree, data->intToStringMaps).exportToDotTrafficAndAccu(settings.dotPath("treeTrafficTest.dot"));
}

std::string ARBO_Engine_Wrapper::conductExperiment() {
    if (!data || data->instanceCount == 0) return "";
    Experiment1 experiment(data.get());
    experiment.seed = settings.seed;
    experiment.plotDataPath = settings.experimentPlotDataPath();
    std::ostringstream copy;
    experiment.echo = &copy;
    experiment.runCrossvalidation(10, 10);
    return copy.str();
}

void ARBO_Engine_Wrapper::setOutputDirectory(const std::string& folder) {
    settings.outputDirectory = folder;
    if (population) population->plotFile = settings.plotDataPath();
}

void ARBO_Engine_Wrapper::reset_cycleCount() { cyclecount.set(0); }

void ARBO_Engine_Wrapper::population_delete() {
    if (!population) return;
    population.reset();
    trainingData.reset();
    validationData.reset();
    testDataNoCategory.reset();
    testData.reset();
}

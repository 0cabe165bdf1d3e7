#include "experiments/ExperimentSuite5_pruning.hpp"

#include "engine/baselines/ARBO_TreePruner.hpp"
#include "experiments/ExperimentReport.hpp"

using namespace arbo::experiments;

void Experiment5::run(int times) {
    const int k = 3;
    FixedEvolution evolution;
    evolution.plotPath = plotDataPath;
    evolution.generations = generations;
    evolution.k = k;
    evolution.labels = {"ARBO_Basic_PRE: ", "ARBO_Basic_OPT: "};
    evolution.measure = [k](ARBO_Population& population, const DataRows& training, const DataRows& test,
                            EvolvedForms& forms) {
        const std::int32_t reached = measureEvolved(population, training, test, forms);
        ARBO_TreeCreature& best = *population.bestAdult;
        population.doPostCycleEndNodeOptimizations(k, false);
        best.tree = ARBO_TreePruner::minimum_error_prune(*best.tree, training);
        // The optimised-and-pruned form reports the training accuracy the evolution reached.
        forms.add(1, *best.tree, test, reached);
    };
    runFixedFileSuite(*this, times, *trainingData, *testData, evolution);
}

#include "experiments/ExperimentSuite6_pruning.hpp"

#include "engine/baselines/ARBO_TreePruner.hpp"
#include "engine/evolution/ARBO_PopulationES.hpp"
#include "experiments/ExperimentReport.hpp"

using namespace arbo::experiments;

DataRows Experiment6::getNewDataSubset(const DataRows& rows, double lower, double upper) {
    return ARBO_ValidationSetPopulation::getNewDataSubset(rows, lower, upper);
}

void Experiment6::runCrossvalidation(int times, int folds) {
    const int k = 3;
    ExperimentRun run(*this, RunShape{times, folds});
    runID3Block(run, *data);
    runNearestNeighbourBlocks(run, *data);
    runBasicEvolutionBlock(run, *data, plotDataPath, generations, k);

    const Stopwatch watch;
    EvolvedForms forms({"ARBO_Valset_no-pruning: ", "ARBO_Valset_ARBO Err-Comp-pruned: "});
    run.forEachFold(*data, "ARBO_Valset", true, [&](Fold& fold) {
        const DataRows grow = getNewDataSubset(fold.training, 0.0, 0.75);
        const DataRows validation = getNewDataSubset(fold.training, 0.75, 1.0);
        fold.training = DataRows();
        auto population = newPopulation(fold.scope, grow, plotDataPath);
        evolve(*population, generations);
        measureOptimised(*population, grow, fold.test, k, forms, 0);
        ARBO_TreeCreature& best = *population->bestAdult;
        // No validation rows: nothing to prune on, the tree stays.
        if (auto pruned = ARBO_TreePruner::error_complexity_prune(*best.tree, grow, validation)) {
            best.tree = std::move(pruned);
        }
        forms.add(1, *best.tree, fold.test, countCorrect(*best.tree, grow));
    });
    forms.write(run, watch.microseconds(), generations, 1.0f, k);
}

#include "experiments/ExperimentSuite2.hpp"

#include "engine/baselines/ARBO_TreePruner.hpp"
#include "engine/evolution/ARBO_PopulationES1.hpp"
#include "engine/evolution/ARBO_PopulationES3.hpp"
#include "experiments/ExperimentReport.hpp"

using namespace arbo::experiments;

namespace {
const int kNeighbours = 3;

// A validation-set population per fold. Its training accuracies count on the population's own
// training part. With `complexityPruned`, a copy of the optimised tree is error-complexity pruned
// on the validation rows and measured between the two forms.
template <class P>
void runValidationBlock(ExperimentRun& run, ARBO_Data& data, const Experiment2& suite,
                        std::vector<std::string> labels, bool complexityPruned) {
    const Stopwatch watch;
    EvolvedForms forms(std::move(labels));
    run.forEachFold(data, "ARBO_Valset", true, [&](Fold& fold) {
        auto population = newPopulation<P>(fold.scope, fold.training, suite.plotDataPath);
        evolve(*population, suite.generations);
        const DataRows& own = *population->trainingRows;
        measureOptimised(*population, own, fold.test, kNeighbours, forms, 0);
        std::size_t form = 1;
        if (complexityPruned) {
            const ARBO_DecisionTree& optimised = *population->bestAdult->tree;
            // No validation rows: nothing to prune on, the tree stands for itself.
            const auto pruned = ARBO_TreePruner::error_complexity_prune(optimised, own, population->validationRows);
            const ARBO_DecisionTree& measured = pruned ? *pruned : optimised;
            forms.add(form++, measured, fold.test, countCorrect(measured, own));
        }
        population->doPostCycle_rollBackCheck();
        forms.add(form, *population->bestAdult->tree, fold.test, population->bestAdult->accuracy);
    });
    forms.write(run, watch.microseconds(), suite.generations, 1.0f, kNeighbours);
}
}  // namespace

void Experiment2::runCrossvalidation(int times, int folds) {
    ExperimentRun run(*this, RunShape{times, folds});
    runID3Block(run, *data);
    runNearestNeighbourBlocks(run, *data);
    runBasicEvolutionBlock(run, *data, plotDataPath, generations, kNeighbours);
    runValidationBlock<ARBO_PopulationES1>(
        run, *data, *this,
        {"ARBO_Valset_OPT_Norollback: ", "ARBO_Basic_Comp-err-pruned: ", "ARBO_Valset_OPT_Rollback: "}, true);
    runValidationBlock<ARBO_PopulationES3>(
        run, *data, *this, {"ARBO_Valset_OPT_MTSize_norollback: ", "ARBO_Valset_OPT_MTSize_rollback: "}, false);
}

/*
 * Plans nearest neighbours, ID3 and an evolution block on a fixed training and test pair. The
 * evolution block starts as the shared basic one, but gets its own labels and closure, so that it
 * reports two forms: the tree as evolved, and the same tree optimised and then pruned.
 */
#include "experiments/ExperimentSuite5_pruning.hpp"

#include "engine/baselines/ARBO_TreePruner.hpp"
#include "experiments/ExperimentPlan.hpp"

using namespace arbo::experiments;

ExperimentPlan Experiment5::plan(const RunShape& shape, const ARBO_PopulationSettings& used) {
    ExperimentPlan plan = newPlan(5, shape, used);
    addNearestNeighbourBlocks(plan, true);
    plan.blocks.push_back(id3Block());
    const int k = 3;
    BlockSpec block = basicEvolutionBlock(plan, k);
    block.labels = {"ARBO_Basic_PRE: ", "ARBO_Basic_OPT: "};
    block.dots = false;
    block.barGenerations = used.generations;
    // The capture copies `block.labels` here, so the labels have to be set before this line.
    block.run = [used, k, labels = block.labels](TaskInput& in, int& cycles) {
        EvolvedForms forms(labels);
        auto population = newPopulation(in.fold.scope, in.fold.training, in.plotPath, used, in.scoringThreads, in.generator);
        evolve(*population, used.generations, in.onGeneration);
        cycles = population->generation;
        // Must be measured before the steps below, which change the best individual's tree in
        // place.
        const std::int32_t reached = measureEvolved(*population, in.fold.training, in.fold.test, forms);
        ARBO_TreeCreature& best = *population->bestAdult;
        population->doPostCycleEndNodeOptimizations(k, false);
        // Pruning works on the already optimised tree, and its result replaces that tree in the
        // individual.
        best.tree = ARBO_TreePruner::minimum_error_prune(*best.tree, in.fold.training);
        // The optimised-and-pruned form reports the training accuracy the evolution reached.
        forms.add(1, *best.tree, in.fold.test, reached);
        return forms.results();
    };
    plan.blocks.push_back(std::move(block));
    return plan;
}

void Experiment5::run(int times) {
    ExperimentPlan p = plan(RunShape{times, 0}, settingsOf(*this, 5, generations));
    p.training = trainingData.get();
    p.test = testData.get();
    executePlan(p, *this);
}

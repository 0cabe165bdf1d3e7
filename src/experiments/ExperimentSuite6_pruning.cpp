/*
 * Adds to the usual ID3, nearest-neighbour and basic evolution blocks one that splits each fold's
 * training rows in two. The tree evolves and is optimised on the first part, and is then pruned
 * using the second, which the evolution has not seen. Both forms count their training accuracy on
 * the first part alone.
 */
#include "experiments/ExperimentSuite6_pruning.hpp"

#include "engine/baselines/ARBO_TreePruner.hpp"
#include "engine/evolution/ARBO_PopulationES.hpp"
#include "experiments/ExperimentPlan.hpp"

using namespace arbo::experiments;

DataRows Experiment6::getNewDataSubset(const DataRows& rows, double lower, double upper) {
    return ARBO_ValidationSetPopulation::getNewDataSubset(rows, lower, upper);
}

ExperimentPlan Experiment6::plan(const RunShape& shape, const ARBO_PopulationSettings& used) {
    const int k = 3;
    ExperimentPlan plan = newPlan(6, shape, used);
    plan.blocks.push_back(id3Block());
    addNearestNeighbourBlocks(plan, false);
    plan.blocks.push_back(basicEvolutionBlock(plan, k));

    BlockSpec block = basicEvolutionBlock(plan, k);
    block.name = "ARBO_Valset";
    block.labels = {"ARBO_Valset_no-pruning: ", "ARBO_Valset_ARBO Err-Comp-pruned: "};
    block.run = [used, k, labels = block.labels](TaskInput& in, int& cycles) {
        EvolvedForms forms(labels);
        // Both calls cut at the same fraction, so the parts neither overlap nor leave a gap: 90
        // rows give rows 0 to 66 for growing and 67 to 89 for validation.
        const DataRows grow = getNewDataSubset(in.fold.training, 0.0, 0.75);
        const DataRows validation = getNewDataSubset(in.fold.training, 0.75, 1.0);
        // The two subsets replace the fold's training rows from here on; later steps must use
        // `grow`, as this member is now empty.
        in.fold.training = DataRows();
        auto population = newPopulation(in.fold.scope, grow, in.plotPath, used, in.scoringThreads, in.generator);
        evolve(*population, used.generations);
        cycles = population->generation;
        measureOptimised(*population, grow, in.fold.test, k, forms, 0);
        ARBO_TreeCreature& best = *population->bestAdult;
        // No validation rows: nothing to prune on, the tree stays.
        if (auto pruned = ARBO_TreePruner::error_complexity_prune(*best.tree, grow, validation)) {
            best.tree = std::move(pruned);
        }
        // Recounted because pruning may have changed the tree since `measureOptimised` counted it.
        forms.add(1, *best.tree, in.fold.test, countCorrect(*best.tree, grow));
        return forms.results();
    };
    plan.blocks.push_back(std::move(block));
    return plan;
}

void Experiment6::runCrossvalidation(int times, int folds) {
    ExperimentPlan p = plan(RunShape{times, folds}, settingsOf(*this, 6, generations));
    p.data = data;
    executePlan(p, *this);
}

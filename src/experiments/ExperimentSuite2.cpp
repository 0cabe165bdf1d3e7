/*
 * Extends the ID3, nearest-neighbour and basic evolution blocks with two validation-set blocks
 * from one template, which differ in population type and in whether a pruned copy is measured.
 * Each block's closure evolves a population, measures its optimised tree, then lets the population
 * roll back and measures the tree it holds afterwards. Building a plan evolves nothing; the
 * closures do that work once the plan is executed.
 */
#include "experiments/ExperimentSuite2.hpp"

#include "engine/baselines/ARBO_TreePruner.hpp"
#include "engine/evolution/ARBO_PopulationES1.hpp"
#include "engine/evolution/ARBO_PopulationES3.hpp"
#include "experiments/ExperimentPlan.hpp"

using namespace arbo::experiments;

namespace {
const int kNeighbours = 3;

// A validation-set population per fold. Its training accuracies count on the population's own
// training part. With `complexityPruned`, a copy of the optimised tree is error-complexity pruned
// on the validation rows and measured between the two forms.
template <class P>
BlockSpec validationBlock(const ExperimentPlan& plan, std::vector<std::string> labels, bool complexityPruned) {
    BlockSpec block;
    block.name = "ARBO_Valset";
    block.labels = std::move(labels);
    block.evolved = true;
    block.cycles = plan.used.generations;
    block.used = plan.used;
    block.defaults = suiteDefaults(plan.suite, plan.used.generations);
    block.k = kNeighbours;
    // Settings and labels are captured by value because the closure outlives this call and its
    // local block.
    block.run = [used = plan.used, labels = block.labels, complexityPruned](TaskInput& in, int& cycles) {
        EvolvedForms forms(labels);
        auto population = newPopulation<P>(in.fold.scope, in.fold.training, in.plotPath, used, in.scoringThreads, in.generator);
        evolve(*population, used.generations);
        cycles = population->generation;
        const DataRows& own = *population->trainingRows;
        measureOptimised(*population, own, in.fold.test, kNeighbours, forms, 0);
        // Form 0 is already taken. A pruned tree takes form 1 and moves the rolled-back tree to 2;
        // without it the rolled-back tree is form 1. The caller must therefore pass three labels
        // or two to match.
        std::size_t form = 1;
        if (complexityPruned) {
            const ARBO_DecisionTree& optimised = *population->bestAdult->tree;
            // No validation rows: nothing to prune on, the tree stands for itself.
            const auto pruned = ARBO_TreePruner::error_complexity_prune(optimised, own, population->validationRows);
            const ARBO_DecisionTree& measured = pruned ? *pruned : optimised;
            // Counted afresh, since the individual's `accuracy` describes the unpruned tree. The
            // pruned tree is not stored in the population, so the roll-back below starts from the
            // optimised one.
            forms.add(form++, measured, in.fold.test, countCorrect(measured, own));
        }
        // Has to come after the measurements above, as it can change what `bestAdult` holds; the
        // next line reads it anew for that reason.
        population->doPostCycle_rollBackCheck();
        forms.add(form, *population->bestAdult->tree, in.fold.test, population->bestAdult->accuracy);
        return forms.results();
    };
    return block;
}
}  // namespace

ExperimentPlan Experiment2::plan(const RunShape& shape, const ARBO_PopulationSettings& used) {
    ExperimentPlan plan = newPlan(2, shape, used);
    plan.blocks.push_back(id3Block());
    addNearestNeighbourBlocks(plan, false);
    plan.blocks.push_back(basicEvolutionBlock(plan, kNeighbours));
    plan.blocks.push_back(validationBlock<ARBO_PopulationES1>(
        plan, {"ARBO_Valset_OPT_Norollback: ", "ARBO_Basic_Comp-err-pruned: ", "ARBO_Valset_OPT_Rollback: "}, true));
    plan.blocks.push_back(validationBlock<ARBO_PopulationES3>(
        plan, {"ARBO_Valset_OPT_MTSize_norollback: ", "ARBO_Valset_OPT_MTSize_rollback: "}, false));
    return plan;
}

void Experiment2::runCrossvalidation(int times, int folds) {
    ExperimentPlan p = plan(RunShape{times, folds}, settingsOf(*this, 2, generations));
    p.data = data;
    executePlan(p, *this);
}

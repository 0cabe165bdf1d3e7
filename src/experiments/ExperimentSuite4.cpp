/*
 * Plans a single evolution block whose runs stop early once the best tree is good enough, and
 * executes it under cross-validation. Its closure drives the cycles itself instead of calling
 * `evolve`, because the stop test has to come between cycles. It then measures the best tree
 * before and after end-node optimisation.
 */
#include "experiments/ExperimentSuite4.hpp"

#include <cstddef>
#include <vector>

#include "experiments/ExperimentPlan.hpp"

using namespace arbo::experiments;

ExperimentPlan Experiment4::plan(const RunShape& shape, const ARBO_PopulationSettings& used) {
    ExperimentPlan plan = newPlan(4, shape, used);
    const int k = 5;
    BlockSpec block;
    block.name = "ARBO_Basic";
    block.labels = {"ARBO_Basic_PRE: ", "ARBO_Basic_OPT: "};
    block.evolved = true;
    block.dots = false;
    block.cycleLines = true;
    block.used = used;
    block.defaults = suiteDefaults(4, used.generations);
    block.k = k;
    block.run = [used, k, labels = block.labels](TaskInput& in, int& cycles) {
        EvolvedForms forms(labels);
        auto population = newPopulation(in.fold.scope, in.fold.training, in.plotPath, used, in.scoringThreads, in.generator);
        // The row count less 9 is unsigned on purpose: below 9 rows the stop never fires.
        const std::size_t enough = population->trainingRows->size() - 9;
        population->setUndoable(false);  // a failed generation fails the task
        int j = 0;
        for (; j < used.generations; ++j) {
            // Tested before each cycle, so a good enough starting population runs none. With 100
            // training rows `enough` is 91: the loop stops at 92 correct, which leaves 8 wrong.
            if (static_cast<std::size_t>(population->bestAdult->accuracy) > enough) break;
            population->do_evolution_cycle();
        }
        cycles = j;
        const std::int32_t reached = measureEvolved(*population, in.fold.training, in.fold.test, forms);
        population->doPostCycleEndNodeOptimizations(k, false);
        // The optimised form is given the training count taken before optimisation.
        forms.add(1, *population->bestAdult->tree, in.fold.test, reached);
        return forms.results();
    };
    plan.blocks.push_back(std::move(block));
    return plan;
}

void Experiment4::runCrossvalidation(int times, int folds) {
    ExperimentPlan p = plan(RunShape{times, folds}, settingsOf(*this, 4, generations));
    p.data = data;
    executePlan(p, *this);
}

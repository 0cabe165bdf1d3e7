#include "experiments/ExperimentSuite7.hpp"

#include <cassert>

#include "engine/baselines/ARBO_TreePruner.hpp"
#include "engine/evolution/ARBO_autoRun.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "experiments/ExperimentPlan.hpp"

using namespace arbo::experiments;

ExperimentPlan Experiment7::plan(const RunShape& shape, const ARBO_PopulationSettings& used) {
    ExperimentPlan plan = newPlan(7, shape, used);
    plan.blocks.push_back(id3Block());
    addNearestNeighbourBlocks(plan, false);

    BlockSpec block;
    block.name = "ARBO_autoRun";
    block.labels = {"ARBO_Basic_OPT: ", "ARBO_Basic_Min-Err-pruned: "};
    block.evolved = true;
    // The automatic run sets its own settings and number of generations; the line names the
    // usual 500.
    block.cycles = 500;
    block.used = suiteDefaults(7, 500);
    block.defaults = block.used;
    block.k = 5;
    block.run = [labels = block.labels](TaskInput& in, int& cycles) {
        EvolvedForms forms(labels);
        emptyFile(in.plotPath);
        auto made = ARBO_autoRun::autoARBO(in.fold.training, in.fold.scope, false, in.plotPath, &cycles, {},
                                           in.generator, in.scoringThreads);
        if (!made) throw ARBO_WriteError(made.error());  // the suites' own convention, as the plot line's
        const std::unique_ptr<ARBO_DecisionTree> tree = std::move(made.value());
        assert(tree != nullptr);  // a population always has a best adult
        forms.addTrainingRows(in.fold.training.size());
        forms.add(0, *tree, in.fold.test, countCorrect(*tree, in.fold.training));
        const auto pruned = ARBO_TreePruner::minimum_error_prune(*tree, in.fold.training);
        forms.add(1, *pruned, in.fold.test, countCorrect(*pruned, in.fold.training));
        return forms.results();
    };
    plan.blocks.push_back(std::move(block));
    return plan;
}

void Experiment7::runCrossvalidation(int times, int folds) {
    // The automatic run has no settings to take: the plan's are the suite's own.
    ExperimentPlan p = plan(RunShape{times, folds}, suiteDefaults(7, 500));
    p.data = data;
    executePlan(p, *this);
}

#include "experiments/ExperimentSuite7.hpp"

#include <cassert>

#include "engine/baselines/ARBO_TreePruner.hpp"
#include "engine/evolution/ARBO_autoRun.hpp"
#include "experiments/ExperimentReport.hpp"

using namespace arbo::experiments;

void Experiment7::runCrossvalidation(int times, int folds) {
    ExperimentRun run(*this, RunShape{times, folds});
    runID3Block(run, *data);
    runNearestNeighbourBlocks(run, *data);

    const Stopwatch watch;
    EvolvedForms forms({"ARBO_Basic_OPT: ", "ARBO_Basic_Min-Err-pruned: "});
    run.forEachFold(*data, "ARBO_autoRun", true, [&](Fold& fold) {
        emptyFile(plotDataPath);
        const auto tree = ARBO_autoRun::autoARBO(fold.training, fold.scope, false, plotDataPath);
        assert(tree != nullptr);  // a population always has a best adult
        forms.addTrainingRows(fold.training.size());
        forms.add(0, *tree, fold.test, countCorrect(*tree, fold.training));
        const auto pruned = ARBO_TreePruner::minimum_error_prune(*tree, fold.training);
        forms.add(1, *pruned, fold.test, countCorrect(*pruned, fold.training));
    });
    // The automatic run sets its own number of generations; the line names the usual 500.
    forms.write(run, watch.microseconds(), 500, 1.0f, 5);
}

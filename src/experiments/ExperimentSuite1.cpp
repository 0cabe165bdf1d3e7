#include "experiments/ExperimentSuite1.hpp"

#include "experiments/ExperimentReport.hpp"

using namespace arbo::experiments;

void Experiment1::runCrossvalidation(int times, int folds) {
    ExperimentRun run(*this, RunShape{times, folds});
    runID3Block(run, *data);
    runNearestNeighbourBlocks(run, *data);
    runBasicEvolutionBlock(run, *data, plotDataPath, generations, 5);
}

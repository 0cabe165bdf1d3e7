/*
 * Builds the plan for a cross-validation of ID3, nearest neighbours and evolved trees, then gives
 * it the caller's rows and hands it to the shared executor.
 */
#include "experiments/ExperimentSuite1.hpp"

#include "experiments/ExperimentPlan.hpp"

using namespace arbo::experiments;

ExperimentPlan Experiment1::plan(const RunShape& shape, const ARBO_PopulationSettings& used) {
    ExperimentPlan plan = newPlan(1, shape, used);
    plan.blocks.push_back(id3Block());
    addNearestNeighbourBlocks(plan, false);
    plan.blocks.push_back(basicEvolutionBlock(plan, 5));
    return plan;
}

void Experiment1::runCrossvalidation(int times, int folds) {
    ExperimentPlan p = plan(RunShape{times, folds}, settingsOf(*this, 1, generations));
    p.data = data;
    executePlan(p, *this);
}

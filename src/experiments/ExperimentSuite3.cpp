/*
 * Plans nearest neighbours, ID3 and one evolution block over a fixed training and test pair, then
 * runs it with zero folds, which makes each run a plain repetition.
 */
#include "experiments/ExperimentSuite3.hpp"

#include "experiments/ExperimentPlan.hpp"

using namespace arbo::experiments;

ExperimentPlan Experiment3::plan(const RunShape& shape, const ARBO_PopulationSettings& used) {
    ExperimentPlan plan = newPlan(3, shape, used);
    addNearestNeighbourBlocks(plan, true);
    plan.blocks.push_back(id3Block());
    BlockSpec evolution = basicEvolutionBlock(plan, 7);
    evolution.dots = false;
    evolution.barGenerations = used.generations;
    plan.blocks.push_back(std::move(evolution));
    return plan;
}

void Experiment3::run(int times) {
    ExperimentPlan p = plan(RunShape{times, 0}, settingsOf(*this, 3, generations));
    // Relies on `plan` adding the evolution block last.
    p.blocks.back().plotPath = autoRunPlotDataPath;
    p.training = trainingData.get();
    p.test = testData.get();
    executePlan(p, *this);
}

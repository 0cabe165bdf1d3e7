#pragma once
// Cross-validation as Experiment1, with 600-generation runs and k = 3 for the end-node
// optimisation, followed by two validation-set blocks: ARBO_PopulationES1 (before and after
// its roll-back, and error-complexity pruned on its validation rows) and ARBO_PopulationES3
// (before and after its roll-back).
#include "experiments/ExperimentSettings.hpp"

namespace arbo::experiments {
struct ExperimentPlan;
struct RunShape;
}  // namespace arbo::experiments

class ARBO_Data;

class Experiment2 : public ExperimentSuite {
public:
    ARBO_Data* data;        // not owned; shuffled in place
    int generations = 600;  // per evolutionary run; fewer only to keep tests short

    explicit Experiment2(ARBO_Data* data) : data(data) {}
    void runCrossvalidation(int times, int folds);
    // The suite's blocks for this shape and these run settings, without rows.
    static arbo::experiments::ExperimentPlan plan(const arbo::experiments::RunShape& shape,
                                                  const ARBO_PopulationSettings& used);
};

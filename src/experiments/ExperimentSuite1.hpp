#pragma once
// Repeated k-fold cross-validation comparing ID3, k-NN for k = 1, 3, ..., 19 and the evolved
// trees as evolved, end-node optimised and minimum-error pruned. The report goes to standard
// output (and to `echo`, when set).
#include "experiments/ExperimentSettings.hpp"

namespace arbo::experiments {
struct ExperimentPlan;
struct RunShape;
}  // namespace arbo::experiments

class ARBO_Data;

class Experiment1 : public ExperimentSuite {
public:
    ARBO_Data* data;        // not owned; shuffled in place
    int generations = 300;  // per evolutionary run; fewer only to keep tests short

    explicit Experiment1(ARBO_Data* data) : data(data) {}
    // `times` repetitions of `folds`-fold cross-validation.
    void runCrossvalidation(int times, int folds);
    // The suite's blocks for this shape and these run settings, without rows.
    static arbo::experiments::ExperimentPlan plan(const arbo::experiments::RunShape& shape,
                                                  const ARBO_PopulationSettings& used);
};

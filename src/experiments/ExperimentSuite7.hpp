#pragma once
// Cross-validation as Experiment1, with the automatic run (which stops by itself) in place of a
// fixed number of generations; its tree is measured as returned and minimum-error pruned.
#include "experiments/ExperimentSettings.hpp"

namespace arbo::experiments {
struct ExperimentPlan;
struct RunShape;
}  // namespace arbo::experiments

class ARBO_Data;

class Experiment7 : public ExperimentSuite {
public:
    ARBO_Data* data;  // not owned; shuffled in place

    explicit Experiment7(ARBO_Data* data) : data(data) {}
    void runCrossvalidation(int times, int folds);
    // The suite's blocks for this shape and these run settings, without rows.
    static arbo::experiments::ExperimentPlan plan(const arbo::experiments::RunShape& shape,
                                                  const ARBO_PopulationSettings& used);
};

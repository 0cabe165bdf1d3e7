#pragma once
// Cross-validation of the evolved trees alone, with an adaptive stop: a fold run evolves (without
// crossover) until at most 8 training rows are misclassified, for at most `generations` cycles.
#include "experiments/ExperimentSettings.hpp"

namespace arbo::experiments {
struct ExperimentPlan;
struct RunShape;
}  // namespace arbo::experiments

class ARBO_Data;

class Experiment4 : public ExperimentSuite {
public:
    ARBO_Data* data;         // not owned; shuffled in place
    int generations = 1000;  // the most cycles of a fold run; fewer only to keep tests short

    explicit Experiment4(ARBO_Data* data) : data(data) {}
    void runCrossvalidation(int times, int folds);
    // The suite's blocks for this shape and these run settings, without rows.
    static arbo::experiments::ExperimentPlan plan(const arbo::experiments::RunShape& shape,
                                                  const ARBO_PopulationSettings& used);
};

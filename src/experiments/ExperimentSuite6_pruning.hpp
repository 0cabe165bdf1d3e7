#pragma once
// Cross-validation as Experiment1, with k = 3 for the end-node optimisation, followed by a block
// that evolves on the first 75 % of each fold's training rows and error-complexity prunes the
// result on the other 25 %.
#include "engine/util/ARBO_Types.hpp"
#include "experiments/ExperimentSettings.hpp"

namespace arbo::experiments {
struct ExperimentPlan;
struct RunShape;
}  // namespace arbo::experiments

class ARBO_Data;

class Experiment6 : public ExperimentSuite {
public:
    ARBO_Data* data;        // not owned; shuffled in place
    int generations = 300;  // per evolutionary run; fewer only to keep tests short

    explicit Experiment6(ARBO_Data* data) : data(data) {}
    void runCrossvalidation(int times, int folds);
    // The suite's blocks for this shape and these run settings, without rows.
    static arbo::experiments::ExperimentPlan plan(const arbo::experiments::RunShape& shape,
                                                  const ARBO_PopulationSettings& used);
    // Copies of rows [int(lower n), int(upper n)); empty outside 0 <= lower < 1, 0 < upper <= 1.
    static DataRows getNewDataSubset(const DataRows& rows, double lower, double upper);
};

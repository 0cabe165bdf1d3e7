#pragma once
// Fixed training and test files of MONK's problem 3: k-NN (keeping only the most similar
// neighbours), ID3 and 1000-generation evolved trees, the latter as evolved and end-node
// optimised then minimum-error pruned, each repeated `times` times.
#include <string>

#include "experiments/ExperimentSettings.hpp"

namespace arbo::experiments {
struct ExperimentPlan;
struct RunShape;
}  // namespace arbo::experiments

class Experiment5 : public ExperimentOnFixedFiles {
public:
    static std::string monksTrainingPath() { return ARBO_installationPath("monks/monks-3.train.txt"); }
    static std::string monksTestPath() { return ARBO_installationPath("monks/monks-3.test.txt"); }

    // Reads both files in the UCI MONK's layout: separator " ", class in column 0, column 7 (the
    // instance id) ignored.
    explicit Experiment5(const std::string& trainingPath = monksTrainingPath(),
                         const std::string& testPath = monksTestPath())
        : ExperimentOnFixedFiles(trainingPath, testPath, ' ', {7}, 0) {}
    void run(int times);
    // The suite's blocks for this shape and these run settings, without rows.
    static arbo::experiments::ExperimentPlan plan(const arbo::experiments::RunShape& shape,
                                                  const ARBO_PopulationSettings& used);
};

#pragma once
// Fixed training and test files of an m-of-n concept: k-NN (keeping only the most similar
// neighbours), ID3 and 1000-generation evolved trees, each repeated `times` times.
#include <string>

#include "experiments/ExperimentSettings.hpp"

namespace arbo::experiments {
struct ExperimentPlan;
struct RunShape;
}  // namespace arbo::experiments

class Experiment3 : public ExperimentOnFixedFiles {
public:
    std::string autoRunPlotDataPath = ARBO_installationPath(kARBO_SharedPlotData);

    static std::string mofnTrainingPath() { return ARBO_installationPath("c45testing/mofn.data"); }
    static std::string mofnTestPath() { return ARBO_installationPath("c45testing/mofntest.data"); }

    // Reads both files: separator ",", class last.
    explicit Experiment3(const std::string& trainingPath = mofnTrainingPath(),
                         const std::string& testPath = mofnTestPath())
        : ExperimentOnFixedFiles(trainingPath, testPath, ',', {}, -1) {}
    void run(int times);
    // The suite's blocks for this shape and these run settings, without rows.
    static arbo::experiments::ExperimentPlan plan(const arbo::experiments::RunShape& shape,
                                                  const ARBO_PopulationSettings& used);
};

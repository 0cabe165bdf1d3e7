#include "experiments/ExperimentSuite3.hpp"

#include "experiments/ExperimentReport.hpp"

using namespace arbo::experiments;

void Experiment3::run(int times) {
    const int k = 7;
    FixedEvolution evolution;
    evolution.options.rejectWorseGeneration = false;
    evolution.options.writePlotData = true;
    evolution.plotPath = autoRunPlotDataPath;
    evolution.generations = generations;
    evolution.k = k;
    evolution.labels = {"ARBO_Basic_PRE: ", "ARBO_Basic_OPT: ", "ARBO_Basic_Min-Err-pruned: "};
    evolution.measure = [k](ARBO_Population& population, const DataRows& training, const DataRows& test,
                            EvolvedForms& forms) { measureBasicForms(population, training, test, k, forms); };
    runFixedFileSuite(*this, times, *trainingData, *testData, evolution);
}

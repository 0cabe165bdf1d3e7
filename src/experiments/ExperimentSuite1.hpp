#pragma once
// Repeated k-fold cross-validation comparing ID3, k-NN for k = 1, 3, ..., 19 and the evolved
// trees as evolved, end-node optimised and minimum-error pruned. The report goes to standard
// output (and to `echo`, when set).
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

class ARBO_Data;

// Called after every fold run: the block's label, runs done in the block, runs in the block.
using ExperimentProgress = std::function<void(const std::string& block, int done, int total)>;

class Experiment1 {
public:
    ARBO_Data* data;  // not owned; shuffled in place

    std::optional<unsigned> seed;   // replaces the clock when set
    std::string plotDataPath = "plotdata/plotData.dat";
    std::ostream* echo = nullptr;   // a second copy of the report
    ExperimentProgress progress;

    explicit Experiment1(ARBO_Data* data) : data(data) {}
    void runCrossvalidation(int times, int folds);
    static std::string currentDateTime();
};

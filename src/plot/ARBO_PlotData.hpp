#pragma once
// plotData.dat: one line of eleven numbers per generation, as the population writes it; runs
// appended to one file start again at generation 0.
#include <stdexcept>
#include <string>
#include <vector>

struct ARBO_GenerationPoint {
    double generation = 0, bestFitness = 0, averageFitness = 0, fitnessSD = 0, diversity = 0, bestSize = 0,
           averageSize = 0, sizeSD = 0, bestAccuracy = 0, averageAccuracy = 0, accuracySD = 0;
};

struct ARBO_PlotDataError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ARBO_PlotData {
public:
    // The runs of the file in order, each a list of generations. Throws ARBO_PlotDataError naming
    // `file` and the line for text that is not plot data.
    static std::vector<std::vector<ARBO_GenerationPoint>> parse(const std::string& text, const std::string& file);
    static std::vector<std::vector<ARBO_GenerationPoint>> read(const std::string& path);
};

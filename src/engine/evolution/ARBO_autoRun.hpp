#pragma once
// Evolution without a fixed number of generations: runs until the best fitness has not risen
// for 50 generations in a row. In exploration mode such a plateau first switches the population
// to a wider search (more individuals, more mutation, fitness-proportionate parents), refilled
// with the fittest adults, ID3 trees on samples and random trees; the run ends only when that
// search, too, finds nothing fitter within 50 generations.
#include <functional>
#include <memory>
#include <string>

#include "engine/evolution/ARBO_Population.hpp"
#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/util/ARBO_Result.hpp"
#include "engine/util/ARBO_Types.hpp"

// The plot data file of the automatic run: plotdata/plotData.dat in the program's folder.
std::string ARBO_defaultAutoRunPlotDataPath();

class ARBO_autoRun {
public:
    // Runs the whole search on the training rows and returns a copy of the best tree (the
    // caller owns it; none only if the population had no best adult). The plot data file is
    // emptied first (its folder made if missing) and gets one line per generation. The number
    // of generations run goes to `generationsRun`, and `onGeneration` hears each count;
    // every draw from `generator`; scoringThreads as the population takes it (an experiment task scores on its own thread). A
    // plot file (or folder) that cannot be written is a failure naming it; an empty path writes
    // none. With syncPlotData the plot data is flushed to the disk at the end.
    static arbo::Result<std::unique_ptr<ARBO_DecisionTree>> autoARBO(const DataRows& trainingRows, const AttributeScope& fullScope,
                                                       bool explorationMode, const std::string& plotDataPath,
                                                       int* generationsRun,
                                                       const std::function<void(int)>& onGeneration,
                                                       arbo::rng::Generator& generator, int scoringThreads = 0,
                                                       bool syncPlotData = false);
    // The refill of exploration mode: the 50 fittest adults (fittest first, equal fitness in
    // their order), 50 ID3 trees on samples of 0.85 of the training rows and 50 random stumps
    // become the offspring; the adults are left empty.
    static void explorationMode_adjustPopulation(ARBO_Population& population);
    // True when a is strictly fitter than b.
    static bool compareFitness(const ARBO_TreeCreature* a, const ARBO_TreeCreature* b);
    // A sample drawn with replacement of at least size * fraction rows.
    static DataRows getNewRandomSubset(const DataRows& source, float fraction, arbo::rng::Generator& generator);
};

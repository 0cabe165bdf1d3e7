/*
 * Evolves a population of decision trees until progress stops, switching one ARBO_Population
 * between two sets of settings. autoARBO empties the plot file, builds the population and runs
 * normal generations up to a plateau. In exploration mode it then widens the settings, refills the
 * pool through explorationMode_adjustPopulation and goes back to the normal phase at the first
 * improvement. Both phases measure against one shared best fitness, so an improvement has to beat
 * the whole run so far.
 */
#include "engine/evolution/ARBO_autoRun.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/evolution/ARBO_Population_ID3PopInit.hpp"
#include "engine/util/ARBO_ApplicationDirectory.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "engine/util/ARBO_PlotDataPath.hpp"

std::string ARBO_defaultAutoRunPlotDataPath() {
    return ARBO_plotDataIn(ARBO_applicationDirectory(), kARBO_SharedPlotData);
}

namespace {
constexpr int kPlateau = 50;        // generations in a row without improvement that end a phase
constexpr std::size_t kKept = 50;   // adults carried into exploration
constexpr int kRefill = 50;         // ID3 trees, then random stumps, added for exploration

// The two phases' settings: the run's own, but for these.
ARBO_PopulationSettings normalSetting(ARBO_PopulationSettings s) {
    s.populationSize = 100;
    s.mutationRate = 1.0f;
    s.rejectWorseGeneration = true;
    s.parentSelection = ARBO_ParentSelectionCode::sigmaScaling;
    s.adultSelection = ARBO_AdultSelectionCode::generationalMixing;
    return s;
}

// Sets the same five fields as normalSetting, so a switch leaves nothing of the other phase
// behind. A field added to one has to be added to the other; the rest, such as plot file and
// scoring threads, passes through.
ARBO_PopulationSettings explorationSetting(ARBO_PopulationSettings s) {
    // Equals the full refill: 50 kept adults, 50 ID3 trees and 50 stumps.
    s.populationSize = 150;
    s.mutationRate = 2.0f;
    s.rejectWorseGeneration = true;
    s.parentSelection = ARBO_ParentSelectionCode::fitnessProportionate;
    s.adultSelection = ARBO_AdultSelectionCode::generationalMixing;
    return s;
}
}  // namespace

arbo::Result<std::unique_ptr<ARBO_DecisionTree>> ARBO_autoRun::autoARBO(const DataRows& trainingRows,
                                                          const AttributeScope& fullScope, bool explorationMode,
                                                          const std::string& plotDataPath, int* generationsRun,
                                                          const std::function<void(int)>& onGeneration,
                                                          arbo::rng::Generator& generator, int scoringThreads,
                                                          bool syncPlotData) {
    // No path: no plot data (a fold run of task streams).
    if (!plotDataPath.empty()) {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(plotDataPath).parent_path();
        // create_directories also returns false for a folder that already exists, so only a set
        // error code counts as failure. A bare file name has no parent folder and skips the call.
        if (!folder.empty() && !std::filesystem::create_directories(folder, ec) && ec)
            return arbo::Failure{"cannot write " + plotDataPath + ": " + ec.message()};
        // Emptying the file here also reports an unwritable path before any generation is
        // computed.
        if (std::string error = ARBO_writeFileAtomically(plotDataPath, ""); !error.empty())
            return arbo::Failure{std::move(error)};
    }

    ARBO_PopulationSettings start;  // the run defaults, but for these
    start.rejectWorseGeneration = false;
    start.tournamentSize = 1;
    start.epsilon = 1.0f;
    start.writePlotData = true;
    start.plotFile = plotDataPath;
    start.scoringThreads = scoringThreads;
    ARBO_Population population(fullScope, trainingRows, start, generator);
    population.setUndoable(false);  // a failed generation ends the run with its reason
    // Every fitness is at least 0.0001, so the first generation always improves.
    float best = 0.0f;
    int generations = 0;
    auto improvingGeneration = [&]() {
        population.do_evolution_cycle();
        ++generations;
        if (onGeneration) onGeneration(generations);
        const ARBO_TreeCreature* b = population.bestAdult;
        // Equal fitness is no improvement, and the negated comparison treats a NaN fitness the
        // same way.
        if (b == nullptr || !(b->fitness > best)) return false;
        best = b->fitness;
        return true;
    };

    try {
        for (;;) {
            population.setSettings(normalSetting(population.settings()));
            // Each improvement restarts the count: if only the first generation improves, the
            // phase ends after 51.
            for (int stale = 0; stale < kPlateau;) stale = improvingGeneration() ? 0 : stale + 1;
            if (!explorationMode) break;

            population.setSettings(explorationSetting(population.settings()));
            explorationMode_adjustPopulation(population);
            bool improved = false;
            // Unlike the normal phase, this one stops at its first improvement; the outer loop
            // then restores the normal settings and continues with the population found here.
            for (int g = 0; g < kPlateau && !improved; ++g) improved = improvingGeneration();
            if (!improved) break;
        }
    } catch (const ARBO_WriteError& e) {  // a generation's plot line
        return arbo::Failure{e.what()};
    }

    // Comes before the copy below, so that whatever it changes in the best adult is part of the
    // result.
    population.doPostCycleEndNodeOptimizations(5, false);
    if (syncPlotData)
        if (std::string error = population.syncPlotData(); !error.empty()) return arbo::Failure{std::move(error)};
    if (generationsRun != nullptr) *generationsRun = generations;
    if (population.bestAdult == nullptr || !population.bestAdult->tree) return std::unique_ptr<ARBO_DecisionTree>();
    // The population dies with this function, so the caller needs a tree of its own.
    return std::make_unique<ARBO_DecisionTree>(*population.bestAdult->tree);
}

void ARBO_autoRun::explorationMode_adjustPopulation(ARBO_Population& population) {
    population.offspring = std::move(population.adults);
    // A moved-from container has no promised content; the clear makes the adults surely empty.
    population.adults.clear();
    Individuals& pool = population.offspring;
    std::stable_sort(pool.begin(), pool.end(),
                     [](const auto& a, const auto& b) { return compareFitness(a.get(), b.get()); });
    // This destroys the individuals past the 50th, and bestAdult may point to one of them. The
    // check below therefore compares addresses only and does not read through the pointer.
    if (pool.size() > kKept) pool.resize(kKept);
    // The best adult is normally the fittest and stays; if it went, the fittest kept one stands in.
    const bool bestKept = std::any_of(pool.begin(), pool.end(),
                                      [&](const auto& i) { return i.get() == population.bestAdult; });
    if (!bestKept) population.bestAdult = pool.empty() ? nullptr : pool.front().get();

    // Draws: per ID3 tree its sample's indices, then per random stump its attribute.
    for (int i = 0; i < kRefill; ++i) {
        pool.push_back(ARBO_Population_ID3PopInit::newSampledID3Individual(population, 0.85f));
        // Names the best adult after each addition, even when the new tree is fitter.
        population.bestOfGeneration = population.bestAdult;
    }
    for (int i = 0; i < kRefill; ++i) {
        auto individual = population.newIndividual();
        individual->createRandomTree(population.generator());
        individual->assignFitness(population.trainingBitsets(), population.settings().sizeWeight);
        pool.push_back(std::move(individual));
        population.bestOfGeneration = population.bestAdult;
    }
}

// Strict, as a sort's ordering must be: equal creatures compare false both ways, which lets
// stable_sort keep their order. Neither pointer may be null.
bool ARBO_autoRun::compareFitness(const ARBO_TreeCreature* a, const ARBO_TreeCreature* b) {
    return a->fitness > b->fitness;
}

DataRows ARBO_autoRun::getNewRandomSubset(const DataRows& source, float fraction, arbo::rng::Generator& generator) {
    return ARBO_Population_ID3PopInit::getNewRandomSubset(source, fraction, generator);
}

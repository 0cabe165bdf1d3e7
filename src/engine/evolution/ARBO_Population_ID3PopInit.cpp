/*
 * Replaces the random individuals of a freshly built base population with ID3 trees. Each tree is
 * grown on a small random sample of the training rows, then scored on all of them, so the
 * individuals' fitness values are comparable. The samples come from the population's own
 * generator, one after another, which makes each tree depend on the draws before it.
 */
#include "engine/evolution/ARBO_Population_ID3PopInit.hpp"

#include <cmath>
#include <utility>

#include "engine/baselines/ARBO_ID3Classifier.hpp"

// Packs the positional values into settings and delegates. Settings without a parameter here, such
// as `scoringThreads`, cannot be chosen this way.
ARBO_Population_ID3PopInit::ARBO_Population_ID3PopInit(
    const AttributeScope& fullScope, const DataRows& rows, std::int32_t maxTreeSize_, std::int32_t populationSize_,
    std::int32_t sizeWeight_, float mutationRate_, float crossoverRate_, bool rejectWorseGeneration_,
    std::int32_t parentSelectionType_, std::int32_t adultSelectionType_, bool printToConsole_, bool printPopulation_,
    bool writePlotData_, std::string plotFile_, std::int32_t tournamentSize_, float epsilon_, float spiceRatio_,
    arbo::rng::Generator& generator)
    : ARBO_Population_ID3PopInit(
          fullScope, rows,
          ARBO_positionalSettings(maxTreeSize_, populationSize_, sizeWeight_, mutationRate_, crossoverRate_,
                                  rejectWorseGeneration_, parentSelectionType_, adultSelectionType_, printToConsole_,
                                  printPopulation_, writePlotData_, std::move(plotFile_), tournamentSize_, epsilon_,
                                  spiceRatio_),
          generator) {}

ARBO_Population_ID3PopInit::ARBO_Population_ID3PopInit(const AttributeScope& fullScope, const DataRows& rows,
                                                       const ARBO_PopulationSettings& settings,
                                                       arbo::rng::Generator& generator)
    : ARBO_Population(fullScope, rows, settings, generator) {
    offspring.clear();
    adults.clear();
    // Reset along with the lists, since the individuals they referred to went with them.
    bestOfGeneration = nullptr;
    bestAdult = nullptr;
    // As many as the base made: a size below 2 still gives selection a pair.
    for (std::int32_t i = 0; i < this->settings().populationSize; ++i) offspring.push_back(newSampledID3Individual(*this, subsetRatio));
    bestOfGeneration = ARBO_firstFittest(offspring);
    // `adults` is still empty here, so the best initial individual stands in as best adult.
    bestAdult = bestOfGeneration;
}

DataRows ARBO_Population_ID3PopInit::getNewRandomSubset(const DataRows& rows, float ratio,
                                                        arbo::rng::Generator& generator) {
    DataRows sample;
    const auto n = static_cast<int>(rows.size());
    const float wanted = static_cast<float>(n) * ratio;
    // An infinite target would keep the loop below from ever ending.
    if (n == 0 || !std::isfinite(wanted)) return sample;
    // With 10 rows and a ratio of 0.25 the target is 2.5, so 3 rows are drawn; a ratio of 0 or
    // less draws none.
    while (static_cast<float>(sample.size()) < wanted)
        sample.push_back(rows[static_cast<std::size_t>(generator.indexBelow(n))]);
    return sample;
}

std::unique_ptr<ARBO_TreeCreature> ARBO_Population_ID3PopInit::newSampledID3Individual(
    const ARBO_Population& population, float ratio) {
    auto individual = population.newIndividual();
    const DataRows sample = getNewRandomSubset(*population.trainingRows, ratio, population.generator());
    ARBO_ID3Classifier id3(sample, population.attributeScope);
    id3.makeTree();
    individual->tree = std::move(id3.tree);  // the classifier goes with its sample: no copy needed
    // Fitness counts all training rows, not the sample: 80 of 100 right with 10 nodes and a size
    // weight of 1000 gives (80 - 0.01) / 100 = 0.7999.
    individual->assignFitness(population.trainingBitsets(), population.settings().sizeWeight);
    return individual;
}

int ARBO_Population_ID3PopInit::random_integer(int a, int b, arbo::rng::Generator& generator) {
    return generator.numberBetween(a, b);
}

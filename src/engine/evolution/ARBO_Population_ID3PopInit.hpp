#pragma once
// A population whose initial individuals are ID3 trees, each grown on its own random sample of
// the training rows, so that evolution starts from small-sample trees that differ from one
// another. After construction everything is the base population's.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/evolution/ARBO_Population.hpp"
#include "engine/util/ARBO_Types.hpp"

class ARBO_Population_ID3PopInit : public ARBO_Population {
public:
    float subsetRatio = 0.25f;  // sample size as a share of the training rows

    // The base constructor runs first (its random stumps take their draws), then its
    // individuals make way for one ID3 tree per individual.
    ARBO_Population_ID3PopInit(const AttributeScope& fullScope, const DataRows& trainingRows,
                               const ARBO_PopulationSettings& settings, arbo::rng::Generator& generator);
    ARBO_Population_ID3PopInit(const AttributeScope&, DataRows&&, const ARBO_PopulationSettings&,
                               arbo::rng::Generator&) = delete;
    ARBO_Population_ID3PopInit(const AttributeScope& fullScope, const DataRows& trainingRows,
                               std::int32_t maxTreeSize, std::int32_t populationSize, std::int32_t sizeWeight,
                               float mutationRate, float crossoverRate, bool rejectWorseGeneration,
                               std::int32_t parentSelectionType, std::int32_t adultSelectionType, bool printToConsole,
                               bool printPopulation, bool writePlotData, std::string plotFile,
                               std::int32_t tournamentSize, float epsilon, float spiceRatio,
                               arbo::rng::Generator& generator);

    // A sample drawn with replacement: an index below N per row until the sample holds at
    // least N * ratio rows (in single precision).
    static DataRows getNewRandomSubset(const DataRows& rows, float ratio, arbo::rng::Generator& generator);
    // A new individual whose tree ID3 grows on a sample (ratio) of the population's training
    // rows, scored on all of them, so its reached end nodes carry the full rows' classes; the
    // sample is drawn from the population's generator.
    static std::unique_ptr<ARBO_TreeCreature> newSampledID3Individual(const ARBO_Population& population, float ratio);
    void initPopulation() {}
    static int random_integer(int a, int b, arbo::rng::Generator& generator);
};
